#include "store/ItemSalesStore.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_map>

#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/StoreBackend.h"
#include "store/WriteTransaction.h"

namespace vekt {

namespace {

// The lock that makes the writers of ItemSales on one server take turns: two
// transactions upserting the same days in another order would deadlock.
constexpr std::int64_t kSalesLock = 0x766b7453;  // "vktS"

// Rows per insert: 8 values each, well within both databases' limits.
constexpr std::size_t kRowsPerInsert = 200;

// ReplacesDaySales (DaySales.h) in SQL: `excluded` is the incoming row. A
// snapshot's harvest time is looked up by its SID ('' for one deleted since:
// it loses against any other).
constexpr const char* kUpsertTail =
    " on conflict (Seller, ItemID, Day) do update set Units=excluded.Units, "
    "Amount=excluded.Amount, Records=excluded.Records, SID=excluded.SID, "
    "Complete=excluded.Complete "
    "where excluded.SID = ItemSales.SID or excluded.Complete > ItemSales.Complete "
    "or (excluded.Complete = ItemSales.Complete and "
    "(coalesce((select min(s.AddTime) from ShopList s where s.SID=excluded.SID), ''), "
    "excluded.SID) > "
    "(coalesce((select min(s.AddTime) from ShopList s where s.SID=ItemSales.SID), ''), "
    "ItemSales.SID))";

std::string InsertSql(std::size_t rows) {
    std::string sql =
        "insert into ItemSales (Seller, ItemID, Day, Units, Amount, Records, SID, Complete) "
        "values ";
    for (std::size_t r = 0; r < rows; ++r) sql += r ? ",(?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?)";
    return sql + kUpsertTail;
}

DaySalesRow ReadRow(const RowReader& r) {
    DaySalesRow row;
    row.seller = r.Text(0);
    row.itemId = r.Text(1);
    row.day = r.Text(2);
    row.units = r.Integer(3);
    row.amount = r.Float(4);
    row.records = r.Integer(5);
    row.sid = r.Text(6);
    row.complete = r.Integer(7) != 0;
    return row;
}

constexpr const char* kRowColumns = "Seller, ItemID, Day, Units, Amount, Records, SID, Complete";

// A snapshot to fill from: its SID and harvest time.
struct FillSnapshot {
    std::string sid, added;
};

// The rule picks one row per day whatever the order the rows come in: the
// winners among many snapshots are found here, and only they are written.
class DayWinners {
public:
    void Offer(DaySalesRow row, const std::string& added) {
        Key key{row.seller, row.itemId, row.day};
        auto found = best_.find(key);
        if (found == best_.end())
            best_.emplace(std::move(key), std::make_pair(std::move(row), added));
        else if (ReplacesDaySales(row, added, found->second.first, found->second.second))
            found->second = std::make_pair(std::move(row), added);
    }
    std::vector<DaySalesRow> Take() {
        std::vector<DaySalesRow> rows;
        rows.reserve(best_.size());
        for (auto& entry : best_) rows.push_back(std::move(entry.second.first));
        best_.clear();
        return rows;
    }

private:
    using Key = std::tuple<std::string, std::string, std::string>;
    std::map<Key, std::pair<DaySalesRow, std::string>> best_;
};

}  // namespace

SnapshotSalesFacts ItemSalesStore::Facts(const std::string& sid) {
    SnapshotSalesFacts facts;
    facts.sid = sid;
    {
        RowReader r(db_,
                    "select coalesce(WWName, ''), AddTime from ShopList where SID=? "
                    "order by ID limit 1",
                    {sid});
        if (!r.Next()) return facts;  // no snapshot: no rows
        facts.seller = r.Text(0);
        facts.added = r.Text(1);
    }
    if (db_.HasTable("RunInfo")) {
        RowReader r(db_, "select MaxBuyers from RunInfo where SID=?", {sid});
        if (r.Next()) facts.maxBuyers = r.Integer(0);
    }
    {
        RowReader r(db_,
                    "select ItemID, count(*), coalesce(round(max(BuyerCount)), 0) from ItemList "
                    "where sid=? group by ItemID",
                    {sid});
        while (r.Next()) facts.items[r.Text(0)] = {r.Integer(1), r.Integer(2)};
    }
    if (db_.HasTable("ItemIssue")) {
        RowReader r(db_, "select distinct ItemID from ItemIssue where SID=? and Kind='partial'",
                    {sid});
        while (r.Next()) facts.partial.insert(r.Text(0));
    }
    RowReader r(db_,
                "select itemid, substr(buytime, 1, 10), sum(amount), sum(sellamount), count(*) "
                "from BuyerList where sid=? group by itemid, substr(buytime, 1, 10)",
                {sid});
    while (r.Next())
        facts.groups.push_back({r.Text(0), r.Text(1), r.Integer(2), r.Float(3), r.Integer(4)});
    return facts;
}

void ItemSalesStore::TakeWriterLock() {
    db_.Backend().LockWriters(kSalesLock);
}

void ItemSalesStore::StoreRows(std::vector<DaySalesRow> rows) {
    // One order for every writer, so that two of them never wait on each other.
    std::sort(rows.begin(), rows.end(), [](const DaySalesRow& a, const DaySalesRow& b) {
        return std::tie(a.seller, a.itemId, a.day) < std::tie(b.seller, b.itemId, b.day);
    });
    Query q(db_);
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
        const std::size_t count = std::min(kRowsPerInsert, rows.size() - first);
        std::vector<Value> values;
        values.reserve(count * 8);
        for (std::size_t i = first; i < first + count; ++i) {
            const DaySalesRow& row = rows[i];
            values.insert(values.end(), {Value(row.seller), Value(row.itemId), Value(row.day),
                                         Value(row.units), Value(row.amount), Value(row.records),
                                         Value(row.sid), Value(std::int64_t{row.complete})});
        }
        q.ExecSQL(InsertSql(count), values);
    }
}

std::int64_t ItemSalesStore::WriteSnapshot(const std::string& sid) {
    Query q(db_);
    return InWriteTransaction(db_, q, [&] {
        TakeWriterLock();
        std::vector<DaySalesRow> rows = DaySalesOf(Facts(sid));
        const auto count = static_cast<std::int64_t>(rows.size());
        StoreRows(std::move(rows));
        return count;
    });
}

ItemSalesStore::FillReport ItemSalesStore::FillOnce() {
    SettingStore settings(db_);
    if (settings.Get(kItemSalesFilledSetting) == std::string("done")) return {};
    FillReport report;
    report.ran = true;
    const auto start = std::chrono::steady_clock::now();

    // The snapshots to fill from, by seller. A snapshot without a run record
    // was made before run records existed and counts as complete.
    std::map<std::string, std::vector<FillSnapshot>> bySeller;
    {
        RowReader r(db_,
                    "select coalesce(s.WWName, ''), s.SID, s.AddTime from ShopList s "
                    "left join RunInfo r on r.SID=s.SID "
                    "where r.SID is null or r.Status in ('complete', 'stopped')");
        while (r.Next()) bySeller[r.Text(0)].push_back({r.Text(1), r.Text(2)});
    }
    const std::optional<std::string> doneTo = settings.Get(kItemSalesFilledToSetting);
    for (auto& [seller, snapshots] : bySeller) {
        if (doneTo && seller <= *doneTo) continue;  // filled before the fill was cut short
        DayWinners winners;
        for (const FillSnapshot& snapshot : snapshots)
            for (DaySalesRow& row : DaySalesOf(Facts(snapshot.sid)))
                winners.Offer(std::move(row), snapshot.added);
        const std::vector<DaySalesRow> rows = winners.Take();
        report.rows += static_cast<std::int64_t>(rows.size());
        report.snapshots += static_cast<std::int64_t>(snapshots.size());
        ++report.sellers;
        // Named: clang before 16 (and so clang-tidy) refuses a lambda that
        // captures a structured binding, which C++20 allows.
        const std::string& filledTo = seller;
        Query q(db_);
        InWriteTransaction(db_, q, [&] {
            TakeWriterLock();
            StoreRows(rows);
            settings.Set(kItemSalesFilledToSetting, filledTo);
        });
    }
    Query q(db_);
    InWriteTransaction(db_, q, [&] {
        q.ExecSQL(
            "update RunInfo set ItemsDistinct=(select count(distinct i.ItemID) from ItemList i "
            "where i.sid=RunInfo.SID) where ItemsDistinct is null and Status<>'running'");
        settings.Set(kItemSalesFilledSetting, "done");
        settings.Remove(kItemSalesFilledToSetting);
    });
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

std::int64_t ItemSalesStore::ImportDays(Database& from, const std::vector<std::string>& sids) {
    DayWinners winners;
    if (from.HasTable("ItemSales")) {
        RowReader r(from, std::string("select ") + kRowColumns +
                              ", coalesce((select min(s.AddTime) from ShopList s "
                              "where s.SID=ItemSales.SID), '') from ItemSales");
        while (r.Next()) winners.Offer(ReadRow(r), r.Text(8));
    }
    for (const std::string& sid : sids) {
        bool eligible = true;
        {
            RowReader r(db_,
                        "select Status, coalesce(DetailsRemovedAt, '') from RunInfo where SID=?",
                        {sid});
            if (r.Next()) {
                const std::string status = r.Text(0);
                eligible = (status == "complete" || status == "stopped") && r.Text(1).empty();
            }
        }
        if (!eligible) continue;
        const SnapshotSalesFacts facts = Facts(sid);
        for (DaySalesRow& row : DaySalesOf(facts)) winners.Offer(std::move(row), facts.added);
    }
    std::vector<DaySalesRow> rows = winners.Take();
    const auto count = static_cast<std::int64_t>(rows.size());
    TakeWriterLock();
    StoreRows(std::move(rows));
    return count;
}

std::vector<DaySalesRow> ItemSalesStore::ItemDays(const std::string& seller,
                                                  const std::string& itemId) {
    std::vector<DaySalesRow> rows;
    if (!db_.HasTable("ItemSales")) return rows;
    RowReader r(db_,
                std::string("select ") + kRowColumns +
                    " from ItemSales where Seller=? and ItemID=? order by Day",
                {seller, itemId});
    while (r.Next()) rows.push_back(ReadRow(r));
    return rows;
}

namespace {

// The row ids of each range's days from the unique index alone, in the
// index's order (by range and day on the file), a few hundred ranges a
// statement. The first row of the list gives its columns' types (on a
// server, the others' parameters take them).
std::vector<std::pair<std::size_t, std::int64_t>> RowIdsInRanges(
    Database& db, const std::string& seller, const std::vector<ItemDayRange>& ranges) {
    std::vector<std::pair<std::size_t, std::int64_t>> ids;  // range, row id
    constexpr std::size_t kRangesPerRead = 500;
    for (std::size_t first = 0; first < ranges.size(); first += kRangesPerRead) {
        const std::size_t end = std::min(first + kRangesPerRead, ranges.size());
        std::string sql = "with r(n, i, a, b) as (values (cast(? as integer),?,?,?)";
        std::vector<Value> params;
        params.reserve((end - first) * 4 + 1);
        for (std::size_t k = first; k < end; ++k) {
            if (k > first) sql += ",(?,?,?,?)";
            params.insert(params.end(),
                          {Value(static_cast<std::int64_t>(k)), Value(ranges[k].itemId),
                           Value(ranges[k].fromDay), Value(ranges[k].toDay)});
        }
        params.emplace_back(seller);
        sql +=
            ") select r.n, s.ID from r join ItemSales s on s.ItemID=r.i and s.Day>=r.a "
            "and s.Day<=r.b and s.Seller=?";
        RowReader r(db, sql, params);
        while (r.Next()) ids.emplace_back(static_cast<std::size_t>(r.Integer(0)), r.Integer(1));
    }
    return ids;
}

}  // namespace

std::vector<RangeDayRow> ItemSalesStore::DaysInRanges(const std::string& seller,
                                                      const std::vector<ItemDayRange>& ranges) {
    if (ranges.empty() || !db_.HasTable("ItemSales")) return {};
    // Two passes, so that the table is read in the order of its pages: a
    // year's rows lie day after day, and an item's days, each read from the
    // unique index, would land on a page apart (on a large file, a read of
    // that page from the disk cache). First the row ids from the index ...
    const std::vector<std::pair<std::size_t, std::int64_t>> found =
        RowIdsInRanges(db_, seller, ranges);
    std::vector<std::pair<std::int64_t, std::size_t>> ids;  // row id, place in `found`
    ids.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) ids.emplace_back(found[i].second, i);
    std::sort(ids.begin(), ids.end());

    // ... then the rows in id order: ids close together are read as one span
    // of the table (the rows between them are passed over), a few hundred
    // spans a statement.
    std::vector<RangeDayRow> rows(found.size());
    std::vector<bool> read(found.size(), false);
    constexpr std::int64_t kGap = 8;  // rows passed over rather than sought anew
    constexpr std::size_t kSpansPerRead = 500;
    for (std::size_t first = 0; first < ids.size();) {
        std::size_t end = first;
        std::string sql = "with r(a, b) as (values ";
        std::vector<Value> params;
        for (std::size_t spans = 0; end < ids.size() && spans < kSpansPerRead; ++spans) {
            const std::int64_t from = ids[end].first;
            std::int64_t to = from;
            for (++end; end < ids.size() && ids[end].first - to <= kGap; ++end) to = ids[end].first;
            sql += spans ? ",(?,?)" : "(cast(? as integer),cast(? as integer))";
            params.insert(params.end(), {Value(from), Value(to)});
        }
        sql +=
            ") select s.ID, s.Day, s.Units, s.SID, s.Complete from r join ItemSales s "
            "on s.ID>=r.a and s.ID<=r.b";
        RowReader r(db_, sql, params);
        const auto from = ids.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to = ids.begin() + static_cast<std::ptrdiff_t>(end);
        auto place = from;
        while (r.Next()) {
            // The rows come in id order on the file: the place moves on.
            const std::int64_t id = r.Integer(0);
            while (place != to && place->first < id) ++place;
            if (place != from && std::prev(place)->first >= id)
                place = std::lower_bound(from, to, std::make_pair(id, std::size_t{0}));
            for (; place != to && place->first == id; ++place) {
                RangeDayRow& row = rows[place->second];
                row.range = found[place->second].first;
                row.day = r.Text(1);
                row.units = r.Integer(2);
                row.sid = r.Text(3);
                row.complete = r.Integer(4) != 0;
                read[place->second] = true;
            }
        }
        first = end;
    }

    // A row deleted between the two passes is left out. The server may give
    // the first pass's rows in another order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (read[i]) {
            if (kept != i) rows[kept] = std::move(rows[i]);
            ++kept;
        }
    rows.resize(kept);
    const auto byRangeAndDay = [](const RangeDayRow& a, const RangeDayRow& b) {
        return std::tie(a.range, a.day) < std::tie(b.range, b.day);
    };
    if (!std::is_sorted(rows.begin(), rows.end(), byRangeAndDay))
        std::sort(rows.begin(), rows.end(), byRangeAndDay);
    return rows;
}

std::vector<DaySalesRow> ItemSalesStore::SellerDays(const std::string& seller,
                                                    const std::string& fromDay,
                                                    const std::string& toDay,
                                                    const std::string& sid) {
    std::vector<DaySalesRow> rows;
    if (!db_.HasTable("ItemSales")) return rows;
    RowReader r(db_,
                std::string("select ") + kRowColumns +
                    " from ItemSales where Seller=? and Day>=? and (Day<=? or SID=?) "
                    "order by ItemID, Day",
                {seller, fromDay, toDay, sid});
    while (r.Next()) rows.push_back(ReadRow(r));
    return rows;
}

std::unordered_set<std::string> ItemSalesStore::ItemsWithDaysBefore(const std::string& sid,
                                                                    const std::string& day) {
    std::unordered_set<std::string> items;
    if (!db_.HasTable("ItemSales")) return items;
    RowReader r(db_, "select distinct ItemID from ItemSales where SID=? and Day<?", {sid, day});
    while (r.Next()) items.insert(r.Text(0));
    return items;
}

}  // namespace vekt
