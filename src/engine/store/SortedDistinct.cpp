#include "store/SortedDistinct.h"

#include <sqlite3.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "store/Database.h"

namespace vekt {

namespace {

constexpr const char* kName = "vekt_sorted_distinct";

struct Count {
    std::string last;  // the last value counted
    std::int64_t distinct = 0;
    bool unordered = false;  // a value came before its predecessor, or was not text
};

// The group's count, made on its first row and freed by Final (which sqlite
// also calls for a statement reset before its end).
Count* CountOf(sqlite3_context* context, bool make) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the context holds a pointer to the count.
    const int bytes = make ? static_cast<int>(sizeof(Count*)) : 0;
    auto** slot = static_cast<Count**>(sqlite3_aggregate_context(context, bytes));
    if (!slot) return nullptr;
    if (!*slot && make) *slot = new (std::nothrow) Count;
    return *slot;
}

void Step(sqlite3_context* context, int, sqlite3_value** args) {
    const int type = sqlite3_value_type(args[0]);
    if (type == SQLITE_NULL) return;  // not counted, as count(distinct) has it
    Count* count = CountOf(context, true);
    if (!count) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (count->unordered) return;
    if (type != SQLITE_TEXT) {
        count->unordered = true;  // numbers and blobs sort apart from text
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const std::string_view value(text ? text : "",
                                 static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
    if (count->distinct > 0) {
        // Byte order, as the index's BINARY collation sorts.
        const int order = value.compare(count->last);
        if (order == 0) return;
        if (order < 0) {
            count->unordered = true;
            return;
        }
    }
    count->last.assign(value);
    ++count->distinct;
}

void Final(sqlite3_context* context) {
    Count* count = CountOf(context, false);
    if (!count) {
        sqlite3_result_int64(context, 0);  // no row, or only NULLs
        return;
    }
    if (count->unordered)
        sqlite3_result_null(context);
    else
        sqlite3_result_int64(context, count->distinct);
    delete count;
}

bool Present(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, "select vekt_sorted_distinct(null)", -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

}  // namespace

bool AddSortedDistinct(Database& db) {
    // A server has no file handle to add functions to.
    if (!db.Handle()) return false;
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    sqlite3* handle = db.Handle();
    // Adding it again would expire every prepared statement of the connection.
    if (Present(handle)) return true;
    return sqlite3_create_function_v2(handle, kName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      nullptr, Step, Final, nullptr) == SQLITE_OK;
}

}  // namespace vekt
