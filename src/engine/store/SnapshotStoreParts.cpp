#include "store/SnapshotStoreParts.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "store/Database.h"

namespace vekt::store_parts {

void AddPeriodBounds(std::string& sql, std::vector<Value>& params, const char* column,
                     const PeriodBounds& bounds) {
    if (bounds.lower) {
        sql += std::string(" and ") + column + ">=?";
        params.emplace_back(FormatDbDateTime(*bounds.lower));
    }
    if (bounds.upper) {
        sql += std::string(" and ") + column + "<?";
        params.emplace_back(FormatDbDateTime(*bounds.upper));
    }
}

std::int32_t ToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

const Value& RowReader::Next() {
    return q_.FieldAt(row_, column_++);
}
std::string RowReader::Text() {
    return Query::ToText(Next());
}
std::int64_t RowReader::Integer() {
    return Query::ToInteger(Next());
}
double RowReader::Float() {
    return Query::ToFloat(Next());
}
DateTime RowReader::Time() {
    return Query::ToDateTime(Next());
}

void PostRowsTogether(Database& db, Query& query, std::size_t count,
                      const std::function<void(std::size_t)>& postRow, int& stored) {
    stored = 0;
    if (count == 0) return;
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    query.ExecSQL("BEGIN IMMEDIATE");
    std::size_t posted = 0;
    std::exception_ptr rowError;
    try {
        for (; posted < count; ++posted) postRow(posted);
    } catch (...) {
        rowError = std::current_exception();
        query.Cancel();
    }
    try {
        query.ExecSQL("COMMIT");
    } catch (...) {
        try {
            query.ExecSQL("ROLLBACK");
        } catch (...) {
            // The commit's own error is the one to report.
        }
        throw;
    }
    stored = static_cast<int>(posted);
    if (rowError) std::rethrow_exception(rowError);
}

}  // namespace vekt::store_parts
