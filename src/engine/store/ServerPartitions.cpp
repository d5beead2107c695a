#include "store/ServerPartitions.h"

#include <algorithm>
#include <optional>
#include <regex>

#include "store/DateTime.h"
#include "store/ServerConnection.h"
#include "store/ServerSchema.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

// The detail tables, as the server names them.
constexpr const char* kDetailTables[] = {"buyerlist", "ratelist"};

// A partition's bounds of `sid`; an open side is MINVALUE or MAXVALUE.
struct Partition {
    std::string name;
    bool isDefault = false;
    // False for bounds of a shape this code never makes: such a partition
    // is left alone, and no month is made over it.
    bool understood = true;
    std::optional<std::string> lower, upper;  // empty: open
};

struct PartitionedTable {
    bool partitioned = false;
    std::vector<Partition> partitions;
};

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

// One side of "FOR VALUES FROM (...) TO (...)": a quoted text or MINVALUE /
// MAXVALUE (open). False for anything else.
bool ReadBound(const std::string& text, std::optional<std::string>& bound) {
    if (text == "MINVALUE" || text == "MAXVALUE") {
        bound.reset();
        return true;
    }
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        value += text[i];
        if (text[i] == '\'') ++i;  // a doubled quote stands for one
    }
    bound = value;
    return true;
}

Partition ReadPartition(std::string name, const std::string& bound) {
    static const std::regex range(R"(^FOR VALUES FROM \((.+)\) TO \((.+)\)$)");
    Partition p;
    p.name = std::move(name);
    if (bound == "DEFAULT") {
        p.isDefault = true;
        return p;
    }
    std::smatch parts;
    p.understood = std::regex_match(bound, parts, range) && ReadBound(parts[1], p.lower) &&
                   ReadBound(parts[2], p.upper);
    return p;
}

PartitionedTable ReadTable(ServerConnection& c, const std::string& table) {
    PartitionedTable out;
    ServerResult kind =
        c.Run("select relkind::text from pg_class where oid=to_regclass($1)", {Value(table)});
    const Value relkind = kind.Rows() > 0 ? kind.At(0, 0) : Value();
    const auto* text = std::get_if<std::string>(&relkind);
    out.partitioned = text && *text == "p";
    if (!out.partitioned) return out;
    ServerResult rows = c.Run(
        "select c.relname::text, pg_get_expr(c.relpartbound, c.oid) from pg_inherits i "
        "join pg_class c on c.oid=i.inhrelid where i.inhparent=to_regclass($1) order by 1",
        {Value(table)});
    for (int r = 0; r < rows.Rows(); ++r) {
        const Value name = rows.At(r, 0), bound = rows.At(r, 1);
        const auto* nameText = std::get_if<std::string>(&name);
        const auto* boundText = std::get_if<std::string>(&bound);
        if (nameText && boundText) out.partitions.push_back(ReadPartition(*nameText, *boundText));
    }
    return out;
}

// Whether rows of [lower, upper) may already belong to the partition.
bool Overlaps(const Partition& p, const std::string& lower, const std::string& upper) {
    if (p.isDefault) return false;
    if (!p.understood) return true;
    return (!p.lower || *p.lower < upper) && (!p.upper || lower < *p.upper);
}

// Whether `table` needs no partition made for `month`: it has one that
// covers it, or is not partitioned at all.
bool MonthCovered(ServerConnection& c, const std::string& table, const std::string& month) {
    const PartitionedTable t = ReadTable(c, table);
    if (!t.partitioned) return true;
    const std::string next = NextMonth(month);
    for (const Partition& p : t.partitions)
        if (Overlaps(p, month, next)) return true;
    return false;
}

std::optional<std::string> DefaultPartition(ServerConnection& c, const std::string& table) {
    for (const Partition& p : ReadTable(c, table).partitions)
        if (p.isDefault) return p.name;
    return std::nullopt;
}

// Makes the partition of `month` ("yyyymm", checked by the caller) in the
// caller's transaction, which holds the schema lock: a table of the parent's
// columns with its own primary key, into which the month's rows waiting in
// the default partition move, attached as the month's range. Attaching
// leaves the table readable and writable meanwhile; the default partition is
// locked from the move on, so that no row of the month lands there before
// the attach checks it holds none.
void CreateMonthPartition(ServerConnection& c, const std::string& table, const std::string& month) {
    const std::string next = NextMonth(month);
    const std::string name = table + "_" + month.substr(0, 4) + "_" + month.substr(4, 2);
    c.RunScript("CREATE TABLE " + Quoted(name) + " (LIKE " + table + "); ALTER TABLE " +
                Quoted(name) + " ADD PRIMARY KEY (id)");
    if (const auto others = DefaultPartition(c, table)) {
        c.RunScript("LOCK TABLE ONLY " + table + " IN SHARE UPDATE EXCLUSIVE MODE; LOCK TABLE " +
                    Quoted(*others) + " IN ACCESS EXCLUSIVE MODE");
        c.Run("WITH moved AS (DELETE FROM " + Quoted(*others) +
                  " WHERE sid >= $1 AND sid < $2 RETURNING *) INSERT INTO " + Quoted(name) +
                  " SELECT * FROM moved",
              {Value(month), Value(next)});
    }
    // The bounds are six digits each, made here.
    c.RunScript("ALTER TABLE " + table + " ATTACH PARTITION " + Quoted(name) +
                " FOR VALUES FROM ('" + month + "') TO ('" + next + "')");
}

// Runs `body` in a transaction of its own holding the schema lock; a
// connection lost meanwhile (the server rolled it back) runs it again. With
// a `lockWait`, no lock of the transaction (the schema lock included) is
// waited for longer: the statement waiting fails instead.
template <typename Body>
void UnderSchemaLock(ServerConnection& c, Body body,
                     std::chrono::milliseconds lockWait = std::chrono::milliseconds(0)) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            c.Run("BEGIN");
            if (lockWait.count() > 0)
                c.Run("select set_config('lock_timeout', $1, true)",
                      {Value(std::to_string(lockWait.count()) + "ms")});
            c.Run("select pg_advisory_xact_lock($1)", {Value(kServerSchemaLock)});
            body();
            c.Run("COMMIT");
            return;
        } catch (const ConnectionLost&) {
            if (attempt == kAttempts) throw;
        } catch (...) {
            try {
                if (c.InTransaction()) c.Run("ROLLBACK");
            } catch (const StoreError&) {
                // The first error is the one to report.
            }
            throw;
        }
    }
}

// The first SID of `table` from `from` on (after it, when not `inclusive`).
std::optional<std::string> FirstSidFrom(ServerConnection& c, const std::string& table,
                                        const std::string& from, bool inclusive) {
    ServerResult r = c.Run(
        "select min(sid) from " + table + (inclusive ? " where sid >= $1" : " where sid > $1"),
        {Value(from)});
    const Value sid = r.Rows() > 0 ? r.At(0, 0) : Value();
    if (const auto* text = std::get_if<std::string>(&sid)) return *text;
    return std::nullopt;
}

// The months of the SIDs in `table`, one index seek per month (and per SID
// of another shape).
std::vector<std::string> MonthsOf(ServerConnection& c, const std::string& table) {
    std::vector<std::string> months;
    std::string from;
    bool inclusive = true;
    while (const auto sid = FirstSidFrom(c, table, from, inclusive)) {
        const std::string month = SidMonth(*sid);
        if (month.empty()) {
            from = *sid;
            inclusive = false;
            continue;
        }
        months.push_back(month);
        from = NextMonth(month);
        inclusive = true;
    }
    return months;
}

std::optional<std::string> TextAt(const ServerResult& r, int row, int column) {
    const Value v = r.At(row, column);
    if (const auto* text = std::get_if<std::string>(&v)) return *text;
    return std::nullopt;
}

std::int64_t IntegerAt(const ServerResult& r, int row, int column) {
    const Value v = r.Rows() > row ? r.At(row, column) : Value();
    const auto* n = std::get_if<std::int64_t>(&v);
    return n ? *n : 0;
}

// The first ID that the partitioned table hands out: after the old
// sequence's last value and after every stored ID.
std::int64_t NextId(ServerConnection& c, const std::string& table) {
    ServerResult r = c.Run(
        "select coalesce(pg_sequence_last_value(to_regclass(pg_get_serial_sequence($1, 'id'))), "
        "0), coalesce((select max(id) from " +
            table + "), 0)",
        {Value(table)});
    return std::max(IntegerAt(r, 0, 0), IntegerAt(r, 0, 1)) + 1;
}

void ConvertTable(ServerConnection& c, const std::string& table) {
    const std::string old = table + "_unpartitioned";
    // Index definitions name the table: read before it is renamed, they make
    // the same indexes on the partitioned table of that name.
    std::vector<std::string> indexes;
    {
        ServerResult r = c.Run(
            "select pg_get_indexdef(indexrelid) from pg_index where indrelid=to_regclass($1) "
            "and not indisprimary order by indexrelid",
            {Value(table)});
        for (int i = 0; i < r.Rows(); ++i)
            if (auto def = TextAt(r, i, 0)) indexes.push_back(*def);
    }
    const std::int64_t nextId = NextId(c, table);
    ServerResult identity = c.Run(
        "select attidentity::text from pg_attribute where attrelid=to_regclass($1) and "
        "attname='id'",
        {Value(table)});
    const bool isIdentity = identity.Rows() > 0 && TextAt(identity, 0, 0).value_or("") != "";

    c.RunScript("ALTER TABLE " + table + " RENAME TO " + old);
    // Its sequence goes with the identity; the new one takes up its count.
    if (isIdentity) c.RunScript("ALTER TABLE " + old + " ALTER COLUMN id DROP IDENTITY");
    c.RunScript("CREATE TABLE " + table + " (LIKE " + old + ") PARTITION BY RANGE (sid); " +
                "ALTER TABLE " + table + " ALTER COLUMN id ADD GENERATED BY DEFAULT AS IDENTITY " +
                "(SEQUENCE NAME " + table + "_id_seq START WITH " + std::to_string(nextId) + "); " +
                "CREATE TABLE " + table + "_default PARTITION OF " + table + " DEFAULT; " +
                "ALTER TABLE " + table + "_default ADD PRIMARY KEY (id)");
    for (const std::string& month : MonthsOf(c, old)) CreateMonthPartition(c, table, month);
    c.RunScript("INSERT INTO " + table + " SELECT * FROM " + old + "; DROP TABLE " + old);
    for (const std::string& index : indexes) c.RunScript(index);
    c.RunScript("ANALYZE " + table);
}

bool InPartition(const Partition& p, const std::string& sid) {
    return (!p.lower || *p.lower <= sid) && (!p.upper || sid < *p.upper);
}

// Whether every row of the partition belongs to a snapshot before the cut
// that is not kept.
bool WhollyBefore(const Partition& p, const std::string& cutoffSid,
                  const std::vector<std::string>& keep) {
    if (p.isDefault || !p.understood || !p.upper || *p.upper > cutoffSid) return false;
    for (const std::string& sid : keep)
        if (InPartition(p, sid)) return false;
    return true;
}

// Whether the partition may hold rows before the cut.
bool ReachesBefore(const Partition& p, const std::string& cutoffSid) {
    return p.isDefault || !p.understood || !p.lower || *p.lower < cutoffSid;
}

// Detaches and drops a partition, waiting at most `lockWait` for the table
// each time; false when the table stayed busy (or the drop failed).
bool DropPartition(ServerConnection& c, const std::string& table, const std::string& partition,
                   std::chrono::milliseconds lockWait) {
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            UnderSchemaLock(
                c,
                [&] {
                    c.RunScript("ALTER TABLE " + table + " DETACH PARTITION " + Quoted(partition) +
                                "; DROP TABLE " + Quoted(partition));
                },
                lockWait);
            return true;
        } catch (const ServerUnavailable&) {
            throw;
        } catch (const StoreError&) {
            // Busy: a lock not had in time. Tried again, then left to the delete.
        }
    }
    return false;
}

// Deletes the rows before the cut of snapshots not kept from one table or
// partition and, when it had any and `vacuum` says so, vacuums it, so that
// the space is free for its next rows. Returns the rows deleted.
std::int64_t DeleteBefore(ServerConnection& c, const std::string& relation,
                          const std::string& cutoffSid, const std::vector<std::string>& keep,
                          bool vacuum = true) {
    std::string sql = "DELETE FROM " + Quoted(relation) + " WHERE sid < $1";
    std::vector<Value> params{Value(cutoffSid)};
    if (!keep.empty()) {
        sql += " AND sid NOT IN (";
        for (std::size_t i = 0; i < keep.size(); ++i) {
            sql += (i ? ",$" : "$") + std::to_string(i + 2);
            params.emplace_back(keep[i]);
        }
        sql += ")";
    }
    const std::int64_t deleted = c.Run(sql, params).ChangedRows();
    if (deleted > 0 && vacuum) c.RunScript("VACUUM " + Quoted(relation));
    return deleted;
}

// Whether a month partition lies wholly before the current month: no
// harvest writes into it any more.
bool IsPastMonth(const Partition& p) {
    return !p.isDefault && p.understood && p.upper && *p.upper <= SidMonth(MakeSid(NowDateTime()));
}

// Gives the room of a past month's deleted rows back to the disk at once:
// no new row would ever take it, since new snapshots go to their own month.
// VACUUM FULL holds the partition for its rewrite, which only readers of
// that month's old details notice; when one holds it longer than
// `lockWait`, a plain VACUUM keeps the dead rows from costing the readers
// and the room goes back when the month is dropped.
void RewritePartition(ServerConnection& c, const std::string& partition,
                      std::chrono::milliseconds lockWait) {
    c.Run("select set_config('lock_timeout', $1, false)",
          {Value(std::to_string(std::max<std::int64_t>(lockWait.count(), 1)) + "ms")});
    try {
        c.RunScript("VACUUM FULL " + Quoted(partition));
    } catch (const ServerUnavailable&) {
        throw;
    } catch (const StoreError&) {
        c.RunScript("VACUUM " + Quoted(partition));
    }
    c.Run("select set_config('lock_timeout', '0', false)");
}

}  // namespace

std::string SidMonth(std::string_view sid) {
    if (sid.size() < 6) return {};
    for (std::size_t i = 0; i < 6; ++i)
        if (sid[i] < '0' || sid[i] > '9') return {};
    const int month = (sid[4] - '0') * 10 + (sid[5] - '0');
    if (month < 1 || month > 12) return {};
    // December of 9999 has no six-digit month after it to end its range.
    if (sid.substr(0, 6) == "999912") return {};
    return std::string(sid.substr(0, 6));
}

std::string NextMonth(std::string_view month) {
    int year = std::stoi(std::string(month.substr(0, 4)));
    int number = std::stoi(std::string(month.substr(4, 2))) + 1;
    if (number > 12) {
        number = 1;
        ++year;
    }
    const std::string y = std::to_string(year), m = std::to_string(number);
    return std::string(4 - y.size(), '0') + y + (number < 10 ? "0" : "") + m;
}

bool DetailTablesPartitioned(ServerConnection& c) {
    for (const char* table : kDetailTables)
        if (!ReadTable(c, table).partitioned) return false;
    return true;
}

void PartitionDetailTables(ServerConnection& c) {
    for (const char* table : kDetailTables)
        if (!ReadTable(c, table).partitioned) ConvertTable(c, table);
}

void DetailMonths::Prepare(ServerConnection& c, const std::string& sid) {
    const std::string month = SidMonth(sid);
    // Checked first: a thread inside a transaction never waits here.
    if (month.empty() || c.InTransaction()) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (known_.count(month)) return;
    }
    // Without the mutex: the other threads' pages of known months go on while
    // this one waits for the server. Two threads making one month take turns
    // on the server's lock.
    std::lock_guard<std::recursive_mutex> use(c.Lock());
    auto missing = [&] {
        for (const char* table : kDetailTables)
            if (!MonthCovered(c, table, month)) return true;
        return false;
    };
    // Nearly always the month is there: looked up before any lock is taken.
    if (missing()) {
        try {
            UnderSchemaLock(c, [&] {
                // Another process may have made it while this one waited.
                for (const char* table : kDetailTables)
                    if (!MonthCovered(c, table, month)) CreateMonthPartition(c, table, month);
            });
        } catch (const ServerUnavailable&) {
            throw;
        } catch (const ConnectionLost&) {
            throw;
        } catch (const StoreError&) {
            // A role that may write rows but not change tables (not their
            // owner): the rows go to the default partition, kept and read as
            // any, and move to their month when a program of the owner makes
            // it. A harvest never fails for want of a partition, and this
            // process does not try again for every page.
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    known_.insert(month);
}

void DetailMonths::Forget() {
    std::lock_guard<std::mutex> guard(mutex_);
    known_.clear();
}

DetailRemoval RemoveDetailsBefore(ServerConnection& c, const std::string& cutoffSid,
                                  const std::vector<std::string>& keep,
                                  std::chrono::milliseconds lockWait) {
    std::lock_guard<std::recursive_mutex> use(c.Lock());
    if (c.InTransaction())
        throw StoreError("old deal records and reviews are removed outside a transaction");
    DetailRemoval removal;
    for (const char* table : kDetailTables) {
        const PartitionedTable t = ReadTable(c, table);
        if (!t.partitioned) {
            removal.rowsDeleted += DeleteBefore(c, table, cutoffSid, keep);
            continue;
        }
        for (const Partition& p : t.partitions) {
            if (WhollyBefore(p, cutoffSid, keep)) {
                if (DropPartition(c, table, p.name, lockWait)) {
                    ++removal.partitionsDropped;
                    continue;
                }
                // Emptied now, dropped by the next run: not worth a vacuum,
                // which would wait for the same users of the table.
                ++removal.partitionsBusy;
                removal.rowsDeleted += DeleteBefore(c, p.name, cutoffSid, keep, false);
                continue;
            }
            if (!ReachesBefore(p, cutoffSid)) continue;
            if (!IsPastMonth(p)) {
                removal.rowsDeleted += DeleteBefore(c, p.name, cutoffSid, keep);
                continue;
            }
            const std::int64_t deleted = DeleteBefore(c, p.name, cutoffSid, keep, false);
            removal.rowsDeleted += deleted;
            if (deleted > 0) RewritePartition(c, p.name, lockWait);
        }
    }
    return removal;
}

}  // namespace vekt
