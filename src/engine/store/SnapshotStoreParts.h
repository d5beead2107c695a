#pragma once

// Pieces shared by the snapshot store's source files; nothing outside the
// store includes this.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/DateTime.h"
#include "store/PeriodBounds.h"
#include "store/Query.h"
#include "store/Value.h"

namespace vekt {

class Database;

namespace store_parts {

// Appends " and <column> >= ?" / " and <column> < ?" for the bounds that
// `bounds` has, with their values as parameters.
void AddPeriodBounds(std::string& sql, std::vector<Value>& params, const char* column,
                     const PeriodBounds& bounds);

// A stored integer as the 32-bit figure the program keeps, clamped.
std::int32_t ToInt32(std::int64_t value);

// Reads the fields of one result row in select order, each call the next.
class RowReader {
public:
    RowReader(const Query& q, int row) : q_(q), row_(row) {}
    std::string Text();
    std::int64_t Integer();
    std::int32_t Int32() { return ToInt32(Integer()); }
    double Float();
    DateTime Time();

private:
    const Value& Next();
    const Query& q_;
    int row_;
    int column_ = 0;
    Value scratch_;  // a number just read straight from a server's answer
};

// Every row of an open result as a Row, filled by `fill(reader, row)`.
template <typename Row, typename Fill>
std::vector<Row> RowsOf(const Query& q, Fill fill) {
    std::vector<Row> rows(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        RowReader reader(q, r);
        fill(reader, rows[static_cast<std::size_t>(r)]);
    }
    return rows;
}

// Posts the `count` rows of one page into `table` with one commit (see
// PostDealRecords for what `stored` tells): `setRow(q, i)` sets the columns
// of row i on the row just appended to `q`; each row's AddTime is the moment
// it is posted.
void PostPage(Database& db, const char* table, std::size_t count,
              const std::function<void(Query& q, std::size_t i)>& setRow, int& stored);

}  // namespace store_parts
}  // namespace vekt
