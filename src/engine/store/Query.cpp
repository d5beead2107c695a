#include "store/Query.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "store/Database.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

const Value kNull{};

const std::shared_ptr<const ColumnNames>& NoColumns() {
    static const auto none = std::make_shared<const ColumnNames>();
    return none;
}

}  // namespace

Query::Query(Database& db) : db_(db), columns_(NoColumns()) {}

Query::~Query() = default;

void Query::Close() {
    active_ = false;
    table_.clear();
    columns_ = NoColumns();
    answer_.reset();
    rows_.clear();
    rowCount_ = 0;
    current_ = 0;
    mode_ = Mode::Browse;
    pending_.clear();
    insertColumns_.clear();
    insertReady_ = false;
    if (inserter_) inserter_->Reset();
}

RowInserter& Query::Inserter() {
    if (!inserter_) inserter_ = db_.Backend().NewInserter();
    return *inserter_;
}

void Query::MakeRows() const {
    if (!answer_) return;
    const std::size_t count = columns_->Size();
    std::vector<std::vector<Value>> rows(rowCount_);
    for (std::size_t r = 0; r < rowCount_; ++r) {
        std::vector<Value>& row = rows[r];
        row.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            row.push_back(answer_->At(static_cast<int>(r), static_cast<int>(i)));
    }
    rows_ = std::move(rows);
    answer_.reset();
}

void Query::Open(std::string_view sql, const std::vector<Value>& params) {
    Close();
    OpenedResult result;
    try {
        result = db_.Backend().Read(sql, params);
    } catch (...) {
        Close();
        throw;
    }
    columns_ = std::make_shared<const vekt::ColumnNames>(std::move(result.columns));
    table_ = std::move(result.idTable);
    rows_ = std::move(result.rows);
    answer_ = std::move(result.answer);
    rowCount_ = result.rowCount;
    active_ = true;
}

std::string Query::Quoted(std::string_view name) const {
    return db_.Backend().QuotedName(name);
}

void Query::MoveTo(int row) {
    current_ = row < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(row), rowCount_);
}

int Query::ColumnIndex(std::string_view name) const {
    return columns_->IndexOf(name);
}

int Query::RequireColumn(std::string_view name) const {
    const int index = ColumnIndex(name);
    if (index < 0) throw StoreError("no such column: " + std::string(name));
    return index;
}

const Value& Query::FieldAt(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_->Size())
        return kNull;
    MakeRows();
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

const Value& Query::ReadAt(int row, int column, Value& scratch) const {
    if (!answer_) return FieldAt(row, column);
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_->Size())
        return kNull;
    scratch = answer_->At(row, column);
    return scratch;
}

bool Query::TextAt(int row, int column, std::string_view& text) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_->Size())
        return false;
    if (answer_) return answer_->TextAt(row, column, text);
    const Value& value = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    const auto* stored = std::get_if<std::string>(&value);
    if (!stored) return false;
    text = *stored;
    return true;
}

const Value& Query::Field(std::string_view name) const {
    const int column = RequireColumn(name);
    if (Eof()) throw StoreError("no current row");
    MakeRows();
    return rows_[current_][static_cast<std::size_t>(column)];
}

bool Query::IsNull(std::string_view name) const {
    return std::holds_alternative<std::monostate>(Field(name));
}
std::string Query::AsText(std::string_view name) const {
    return ToText(Field(name));
}
std::int64_t Query::AsInteger(std::string_view name) const {
    return ToInteger(Field(name));
}
double Query::AsFloat(std::string_view name) const {
    return ToFloat(Field(name));
}
DateTime Query::AsDateTime(std::string_view name) const {
    return ToDateTime(Field(name));
}

std::string Query::ToText(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        return ec == std::errc() ? std::string(buf, end) : std::string();
    }
    return {};
}

std::int64_t Query::TextToInteger(std::string_view text) {
    std::int64_t out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

double Query::TextToFloat(std::string_view text) {
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::int64_t Query::ToInteger(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? std::llround(*d) : 0;
    if (auto* s = std::get_if<std::string>(&v)) return TextToInteger(*s);
    return 0;
}

double Query::ToFloat(const Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* s = std::get_if<std::string>(&v)) return TextToFloat(*s);
    return 0;
}

DateTime Query::ToDateTime(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        DateTime out = 0;
        return ParseDbDateTime(*s, out) ? out : 0;
    }
    return ToFloat(v);  // a number is already days since day 0
}

void Query::OpenInsertCursor(std::string_view table) {
    Close();
    // The name comes from our own code; reading its columns proved the table exists.
    const std::string name(table);
    columns_ = db_.Backend().TableColumnNames(name);
    table_ = name;
    active_ = true;
}

void Query::Append() {
    if (!active_ || table_.empty()) throw StoreError("no insert cursor is open");
    mode_ = Mode::Insert;
    pending_.clear();
}

void Query::Edit() {
    if (!active_ || table_.empty()) throw StoreError("the result has no table with an ID column");
    if (Eof()) throw StoreError("no current row");
    mode_ = Mode::Edit;
    pending_.clear();
}

void Query::Set(std::string_view column, Value value) {
    if (mode_ == Mode::Browse) throw StoreError("the query is not in insert or edit mode");
    const int index = RequireColumn(column);
    for (auto& entry : pending_) {
        if (entry.first == index) {
            entry.second = std::move(value);
            return;
        }
    }
    pending_.emplace_back(index, std::move(value));
}

void Query::SetDateTime(std::string_view column, DateTime value) {
    Set(column, FormatDbDateTime(value));
}

void Query::Cancel() {
    mode_ = Mode::Browse;
    pending_.clear();
}

void Query::Post() {
    if (mode_ == Mode::Browse) throw StoreError("nothing to post");
    if (mode_ == Mode::Insert) {
        PostInsert();
        Cancel();
        return;
    }
    if (pending_.empty()) {
        Cancel();
        return;
    }
    std::vector<Value> params;
    params.reserve(pending_.size() + 1);
    std::string sets;
    for (const auto& [index, value] : pending_) {
        if (!sets.empty()) sets += ',';
        sets += Quoted((*columns_)[static_cast<std::size_t>(index)]) + "=?";
        params.push_back(value);
    }
    const int id = RequireColumn("ID");
    MakeRows();
    params.push_back(rows_[current_][static_cast<std::size_t>(id)]);
    ExecSQL("update " + Quoted(table_) + " set " + sets + " where ID=?", params);
    for (auto& [index, value] : pending_) rows_[current_][static_cast<std::size_t>(index)] = value;
    Cancel();
}

void Query::PostInsert() {
    // Columns in table order, so one statement serves every row of a writer.
    std::sort(pending_.begin(), pending_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool sameColumns =
        insertReady_ &&
        std::equal(pending_.begin(), pending_.end(), insertColumns_.begin(), insertColumns_.end(),
                   [](const auto& entry, int index) { return entry.first == index; });
    if (!sameColumns) {
        std::vector<std::string> names;
        names.reserve(pending_.size());
        insertColumns_.clear();
        for (const auto& entry : pending_) {
            names.push_back(Quoted((*columns_)[static_cast<std::size_t>(entry.first)]));
            insertColumns_.push_back(entry.first);
        }
        Inserter().UseColumns(Quoted(table_), names);
        insertReady_ = true;
    }
    Inserter().Insert(pending_);
}

void Query::BeginBatch() {
    Inserter().BeginBatch();
}

void Query::EndBatch() {
    Inserter().EndBatch();
}

void Query::CollectBatch(std::vector<ServerStatement>* into) {
    Inserter().CollectInto(into);
}

int Query::ExecSQL(std::string_view sql, const std::vector<Value>& params) {
    return db_.Backend().Execute(sql, params);
}

void Query::DeleteCurrent() {
    if (!active_ || table_.empty()) throw StoreError("the result has no table with an ID column");
    if (Eof()) throw StoreError("no current row");
    const int id = RequireColumn("ID");
    MakeRows();
    ExecSQL("delete from " + Quoted(table_) + " where ID=?",
            {rows_[current_][static_cast<std::size_t>(id)]});
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    rowCount_ = rows_.size();
    if (current_ > 0 && current_ >= rowCount_) current_ = rowCount_ - 1;
}

}  // namespace vekt
