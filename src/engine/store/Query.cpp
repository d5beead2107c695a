#include "store/Query.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "store/Database.h"
#include "store/ServerConnection.h"
#include "store/ServerSql.h"
#include "store/SqliteBind.h"
#include "store/StoreError.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Resets a cached statement when the caller is done with it, also on errors.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

Value ReadColumn(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string(text ? text : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        }
    }
}

const Value kNull{};

}  // namespace

Query::Query(Database& db) : db_(db) {}

Query::~Query() = default;

void Query::Close() {
    active_ = false;
    table_.clear();
    columns_.clear();
    columnIndex_.clear();
    answer_.reset();
    rows_.clear();
    rowCount_ = 0;
    current_ = 0;
    mode_ = Mode::Browse;
    pending_.clear();
    insertColumns_.clear();
    insertSql_.clear();
    batchHead_.clear();
    batchValues_.clear();
    batchRows_ = 0;
    batching_ = false;
    insertStmt_ = nullptr;
}

void Query::OpenOnServer(std::string_view sql, const std::vector<Value>& params) {
    ServerConnection& server = db_.Server();
    std::lock_guard<std::recursive_mutex> guard(server.Lock());
    ServerResult result = server.Run(ToServerSql(sql), params);
    const int count = result.Columns();
    columns_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        columns_.push_back(result.ColumnName(i));
        columnIndex_.emplace(AsciiLower(columns_.back()), i);  // the first of equal names wins
        // The table of the ID column is the one Edit and DeleteCurrent act on.
        if (table_.empty() && AsciiLower(columns_.back()) == "id" && result.TableOf(i) != 0) {
            // Every table of ours starts with its ID column.
            if (result.TableColumnOf(i) == 1) table_ = server.TableName(result.TableOf(i));
        }
    }
    rowCount_ = static_cast<std::size_t>(result.Rows());
    answer_ = std::make_unique<ServerResult>(std::move(result));
    active_ = true;
}

void Query::MakeRows() const {
    if (!answer_) return;
    const int count = answer_->Columns();
    std::vector<std::vector<Value>> rows(rowCount_);
    for (std::size_t r = 0; r < rowCount_; ++r) {
        std::vector<Value>& row = rows[r];
        row.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) row.push_back(answer_->At(static_cast<int>(r), i));
    }
    rows_ = std::move(rows);
    answer_.reset();
}

void Query::Open(std::string_view sql, const std::vector<Value>& params) {
    Close();
    if (db_.IsServer()) {
        try {
            OpenOnServer(sql, params);
        } catch (...) {
            Close();
            throw;
        }
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    sqlite3* db = db_.Handle();
    if (!db) throw StoreError("the database is not open");
    sqlite3_stmt* stmt = db_.CachedStatement(sql);
    StatementUse use(stmt);
    BindValues(db, stmt, params);
    const int count = sqlite3_column_count(stmt);
    columns_.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        columns_.emplace_back(name ? name : "");
        columnIndex_.emplace(AsciiLower(columns_.back()), i);  // the first of equal names wins
        // The table of the ID column is the one Edit and DeleteCurrent act on.
        if (table_.empty() && AsciiLower(columns_.back()) == "id") {
            const char* origin = sqlite3_column_origin_name(stmt, i);
            const char* table = sqlite3_column_table_name(stmt, i);
            if (origin && table && AsciiLower(origin) == "id") table_ = table;
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) row.push_back(ReadColumn(stmt, i));
        rows_.push_back(std::move(row));
    }
    rowCount_ = rows_.size();
    if (rc != SQLITE_DONE) {
        std::string message = sqlite3_errmsg(db);
        Close();
        throw StoreError(message);
    }
    active_ = true;
}

std::string Query::Quoted(std::string_view name) const {
    // The server folds unquoted names to lower case when it creates tables.
    return '"' + (db_.IsServer() ? AsciiLower(name) : std::string(name)) + '"';
}

void Query::MoveTo(int row) {
    current_ = row < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(row), rowCount_);
}

int Query::ColumnIndex(std::string_view name) const {
    auto found = columnIndex_.find(AsciiLower(name));
    return found == columnIndex_.end() ? -1 : found->second;
}

int Query::RequireColumn(std::string_view name) const {
    const int index = ColumnIndex(name);
    if (index < 0) throw StoreError("no such column: " + std::string(name));
    return index;
}

const Value& Query::FieldAt(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_.size())
        return kNull;
    MakeRows();
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

const Value& Query::ReadAt(int row, int column, Value& scratch) const {
    if (!answer_) return FieldAt(row, column);
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_.size())
        return kNull;
    scratch = answer_->At(row, column);
    return scratch;
}

bool Query::TextAt(int row, int column, std::string_view& text) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount_ || column < 0 ||
        static_cast<std::size_t>(column) >= columns_.size())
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
    columns_ = db_.TableColumns(name);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        columnIndex_.emplace(AsciiLower(columns_[i]), static_cast<int>(i));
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
        sets += Quoted(columns_[static_cast<std::size_t>(index)]) + "=?";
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
        !insertSql_.empty() &&
        std::equal(pending_.begin(), pending_.end(), insertColumns_.begin(), insertColumns_.end(),
                   [](const auto& entry, int index) { return entry.first == index; });
    if (!sameColumns) {
        FlushBatch();  // a batch holds rows of one column set only
        std::string names, marks;
        insertColumns_.clear();
        for (const auto& entry : pending_) {
            if (!names.empty()) {
                names += ',';
                marks += ',';
            }
            names += Quoted(columns_[static_cast<std::size_t>(entry.first)]);
            marks += '?';
            insertColumns_.push_back(entry.first);
        }
        insertSql_ = names.empty() ? "insert into " + Quoted(table_) + " default values"
                                   : "insert into " + Quoted(table_) + " (" + names + ") values (" +
                                         marks + ")";
        insertStmt_ = nullptr;
        batchHead_ = names.empty() ? std::string()
                                   : "insert into " + Quoted(table_) + " (" + names + ") values ";
        if (db_.IsServer()) insertSql_ = ToServerSql(insertSql_);
    }
    if (db_.IsServer() && batching_ && !batchHead_.empty()) {
        for (auto& entry : pending_) batchValues_.push_back(std::move(entry.second));
        if (++batchRows_ >= kMaxBatchRows) FlushBatch();
        return;
    }
    if (db_.IsServer()) {
        std::vector<Value> values;
        values.reserve(pending_.size());
        for (const auto& entry : pending_) values.push_back(entry.second);
        db_.Server().Run(insertSql_, values);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    sqlite3* db = db_.Handle();
    if (!db) throw StoreError("the database is not open");
    if (!insertStmt_ || insertGeneration_ != db_.CacheGeneration()) {
        insertStmt_ = db_.CachedStatement(insertSql_);
        insertGeneration_ = db_.CacheGeneration();
    }
    sqlite3_stmt* stmt = insertStmt_;
    StatementUse use(stmt);
    int index = 1;
    for (const auto& entry : pending_) BindValue(db, stmt, index++, entry.second);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db));
}

void Query::BeginBatch() {
    FlushBatch();
    batching_ = db_.IsServer();
}

void Query::EndBatch() {
    batching_ = false;
    FlushBatch();
}

void Query::FlushBatch() {
    if (batchRows_ == 0) return;
    const std::size_t width = insertColumns_.size();
    std::string sql = batchHead_;
    sql.reserve(sql.size() + static_cast<std::size_t>(batchRows_) * (width * 6 + 4));
    int number = 0;
    for (int r = 0; r < batchRows_; ++r) {
        sql += r == 0 ? "(" : ",(";
        for (std::size_t c = 0; c < width; ++c) {
            if (c > 0) sql += ',';
            sql += '$';
            sql += std::to_string(++number);
        }
        sql += ')';
    }
    std::vector<Value> values = std::move(batchValues_);
    batchValues_.clear();
    batchRows_ = 0;
    if (collected_) {
        collected_->push_back({std::move(sql), std::move(values)});
        return;
    }
    db_.Server().Run(sql, values);
}

int Query::ExecSQL(std::string_view sql, const std::vector<Value>& params) {
    if (db_.IsServer()) return db_.Server().Run(ToServerSql(sql), params).ChangedRows();
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    sqlite3* db = db_.Handle();
    if (!db) throw StoreError("the database is not open");
    sqlite3_stmt* stmt = db_.CachedStatement(sql);
    StatementUse use(stmt);
    BindValues(db, stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db));
    return sqlite3_changes(db);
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
