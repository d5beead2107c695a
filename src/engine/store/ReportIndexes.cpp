#include "store/ReportIndexes.h"

#include <sqlite3.h>

#include <regex>
#include <string_view>

#include "store/SchemaText.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

constexpr std::string_view kMarker = "-- VEKT-REPORT-INDEXES";

bool IndexExists(sqlite3* db, const std::string& name) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type='index' and name=?", -1,
                           &stmt, nullptr) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
    sqlite3_bind_text(stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db));
    return rc == SQLITE_ROW;
}

}  // namespace

std::string ReportIndexesSql() {
    const std::string_view schema(kSchemaSql);
    const auto marker = schema.find(kMarker);
    if (marker == std::string_view::npos) return {};
    // Up to the next marker line, if another block follows this one.
    const auto start = marker + kMarker.size();
    const auto next = schema.find("\n-- VEKT-", start);
    return std::string(schema.substr(start, next == std::string_view::npos ? next : next - start));
}

void AddMissingReportIndexes(sqlite3* db) {
    static const std::regex create(R"(CREATE INDEX IF NOT EXISTS (\w+))");
    const std::string sql = ReportIndexesSql();
    bool missing = false;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), create);
         it != std::sregex_iterator() && !missing; ++it)
        missing = !IndexExists(db, (*it)[1]);
    if (!missing) return;
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StoreError(text);
    }
}

}  // namespace vekt
