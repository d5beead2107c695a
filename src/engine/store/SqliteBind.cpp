#include "store/SqliteBind.h"

#include <sqlite3.h>

#include "store/StoreError.h"

namespace vekt {

void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Value& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt, index, *d);
    } else {
        const std::string& s = std::get<std::string>(value);
        rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
}

void BindValues(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Value>& params) {
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
        throw StoreError("wrong number of parameters for the statement");
    for (std::size_t i = 0; i < params.size(); ++i)
        BindValue(db, stmt, static_cast<int>(i + 1), params[i]);
}

}  // namespace vekt
