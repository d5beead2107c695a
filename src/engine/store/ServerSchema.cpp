#include "store/ServerSchema.h"

#include <regex>
#include <set>

#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/SchemaText.h"
#include "store/SchemaUpgrade.h"
#include "store/ServerConnection.h"
#include "store/ServerPartitions.h"
#include "store/ServerSql.h"
#include "store/StoreError.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The lower-case names of the tables and indexes the schema creates.
std::set<std::string> SchemaObjectNames() {
    static const std::regex create(
        R"(CREATE (?:UNIQUE )?(?:TABLE|INDEX) (?:IF NOT EXISTS )?(\w+))");
    const std::string sql(kSchemaSql);
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), create);
         it != std::sregex_iterator(); ++it)
        names.insert(AsciiLower((*it)[1].str()));
    return names;
}

std::set<std::string> ExistingObjects(ServerConnection& c) {
    ServerResult result = c.Run(
        "select relname::text from pg_class c join pg_namespace n on n.oid=c.relnamespace "
        "where n.nspname=current_schema() and c.relkind in ('r','i','p','I')");
    std::set<std::string> names;
    for (int r = 0; r < result.Rows(); ++r) {
        const Value name = result.At(r, 0);
        if (auto* text = std::get_if<std::string>(&name)) names.insert(*text);
    }
    return names;
}

std::string ServerType(const char* fileType) {
    const std::string type(fileType);
    if (type == "INTEGER") return "BIGINT";
    if (type == "REAL") return "DOUBLE PRECISION";
    return "TEXT COLLATE \"C\"";
}

bool LacksColumn(ServerConnection& c, const AddedColumn& added) {
    ServerResult result = c.Run(
        "select count(*) from information_schema.columns where table_schema=current_schema() "
        "and table_name=$1 and column_name=$2",
        {Value(AsciiLower(added.table)), Value(AsciiLower(added.column))});
    const Value count = result.Rows() > 0 ? result.At(0, 0) : Value();
    const auto* n = std::get_if<std::int64_t>(&count);
    return n && *n == 0 && ServerHasTable(c, added.table);
}

bool MissingColumnsOf(ServerConnection& c) {
    for (const AddedColumn& added : kAddedColumns)
        if (LacksColumn(c, added)) return true;
    return false;
}

void AddMissingServerColumns(ServerConnection& c) {
    for (const AddedColumn& added : kAddedColumns)
        c.Run(std::string("ALTER TABLE ") + AsciiLower(added.table) + " ADD COLUMN IF NOT EXISTS " +
              AsciiLower(added.column) + " " + ServerType(added.type));
}

}  // namespace

std::string PrepareServerSchema(ServerConnection& c) {
    std::lock_guard<std::recursive_mutex> guard(c.Lock());
    const std::set<std::string> wanted = SchemaObjectNames();
    auto missingOf = [&](const std::set<std::string>& existing) {
        for (const std::string& name : wanted)
            if (!existing.count(name)) return true;
        return false;
    };
    if (!missingOf(ExistingObjects(c)) && !MissingColumnsOf(c) && DetailTablesPartitioned(c))
        return {};
    c.Run("BEGIN");
    try {
        c.Run("select pg_advisory_xact_lock($1)", {Value(kServerSchemaLock)});
        // Another process may have made them while this one waited.
        const std::set<std::string> existing = ExistingObjects(c);
        int present = 0;
        std::string firstMissing;
        for (const char* table : kSnapshotTables) {
            if (existing.count(AsciiLower(table)))
                ++present;
            else if (firstMissing.empty())
                firstMissing = table;
        }
        // A database holding only some of the snapshot tables is not ours to change.
        if (present > 0 && present < 5) {
            c.Run("ROLLBACK");
            return firstMissing;
        }
        if (missingOf(existing)) c.RunScript(ServerSchemaSql(kSchemaSql));
        // A new database starts with the settings of one; an older one gains
        // the columns added to its tables since.
        if (present == 0) c.Run(NewDatabaseSettingsSql());
        AddMissingServerColumns(c);
        PartitionDetailTables(c);
        c.Run("COMMIT");
    } catch (const ConnectionLost&) {
        throw;
    } catch (...) {
        try {
            if (c.InTransaction()) c.Run("ROLLBACK");
        } catch (const StoreError&) {
            // The first error is the one to report.
        }
        throw;
    }
    return {};
}

bool ServerHasTable(ServerConnection& c, const std::string& table) {
    ServerResult result =
        c.Run("select count(*) from pg_tables where schemaname=current_schema() and tablename=$1",
              {Value(AsciiLower(table))});
    const Value count = result.Rows() > 0 ? result.At(0, 0) : Value();
    const auto* n = std::get_if<std::int64_t>(&count);
    return n && *n > 0;
}

std::vector<std::string> ServerTableColumns(ServerConnection& c, const std::string& table) {
    if (!ServerHasTable(c, table)) throw StoreError("no such table: " + table);
    ServerResult result = c.Run("select * from \"" + AsciiLower(table) + "\" where 1=2");
    std::vector<std::string> columns;
    columns.reserve(static_cast<std::size_t>(result.Columns()));
    for (int i = 0; i < result.Columns(); ++i) columns.push_back(result.ColumnName(i));
    return columns;
}

}  // namespace vekt
