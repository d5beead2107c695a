/*
 * Caches each table's column names under a lock, checks the schema without that cache, and by
 * default refuses server calls with StoreError.
 */
#include "store/StoreBackend.h"

#include <optional>

#include "store/Database.h"
#include "store/SchemaCheck.h"
#include "store/StoreError.h"

namespace vekt {

const std::vector<std::string>& StoreBackend::TableColumns(const std::string& table) {
    // The cache keeps each table's names for the life of the back end.
    return TableColumnNames(table)->Names();
}

std::shared_ptr<const ColumnNames> StoreBackend::TableColumnNames(const std::string& table) {
    // The file's ReadTableColumns takes this same lock again, so it must be recursive.
    std::lock_guard<std::recursive_mutex> guard(ColumnsLock());
    auto found = tableColumns_.find(table);
    if (found != tableColumns_.end()) return found->second;
    // If this read throws, nothing is cached and the next call reads again.
    auto names = std::make_shared<const ColumnNames>(ReadTableColumns(table));
    return tableColumns_.emplace(table, std::move(names)).first->second;
}

ServerConnection& StoreBackend::Server() {
    throw StoreError("the database is a file, not a server");
}

void StoreBackend::PostTogether(const std::vector<ServerStatement>&) {
    throw StoreError("the database is a file, not a server");
}

void StoreBackend::RefuseIncompleteSchema() {
    const std::string missing = MissingSchemaPart(
        [this](const std::string& table) -> std::optional<std::vector<std::string>> {
            // Checked first because the file's ReadTableColumns throws on an absent table.
            if (!HasTable(table)) return std::nullopt;
            // Bypasses the cache: the file's writing constructor adds missing columns after this
            // check, and cached names would never show them.
            return ReadTableColumns(table);
        });
    if (!missing.empty()) throw SchemaMismatch(missing);
}

}  // namespace vekt
