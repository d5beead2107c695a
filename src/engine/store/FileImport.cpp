#include "store/FileImport.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/SchemaCheck.h"
#include "store/ServerConnection.h"
#include "store/ServerPartitions.h"
#include "store/StoreBackend.h"
#include "store/WriteTransaction.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The lock that makes two imports into one server take turns: any number,
// the same in every process, apart from the one that guards creating tables.
constexpr std::int64_t kImportLock = 0x766b7449;  // "vktI"

const char* const kExtraTables[] = {"RunInfo", "ItemIssue", "WatchList", "AlertRule", "AlertLog"};

// Rows read from the file at a time, and the most values one insert binds
// (the server takes up to 65535).
constexpr int kPageRows = 2000;
constexpr std::size_t kMaxValuesPerInsert = 20000;
constexpr std::size_t kMaxRowsPerInsert = 500;

// How many conflicting snapshots the refusal names.
constexpr std::size_t kNamedConflicts = 3;

std::string QuotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

std::string TextOf(const Value& value) {
    return Query::ToText(value);
}

// A read transaction on the file for the whole import, so that a program
// writing into the file meanwhile cannot hand us half of its changes.
class FileReadTransaction {
public:
    explicit FileReadTransaction(Database& file) : query_(file) {
        query_.ExecSQL("BEGIN");
        // A deferred transaction takes its snapshot at the first read.
        query_.Open("select count(*) from sqlite_master");
    }
    ~FileReadTransaction() {
        try {
            query_.ExecSQL("ROLLBACK");
        } catch (const StoreError&) {
            // Nothing was written: there is nothing to undo.
        }
    }
    FileReadTransaction(const FileReadTransaction&) = delete;
    FileReadTransaction& operator=(const FileReadTransaction&) = delete;

private:
    Query query_;
};

// What is copied of one table: its columns that both sides hold, the ID aside.
struct TablePlan {
    std::string table;
    std::string key;                         // the file's row order: "ID", else "rowid"
    std::vector<std::string> fileColumns;    // as the file names them
    std::vector<std::string> serverColumns;  // the same, as the server names them
    int watchIdColumn = -1;                  // AlertRule.WatchID among them
    std::vector<int> claimColumns;           // WatchList.ClaimedBy/ClaimedUntil among them
};

TablePlan PlanTable(Database& file, Database& server, const std::string& table,
                    ImportResult& result) {
    TablePlan plan;
    plan.table = table;
    plan.key = "rowid";
    std::set<std::string> serverNames;
    for (const std::string& name : server.TableColumns(table)) serverNames.insert(AsciiLower(name));
    for (const std::string& name : file.TableColumns(table)) {
        const std::string lower = AsciiLower(name);
        if (lower == "id") {
            plan.key = "ID";
            continue;
        }
        if (!serverNames.count(lower)) {
            result.droppedColumns.push_back(std::string(table).append(".").append(name));
            continue;
        }
        if (AsciiLower(table) == "alertrule" && lower == "watchid")
            plan.watchIdColumn = static_cast<int>(plan.fileColumns.size());
        if (AsciiLower(table) == "watchlist" && (lower == "claimedby" || lower == "claimeduntil"))
            plan.claimColumns.push_back(static_cast<int>(plan.fileColumns.size()));
        plan.fileColumns.push_back(name);
        plan.serverColumns.push_back(lower);
    }
    return plan;
}

// The statement that inserts `rows` rows of the plan's columns.
std::string InsertSql(const TablePlan& plan, std::size_t rows, bool returningId) {
    const std::string table = QuotedName(AsciiLower(plan.table));
    if (plan.serverColumns.empty())  // Items: an ID and nothing else
        return "insert into " + table + " select from generate_series(1, ?::integer)";
    std::string names, marks;
    for (const std::string& column : plan.serverColumns) {
        if (!names.empty()) {
            names += ',';
            marks += ',';
        }
        names += QuotedName(column);
        marks += '?';
    }
    std::string sql = "insert into " + table + " (" + names + ") values ";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) sql += ',';
        sql += '(' + marks + ')';
    }
    if (returningId) sql += " returning ID";
    return sql;
}

// Makes the server's month partitions of the file's deal records and reviews
// before the import's transaction: made inside it, they would keep the tables
// locked for every other worker until the import ends. One seek on the
// file's sid index per month (and per SID of another shape).
void PrepareDetailMonths(Database& file, Database& server) {
    Query q(file);
    for (const char* table : {"BuyerList", "RateList"}) {
        const std::string fromSql =
            std::string("select min(sid) from ") + table + " where sid >= ?";
        const std::string afterSql =
            std::string("select min(sid) from ") + table + " where sid > ?";
        std::string from;
        bool inclusive = true;
        for (;;) {
            q.Open(inclusive ? fromSql : afterSql, {Value(from)});
            if (q.RecordCount() == 0 || std::holds_alternative<std::monostate>(q.FieldAt(0, 0)))
                break;
            const std::string sid = TextOf(q.FieldAt(0, 0));
            const std::string month = SidMonth(sid);
            inclusive = !month.empty();
            from = inclusive ? NextMonth(month) : sid;
            if (inclusive) server.PrepareDetailMonth(sid);
        }
    }
}

class Importer {
public:
    Importer(Database& file, Database& server) : file_(file), server_(server) {}

    // The whole copy; runs inside the server transaction, from scratch each
    // time it is called (a lost connection runs it again).
    ImportResult Run(const std::vector<TablePlan>& plans, const ImportResult& planned) {
        ImportResult result = planned;
        watchIds_.clear();
        Query lock(server_);
        lock.Open("select pg_advisory_xact_lock(?)", {Value(kImportLock)});
        RefuseKnownSnapshots();
        for (const TablePlan& plan : plans) {
            ImportedTable copied{plan.table, CopyTable(plan, result.orphanRules)};
            result.tables.push_back(copied);
        }
        // The sales per day of the snapshots, thinned ones too.
        result.salesDays = ItemSalesStore(server_).ImportDays(file_, FileSids());
        return result;
    }

private:
    // The SIDs of the file's snapshots and runs.
    std::vector<std::string> FileSids() {
        std::vector<std::string> sids;
        std::unordered_set<std::string> seen;
        Query q(file_);
        for (const char* table : {"ShopList", "RunInfo"}) {
            if (!file_.HasTable(table)) continue;
            q.Open(std::string("select SID from ") + table + " order by rowid");
            for (int r = 0; r < q.RecordCount(); ++r) {
                const std::string sid = TextOf(q.FieldAt(r, 0));
                if (!sid.empty() && seen.insert(sid).second) sids.push_back(sid);
            }
        }
        return sids;
    }

    // How the file shows a snapshot in the refusal: its seller and time.
    std::string Describe(const std::string& sid) {
        Query q(file_);
        q.Open("select WWName, AddTime from ShopList where SID=? order by rowid limit 1", {sid});
        if (q.Eof()) return "SID " + sid;
        return "SID " + sid + " (" + q.AsText("WWName") + ", " + q.AsText("AddTime") + ")";
    }

    void RefuseKnownSnapshots() {
        std::unordered_set<std::string> onServer;
        Query q(server_);
        q.Open("select SID from ShopList union select SID from RunInfo");
        for (int r = 0; r < q.RecordCount(); ++r) onServer.insert(TextOf(q.FieldAt(r, 0)));
        std::vector<std::string> known;
        for (const std::string& sid : FileSids())
            if (onServer.count(sid)) known.push_back(sid);
        if (known.empty()) return;
        std::string named;
        for (std::size_t i = 0; i < known.size() && i < kNamedConflicts; ++i)
            named += (i ? ", " : "") + Describe(known[i]);
        if (known.size() > kNamedConflicts)
            named += " and " + std::to_string(known.size() - kNamedConflicts) + " more";
        throw ImportRefused(
            (known.size() == 1 ? "the snapshot " + named + " is already on the server"
                               : std::to_string(known.size()) +
                                     " snapshots of the file are already on the server: " + named) +
            "; nothing was imported");
    }

    std::int64_t CopyTable(const TablePlan& plan, std::int64_t& orphanRules) {
        const std::size_t columns = std::max<std::size_t>(plan.serverColumns.size(), 1);
        const std::size_t perInsert =
            std::clamp<std::size_t>(kMaxValuesPerInsert / columns, 1, kMaxRowsPerInsert);
        std::string select = "select " + plan.key;
        for (const std::string& column : plan.fileColumns) select += ", " + QuotedName(column);
        select += " from " + QuotedName(plan.table) + " where " + plan.key + " > ? order by " +
                  plan.key + " limit ?";

        std::int64_t copied = 0;
        std::int64_t lastKey = std::numeric_limits<std::int64_t>::min();
        Query page(file_);
        std::vector<std::vector<Value>> batch;
        std::vector<std::int64_t> batchKeys;
        for (;;) {
            page.Open(select, {Value(lastKey), Value(static_cast<std::int64_t>(kPageRows))});
            if (page.RecordCount() == 0) break;
            for (int r = 0; r < page.RecordCount(); ++r) {
                lastKey = Query::ToInteger(page.FieldAt(r, 0));
                std::vector<Value> row;
                row.reserve(plan.fileColumns.size());
                for (std::size_t c = 0; c < plan.fileColumns.size(); ++c)
                    row.push_back(page.FieldAt(r, static_cast<int>(c) + 1));
                // A claim held in the file names a scheduler of that file: on
                // the server the entry is free for any worker at once.
                for (const int c : plan.claimColumns)
                    row[static_cast<std::size_t>(c)] = std::string();
                if (plan.watchIdColumn >= 0 && !RemapWatchId(row[plan.watchIdColumn])) {
                    ++orphanRules;
                    continue;
                }
                batch.push_back(std::move(row));
                batchKeys.push_back(lastKey);
                if (batch.size() == perInsert) copied += Flush(plan, batch, batchKeys);
            }
        }
        copied += Flush(plan, batch, batchKeys);
        return copied;
    }

    // A rule's shop becomes that shop's new ID; false for a shop the file
    // does not hold. A rule for every shop (no WatchID) stays so.
    bool RemapWatchId(Value& watchId) {
        if (std::holds_alternative<std::monostate>(watchId)) return true;
        const auto found = watchIds_.find(Query::ToInteger(watchId));
        if (found == watchIds_.end()) return false;
        watchId = found->second;
        return true;
    }

    std::int64_t Flush(const TablePlan& plan, std::vector<std::vector<Value>>& batch,
                       std::vector<std::int64_t>& keys) {
        if (batch.empty()) return 0;
        const auto count = static_cast<std::int64_t>(batch.size());
        try {
            Insert(plan, batch, keys);
        } catch (const ConnectionLost&) {
            throw;
        } catch (const StoreError& e) {
            throw StoreError("cannot copy " + plan.table + " (the rows with ID " +
                             std::to_string(keys.front()) + " to " + std::to_string(keys.back()) +
                             "): " + e.what());
        }
        batch.clear();
        keys.clear();
        return count;
    }

    void Insert(const TablePlan& plan, const std::vector<std::vector<Value>>& batch,
                const std::vector<std::int64_t>& keys) {
        Query q(server_);
        if (plan.serverColumns.empty()) {
            q.ExecSQL(InsertSql(plan, batch.size(), false),
                      {Value(static_cast<std::int64_t>(batch.size()))});
            return;
        }
        // The watch list row by row: its new IDs are what the rules point at.
        if (AsciiLower(plan.table) == "watchlist") {
            for (std::size_t r = 0; r < batch.size(); ++r) {
                q.Open(InsertSql(plan, 1, true), batch[r]);
                watchIds_[keys[r]] = Query::ToInteger(q.FieldAt(0, 0));
            }
            return;
        }
        std::vector<Value> values;
        values.reserve(batch.size() * plan.serverColumns.size());
        for (const auto& row : batch) values.insert(values.end(), row.begin(), row.end());
        q.ExecSQL(InsertSql(plan, batch.size(), false), values);
    }

    Database& file_;
    Database& server_;
    std::unordered_map<std::int64_t, std::int64_t> watchIds_;  // file ID -> server ID
};

}  // namespace

ImportResult ImportFile(Database& server, const std::string& filePath) {
    if (server.Backend().Kind() != BackendKind::Server)
        throw StoreError("the import copies a file into a database server");
    if (NamesServer(filePath))
        throw StoreError("the import reads a database file, not a server address");
    std::optional<Database> opened;
    try {
        opened.emplace(filePath, Database::ReadOnly{});
    } catch (const SchemaMismatch& e) {
        throw StoreError(std::string("not a Vekt database: ") + e.what());
    }
    Database& file = *opened;

    FileReadTransaction snapshot(file);
    ImportResult planned;
    std::vector<TablePlan> plans;
    for (const char* table : kSnapshotTables)
        plans.push_back(PlanTable(file, server, table, planned));
    for (const char* table : kExtraTables)
        if (file.HasTable(table)) plans.push_back(PlanTable(file, server, table, planned));

    PrepareDetailMonths(file, server);
    Importer importer(file, server);
    Query q(server);
    return InWriteTransaction(server, q, [&] { return importer.Run(plans, planned); });
}

}  // namespace vekt
