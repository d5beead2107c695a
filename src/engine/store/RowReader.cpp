#include "store/RowReader.h"

#include <sqlite3.h>

#include "store/Database.h"
#include "store/Query.h"
#include "store/ServerConnection.h"
#include "store/ServerSql.h"
#include "store/SqliteBind.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

std::string_view TextOf(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int bytes = sqlite3_value_bytes(v);
    return text ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view();
}

}  // namespace

RowReader::RowReader(Database& db, std::string_view sql, const std::vector<Value>& params)
    : db_(db) {
    if (db_.IsServer())
        OpenServer(sql, params);
    else
        OpenFile(sql, params);
}

RowReader::~RowReader() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void RowReader::OpenFile(std::string_view sql, const std::vector<Value>& params) {
    lock_ = std::unique_lock<std::recursive_mutex>(db_.Lock());
    sqlite3* db = db_.Handle();
    if (!db) throw StoreError("the database is not open");
    // A statement of our own rather than the connection's cached one: a query
    // run on this thread while we walk the rows may reset a cached statement.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw StoreError(message);
    }
    if (!stmt_) throw StoreError("an empty statement");
    // A throwing constructor runs no destructor: the statement is finalized
    // here, or the connection could never be closed.
    try {
        BindValues(db, stmt_, params);
        columns_ = sqlite3_column_count(stmt_);
        values_.resize(static_cast<std::size_t>(columns_));
    } catch (...) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw;
    }
}

void RowReader::OpenServer(std::string_view sql, const std::vector<Value>& params) {
    ServerConnection& server = db_.Server();
    std::lock_guard<std::recursive_mutex> guard(server.Lock());
    answer_ = std::make_unique<ServerResult>(server.Run(ToServerSql(sql), params));
    columns_ = answer_->Columns();
}

bool RowReader::Next() {
    if (done_) return false;
    if (answer_) {
        if (++row_ < answer_->Rows()) return true;
        done_ = true;
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        row_ = 0;
        // Each column_* call takes the connection's mutex; the value_* calls
        // on these take none. Safe, as every use of the connection holds the
        // store lock, which this reader holds throughout.
        for (int i = 0; i < columns_; ++i)
            values_[static_cast<std::size_t>(i)] = sqlite3_column_value(stmt_, i);
        return true;
    }
    done_ = true;
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db_.Handle()));
    return false;
}

void RowReader::CheckColumn(int column) const {
    if (done_ || row_ < 0) throw StoreError("no current row");
    if (column < 0 || column >= columns_) throw StoreError("no such column number");
}

Value RowReader::ServerValue(int column) const {
    CheckColumn(column);
    return answer_->At(row_, column);
}

sqlite3_value* RowReader::FileValue(int column) const {
    CheckColumn(column);
    return values_[static_cast<std::size_t>(column)];
}

bool RowReader::IsNull(int column) const {
    if (answer_) return std::holds_alternative<std::monostate>(ServerValue(column));
    return sqlite3_value_type(FileValue(column)) == SQLITE_NULL;
}

std::int64_t RowReader::Integer(int column) const {
    if (answer_) return Query::ToInteger(ServerValue(column));
    sqlite3_value* v = FileValue(column);
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(v);
        case SQLITE_FLOAT:
            return Query::ToInteger(sqlite3_value_double(v));
        case SQLITE_NULL:
            return 0;
        default:
            return Query::TextToInteger(TextOf(v));
    }
}

double RowReader::Float(int column) const {
    if (answer_) return Query::ToFloat(ServerValue(column));
    sqlite3_value* v = FileValue(column);
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        case SQLITE_NULL:
            return 0;
        default:
            return Query::TextToFloat(TextOf(v));
    }
}

std::string_view RowReader::TextView(int column) const {
    if (answer_) {
        CheckColumn(column);
        std::string_view text;
        if (answer_->TextAt(row_, column, text)) return text;
        scratch_ = Query::ToText(answer_->At(row_, column));
        return scratch_;
    }
    sqlite3_value* v = FileValue(column);
    switch (sqlite3_value_type(v)) {
        // Numbers read as Query::ToText writes them (sqlite's own text of a
        // floating point number differs).
        case SQLITE_INTEGER:
            scratch_ = Query::ToText(static_cast<std::int64_t>(sqlite3_value_int64(v)));
            return scratch_;
        case SQLITE_FLOAT:
            scratch_ = Query::ToText(sqlite3_value_double(v));
            return scratch_;
        case SQLITE_NULL:
            return {};
        default:
            return TextOf(v);
    }
}

}  // namespace vekt
