#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/Value.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace vekt {

class Database;
class ServerResult;

// Walks the rows of one statement in order and reads the current row's
// columns by number, straight from the database: no copy of the whole result
// and no Value per field. For readers of large results (a snapshot's items,
// its deal records, a seller's history), where Query's copy of every value
// costs more than the statement itself.
//
//     RowReader rows(db, "select ItemID, price from ItemList where sid=?", {sid});
//     while (rows.Next()) use(rows.Text(0), rows.Float(1));
//
// The values convert exactly as Query's do (Query::ToText, ToInteger,
// ToFloat), on the file and on a server alike, so a reader gives the answers
// that Open followed by FieldAt gives. On the file the reader holds the store
// lock from its construction to its end: keep it short-lived, on one thread.
// Other queries on that thread may run meanwhile. Errors throw StoreError.
class RowReader {
public:
    RowReader(Database& db, std::string_view sql, const std::vector<Value>& params = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Moves to the next row (the first on the first call); false after the last.
    bool Next();

    int Columns() const { return columns_; }
    bool IsNull(int column) const;
    std::int64_t Integer(int column) const;
    double Float(int column) const;
    std::string Text(int column) const { return std::string(TextView(column)); }
    // The text of a column, valid until the next call on this reader.
    std::string_view TextView(int column) const;

private:
    void OpenFile(std::string_view sql, const std::vector<Value>& params);
    void OpenServer(std::string_view sql, const std::vector<Value>& params);
    void CheckColumn(int column) const;
    Value ServerValue(int column) const;
    sqlite3_value* FileValue(int column) const;

    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;  // the file's store lock
    sqlite3_stmt* stmt_ = nullptr;                 // a statement of our own, finalized at the end
    std::unique_ptr<ServerResult> answer_;         // the server's whole answer
    int columns_ = 0;
    int row_ = -1;  // on a server: the current row of the answer
    bool done_ = false;
    std::vector<sqlite3_value*> values_;  // the current row's values on the file
    mutable std::string scratch_;         // the text of a number, for TextView
};

}  // namespace vekt
