#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/Value.h"

namespace vekt {

class Database;
class RowCursor;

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
    void CheckColumn(int column) const;

    std::unique_ptr<RowCursor> cursor_;  // the back end's walk over the rows
    int columns_ = 0;
    bool onRow_ = false;
    bool done_ = false;
};

}  // namespace vekt
