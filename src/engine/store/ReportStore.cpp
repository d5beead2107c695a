#include "store/ReportStore.h"

#include <algorithm>
#include <cctype>

#include "store/Database.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/SortedDistinct.h"
#include "store/StoreBackend.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

std::string Text(const Query& q, int row, int column) {
    return Query::ToText(q.FieldAt(row, column));
}
std::int64_t Integer(const Query& q, int row, int column) {
    return Query::ToInteger(q.FieldAt(row, column));
}
double Float(const Query& q, int row, int column) {
    return Query::ToFloat(q.FieldAt(row, column));
}
bool IsNull(const Query& q, int row, int column) {
    return std::holds_alternative<std::monostate>(q.FieldAt(row, column));
}

// The item columns in the order ReadItem expects them, after `first` leading columns.
constexpr const char* kItemColumns =
    "i.ID, i.ItemID, i.title, i.price, i.sellcount, i.SellAmount, i.allow_quantity, "
    "i.Commentcount, i.pv, i.shareCount, i.FavCount, i.BuyerCount, i.lastSell, "
    "i.lastComment, i.UpdateTime, i.sid";

// The items a snapshot's run tried and could not read (failed or blocked),
// as a column of a query over ShopList s.
constexpr const char* kNotRead =
    "(select coalesce(r.ItemsFailed, 0) + coalesce(r.ItemsBlocked, 0) from RunInfo r "
    "where r.SID=s.SID) ";

TItem ReadItem(const RowReader& r, int first) {
    TItem item;
    int c = first;
    item.ID = r.Integer(c++);
    item.ItemID = r.Text(c++);
    item.Title = r.Text(c++);
    item.Price = r.Float(c++);
    item.SellCount = r.Integer(c++);
    item.SellAmount = r.Float(c++);
    item.AllowQuantity = r.Integer(c++);
    item.CommentCount = r.Integer(c++);
    item.PV = r.Integer(c++);
    item.ShareCount = r.Integer(c++);
    item.FavCount = r.Integer(c++);
    item.BuyerCount = r.Integer(c++);
    item.LastSell = r.Text(c++);
    item.LastComment = r.Text(c++);
    item.UpdateTime = r.Text(c++);
    item.Sid = r.Text(c++);
    return item;
}

// A RunInfo.Status joined to a snapshot; none when the snapshot has no run.
std::optional<RunStatus> OptionalStatus(const Query& q, int row, int column) {
    if (IsNull(q, row, column)) return std::nullopt;
    return RunStatusFromName(Text(q, row, column));
}

std::optional<RunStatus> OptionalStatus(const RowReader& r, int column) {
    if (r.IsNull(column)) return std::nullopt;
    return RunStatusFromName(r.Text(column));
}

}  // namespace

void MapFileForReads(Database& db) {
    db.Backend().MapForReads();
}

ReportStore::ReportStore(Database& db) : db_(db) {}

bool ReportStore::HasTable(const std::string& name) {
    auto found = tables_.find(name);
    if (found != tables_.end()) return found->second;
    const bool exists = db_.HasTable(name);
    tables_.emplace(name, exists);
    return exists;
}

bool ReportStore::HasColumn(const std::string& table, const std::string& column) {
    if (!HasTable(table)) return false;
    for (const std::string& name : db_.TableColumns(table))
        if (AsciiLower(name) == AsciiLower(column)) return true;
    return false;
}

std::vector<StoredSnapshot> ReportStore::ReadSnapshots(const std::string& where,
                                                       const std::vector<Value>& params,
                                                       const std::string& order) {
    // One pass over ShopList with its RunInfo row: a run that ended knows its
    // distinct items (ItemsDistinct), so only a running snapshot, or one
    // from before that column, has them counted here.
    const bool runs = HasTable("RunInfo");
    const bool distinct = runs && HasColumn("RunInfo", "ItemsDistinct");
    const bool thinned = runs && HasColumn("RunInfo", "DetailsRemovedAt");
    const std::string counted =
        "(select count(distinct i.ItemID) from ItemList i where i.sid=s.SID)";
    std::string sql = "select s.SID, s.WWName, s.ShopURL, s.AddTime, ";
    sql += distinct ? "coalesce(r.ItemsDistinct, " + counted + ")" : counted;
    if (runs) {
        sql +=
            ", r.SID, r.Status, r.ItemsListed, r.ItemsRead, r.ItemsFailed, r.ItemsBlocked, "
            "r.ItemsStopped, r.MaxBuyers, r.EndedAt, r.Note, ";
        sql += thinned ? "r.DetailsRemovedAt" : "null";
        sql += " from ShopList s left join RunInfo r on r.SID=s.SID ";
    } else {
        sql += " from ShopList s ";
    }
    sql += where + " order by " + order;
    std::vector<StoredSnapshot> out;
    RowReader r(db_, sql, params);
    while (r.Next()) {
        StoredSnapshot s;
        s.sid = r.Text(0);
        s.seller = r.Text(1);
        s.shopUrl = r.Text(2);
        s.added = r.Text(3);
        s.itemCount = r.Integer(4);
        if (runs && !r.IsNull(5)) {
            StoredRun run;
            run.status = RunStatusFromName(r.Text(6));
            run.itemsListed = r.Integer(7);
            run.itemsRead = r.Integer(8);
            run.itemsFailed = r.Integer(9);
            run.itemsBlocked = r.Integer(10);
            run.itemsStopped = r.Integer(11);
            run.maxBuyers = r.Integer(12);
            run.endedAt = r.Text(13);
            run.note = r.Text(14);
            run.detailsRemovedAt = r.Text(15);
            s.run = std::move(run);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<StoredSnapshot> ReportStore::Snapshots(const std::optional<std::string>& seller) {
    if (seller) return ReadSnapshots("where s.WWName=?", {*seller}, "s.AddTime, s.ID");
    return ReadSnapshots("", {}, "s.AddTime, s.ID");
}

std::optional<StoredSnapshot> ReportStore::Snapshot(const std::string& sid) {
    // A SID stored twice counts by its first row.
    auto found = ReadSnapshots("where s.SID=?", {sid}, "s.ID");
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::size_t ReportStore::RowCount(const std::string& sid) {
    // Read from an index; it spares growing a large vector row by row.
    RowReader r(db_, "select count(*) from ItemList where sid=?", {sid});
    return r.Next() ? static_cast<std::size_t>(std::max<std::int64_t>(r.Integer(0), 0)) : 0;
}

std::vector<TItem> ReportStore::Items(const std::string& sid) {
    // Read in the order of an index on sid and put in stored order here: an
    // "order by ID" sorts whole rows, which spill to a temporary file.
    std::vector<TItem> read;
    read.reserve(RowCount(sid));
    {
        RowReader r(db_, std::string("select ") + kItemColumns + " from ItemList i where i.sid=?",
                    {sid});
        while (r.Next()) read.push_back(ReadItem(r, 0));
    }
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // ID, place in `read`
    order.reserve(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) order.emplace_back(read[i].ID, i);
    std::sort(order.begin(), order.end());
    std::vector<TItem> out;
    out.reserve(read.size());
    for (const auto& entry : order) out.push_back(std::move(read[entry.second]));
    return out;
}

std::vector<StoredIssue> ReportStore::Issues(const std::string& sid) {
    std::vector<StoredIssue> out;
    if (!HasTable("ItemIssue")) return out;
    Query q(db_);
    q.Open("select ItemID, Kind, Detail from ItemIssue where SID=? order by ID", {sid});
    for (int r = 0; r < q.RecordCount(); ++r)
        out.push_back({Text(q, r, 0), IssueKindFromName(Text(q, r, 1)), Text(q, r, 2)});
    return out;
}

std::unordered_map<std::string, DealSplit> ReportStore::DealsAround(const std::string& sid,
                                                                    const std::string& moment,
                                                                    std::int64_t lookFrom) {
    // One pass over the snapshot's items in ItemID order (the covering index
    // of ItemList, so the grouping needs no sort), each joined to its records
    // after the moment: one seek on BuyerList (sid, itemid, buytime) for the
    // sums, and one for a record at or before the moment where it is asked
    // for. The count is rounded as Query::ToInteger reads it.
    std::unordered_map<std::string, DealSplit> out;
    std::vector<std::string> storedTwice;
    {
        RowReader r(db_,
                    "select i.ItemID, min(i.ID)<>max(i.ID), sum(b.amount), sum(b.sellamount), "
                    "case when min(i.ID)<>max(i.ID) "
                    "or not (coalesce(round(max(i.BuyerCount)),0)<?3) then "
                    "exists(select 1 from BuyerList c where c.sid=?1 and c.itemid=i.ItemID "
                    "and c.buytime<=?2) else false end "
                    "from ItemList i left join BuyerList b on b.sid=?1 and b.itemid=i.ItemID "
                    "and b.buytime>?2 where i.sid=?1 group by i.ItemID",
                    {sid, moment, lookFrom});
        while (r.Next()) {
            DealSplit split;
            split.unitsAfter = r.Integer(2);
            split.amountAfter = r.Float(3);
            split.recordAtOrBefore = r.Integer(4) != 0;
            auto [it, inserted] = out.emplace(r.Text(0), split);
            if (r.Integer(1) != 0) storedTwice.push_back(it->first);
        }
    }
    // An item stored twice in the snapshot met each of its records twice in
    // the join: its sums are read again on their own.
    for (const std::string& itemId : storedTwice) {
        RowReader r(db_,
                    "select sum(amount), sum(sellamount) from BuyerList "
                    "where sid=? and itemid=? and buytime>?",
                    {sid, itemId, moment});
        if (!r.Next()) continue;
        DealSplit& split = out[itemId];
        split.unitsAfter = r.Integer(0);
        split.amountAfter = r.Float(1);
    }
    return out;
}

std::string ReportStore::ShopTotalsSql(bool sorted) {
    const bool runs = HasTable("RunInfo");
    // A finished run knows its distinct items; NULL (a run going on, or one
    // from before that column) has them counted for that snapshot below.
    const bool recorded = runs && HasColumn("RunInfo", "ItemsDistinct");
    const std::string state =
        runs ? ", (select r.Status from RunInfo r where r.SID=s.SID), " + std::string(kNotRead)
             : ", null, null ";
    if (db_.Backend().Kind() == BackendKind::Server) {
        // Each snapshot's rows through the covering index: joined whole, the
        // server's planner reads every item row of every seller instead.
        return std::string("select s.SID, s.AddTime, t.n, ") +
               (recorded ? "(select r.ItemsDistinct from RunInfo r where r.SID=s.SID)" : "t.d") +
               ", t.sales, t.amount, t.price" + state +
               "from ShopList s left join lateral (select count(i.ID) as n, " +
               (recorded ? "" : "count(distinct i.ItemID) as d, ") +
               "sum(i.sellcount) as sales, sum(i.SellAmount) as amount, sum(i.price) as price "
               "from ItemList i where i.sid=s.SID) t on true where s.WWName=? "
               "order by s.AddTime, s.ID";
    }
    std::string sql = "select s.SID, s.AddTime, count(i.ID), ";
    sql += sorted     ? "vekt_sorted_distinct(i.ItemID)"
           : recorded ? "(select r.ItemsDistinct from RunInfo r where r.SID=s.SID)"
                      : "count(distinct i.ItemID)";
    sql += ", sum(i.sellcount), sum(i.SellAmount), sum(i.price)" + state +
           "from ShopList s left join ItemList i on i.sid=s.SID where s.WWName=? "
           "group by s.ID order by s.AddTime, s.ID";
    return sql;
}

std::vector<StoredShopTotals> ReportStore::ShopTotals(const std::string& seller) {
    // Sums over every row, read from the covering index (sid, ItemID, price,
    // sellcount, SellAmount); a snapshot that stored an item twice is then
    // corrected to the item's lowest-ID row. On the file the items are
    // counted by the rows' order in that index (see SortedDistinct.h),
    // which costs less than the set of seen ItemIDs of count(distinct).
    const bool sorted = AddSortedDistinct(db_);  // false on a server
    Query q(db_);
    q.Open(ShopTotalsSql(sorted), {seller});
    std::vector<StoredShopTotals> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        StoredShopTotals t;
        t.sid = Text(q, r, 0);
        t.added = Text(q, r, 1);
        const std::int64_t rows = Integer(q, r, 2);
        // NULL: the rows did not come in ItemID order (another query plan).
        t.itemCount = IsNull(q, r, 3) ? DistinctItems(t.sid) : Integer(q, r, 3);
        t.sales30dTotal = Integer(q, r, 4);
        t.salesAmountTotal = Float(q, r, 5);
        double priceSum = Float(q, r, 6);
        t.status = OptionalStatus(q, r, 7);
        t.itemsNotRead = Integer(q, r, 8);
        if (rows != t.itemCount) {
            const LaterDuplicates extra = DuplicateRows(t.sid);
            t.sales30dTotal -= extra.sales30d;
            t.salesAmountTotal -= extra.salesAmount;
            priceSum -= extra.price;
        }
        t.priceSum = priceSum;
        if (t.itemCount > 0) t.avgPrice = priceSum / static_cast<double>(t.itemCount);
        out.push_back(std::move(t));
    }
    return out;
}

std::int64_t ReportStore::DistinctItems(const std::string& sid) {
    RowReader r(db_, "select count(distinct ItemID) from ItemList where sid=?", {sid});
    return r.Next() ? r.Integer(0) : 0;
}

ReportStore::LaterDuplicates ReportStore::DuplicateRows(const std::string& sid) {
    Query q(db_);
    q.Open(
        "select ItemID, sellcount, SellAmount, price from ItemList where sid=?1 and ItemID in "
        "(select ItemID from ItemList where sid=?1 group by ItemID having count(*)>1) "
        "order by ItemID, ID",
        {sid});
    LaterDuplicates extra;
    for (int r = 0; r < q.RecordCount(); ++r) {
        if (r == 0 || Text(q, r, 0) != Text(q, r - 1, 0)) continue;  // the lowest-ID row counts
        extra.sales30d += Integer(q, r, 1);
        extra.salesAmount += Float(q, r, 2);
        extra.price += Float(q, r, 3);
    }
    return extra;
}

std::vector<ReportStore::ItemInSnapshot> ReportStore::ItemHistory(const std::string& seller,
                                                                  const std::string& itemId) {
    const bool runs = HasTable("RunInfo");
    std::string sql = "select s.SID, s.AddTime, ";
    sql +=
        runs ? "(select r.Status from RunInfo r where r.SID=s.SID), " + std::string(kNotRead) + ", "
             : "null, null, ";
    sql += kItemColumns;
    sql +=
        " from ItemList i join ShopList s on s.SID=i.sid "
        "where i.ItemID=?1 and s.WWName=?2 and i.ID=(select min(j.ID) from ItemList j "
        "where j.ItemID=?1 and j.sid=i.sid) order by s.AddTime, s.ID";
    RowReader r(db_, sql, {itemId, seller});
    std::vector<ItemInSnapshot> out;
    while (r.Next())
        out.push_back({r.Text(0), r.Text(1), OptionalStatus(r, 2), r.Integer(3), ReadItem(r, 4)});
    return out;
}

std::vector<StoredPartialItem> ReportStore::PartialItemsOfSeller(const std::string& seller) {
    std::vector<StoredPartialItem> out;
    if (!HasTable("ItemIssue")) return out;
    RowReader r(db_,
                "select p.SID, p.ItemID, p.Detail, i.price, i.sellcount, i.SellAmount "
                "from ShopList s join ItemIssue p on p.SID=s.SID "
                "join ItemList i on i.sid=p.SID and i.ItemID=p.ItemID "
                "where s.WWName=? and p.Kind='partial' and i.ID=(select min(j.ID) from ItemList j "
                "where j.sid=p.SID and j.ItemID=p.ItemID) order by p.ID",
                {seller});
    while (r.Next())
        out.push_back({r.Text(0), r.Text(1), r.Text(2), r.Float(3), r.Integer(4), r.Float(5)});
    return out;
}

std::vector<StoredPartialItem> ReportStore::PartialIssuesOfItem(const std::string& seller,
                                                                const std::string& itemId) {
    std::vector<StoredPartialItem> out;
    if (!HasTable("ItemIssue")) return out;
    RowReader r(db_,
                "select p.SID, p.Detail from ItemIssue p join ShopList s on s.SID=p.SID "
                "where p.ItemID=? and s.WWName=? and p.Kind='partial' order by p.ID",
                {itemId, seller});
    while (r.Next()) {
        StoredPartialItem item;
        item.sid = r.Text(0);
        item.itemId = itemId;
        item.detail = r.Text(1);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<DaySalesRow> ReportStore::SellerDays(const std::string& seller,
                                                 const std::string& fromDay,
                                                 const std::string& toDay, const std::string& sid) {
    return ItemSalesStore(db_).SellerDays(seller, fromDay, toDay, sid);
}

std::unordered_set<std::string> ReportStore::ItemsWithDaysBefore(const std::string& sid,
                                                                 const std::string& day) {
    return ItemSalesStore(db_).ItemsWithDaysBefore(sid, day);
}

std::vector<TItem> ReportStore::ItemFigures(const std::string& sid) {
    // The covering index (sid, ItemID, price, sellcount, SellAmount) holds
    // every column read here, the row id included, in ItemID order.
    std::vector<TItem> out;
    out.reserve(RowCount(sid));
    RowReader r(db_,
                "select ID, ItemID, price, sellcount, SellAmount from ItemList where sid=? "
                "order by ItemID",
                {sid});
    while (r.Next()) {
        TItem& item = out.emplace_back();
        item.ID = r.Integer(0);
        item.ItemID = r.Text(1);
        item.Price = r.Float(2);
        item.SellCount = r.Integer(3);
        item.SellAmount = r.Float(4);
    }
    return out;
}

std::vector<ReportStore::RowPrice> ReportStore::ItemPrices(const std::string& sid) {
    std::vector<RowPrice> out;
    RowReader r(db_, "select ID, ItemID, price from ItemList where sid=? order by ItemID", {sid});
    while (r.Next()) out.push_back({r.Integer(0), r.Text(1), r.Float(2)});
    return out;
}

std::unordered_map<std::int64_t, std::string> ReportStore::TitlesOfRows(
    std::vector<std::int64_t> rowIds) {
    // In ID order, so that the table's pages are read in order.
    std::sort(rowIds.begin(), rowIds.end());
    rowIds.erase(std::unique(rowIds.begin(), rowIds.end()), rowIds.end());
    std::unordered_map<std::int64_t, std::string> titles;
    titles.reserve(rowIds.size());
    constexpr std::size_t kChunk = 500;  // rows a statement
    for (std::size_t first = 0; first < rowIds.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, rowIds.size() - first);
        std::vector<Value> params;
        std::string marks;
        for (std::size_t i = 0; i < n; ++i) {
            marks += i ? ",?" : "?";
            params.emplace_back(rowIds[first + i]);
        }
        RowReader r(db_, "select ID, title from ItemList where ID in (" + marks + ")", params);
        while (r.Next()) titles.emplace(r.Integer(0), r.Text(1));
    }
    return titles;
}

std::vector<RangeDayRow> ReportStore::DaysInRanges(const std::string& seller,
                                                   const std::vector<ItemDayRange>& ranges) {
    return ItemSalesStore(db_).DaysInRanges(seller, ranges);
}

std::vector<StoredWatchedShop> ReportStore::WatchedShops() {
    std::vector<StoredWatchedShop> out;
    if (!HasTable("WatchList")) return out;
    // GroupName came with the watch groups; an older file has no groups.
    const bool groups = HasColumn("WatchList", "GroupName");
    RowReader r(db_, std::string("select Seller, ShopURL, ") + (groups ? "GroupName" : "null") +
                         ", LastStatus from WatchList order by ID");
    while (r.Next()) out.push_back({r.Text(0), r.Text(1), r.Text(2), r.Text(3)});
    return out;
}

std::vector<StoredAlert> ReportStore::Alerts(const std::string& since) {
    std::vector<StoredAlert> out;
    if (!HasTable("AlertLog")) return out;
    // The alert table's columns are matched by name, so a column it lacks stays empty.
    Query q(db_);
    q.Open("select * from AlertLog order by ID");
    const auto column = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (const int c = q.ColumnIndex(name); c >= 0) return c;
        return -1;
    };
    const int time = column({"Time", "AlertTime", "AddTime", "CreatedAt"});
    const int sid = column({"SID"});
    const int seller = column({"Seller", "WWName"});
    const int item = column({"ItemID"});
    const int kind = column({"Kind"});
    const int oldValue = column({"Old", "OldValue"});
    const int newValue = column({"New", "NewValue"});
    const int text = column({"Text", "Message"});
    const int channel = column({"Channel"});
    const int sentAt = column({"SentAt"});
    for (int r = 0; r < q.RecordCount(); ++r) {
        StoredAlert a;
        a.time = Text(q, r, time);
        if (!since.empty() && a.time < since) continue;
        a.sid = Text(q, r, sid);
        a.seller = Text(q, r, seller);
        a.itemId = Text(q, r, item);
        a.kind = Text(q, r, kind);
        a.oldValue = Text(q, r, oldValue);
        a.newValue = Text(q, r, newValue);
        a.text = Text(q, r, text);
        a.channel = Text(q, r, channel);
        a.sentAt = Text(q, r, sentAt);
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const StoredAlert& a, const StoredAlert& b) { return a.time < b.time; });
    return out;
}

}  // namespace vekt
