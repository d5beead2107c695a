#include "store/ReportStore.h"

#include <algorithm>
#include <cctype>

#include "store/Database.h"
#include "store/Query.h"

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
    "i.lastComment, i.UpdateTime";

StoredItem ReadItem(const Query& q, int row, int first) {
    StoredItem item;
    int c = first;
    item.rowId = Integer(q, row, c++);
    item.itemId = Text(q, row, c++);
    item.title = Text(q, row, c++);
    item.price = Float(q, row, c++);
    item.sales30d = Integer(q, row, c++);
    item.salesAmount = Float(q, row, c++);
    item.stock = Integer(q, row, c++);
    item.reviews = Integer(q, row, c++);
    item.views = Integer(q, row, c++);
    item.shares = Integer(q, row, c++);
    item.favourites = Integer(q, row, c++);
    item.dealRecords = Integer(q, row, c++);
    item.lastSale = Text(q, row, c++);
    item.lastReview = Text(q, row, c++);
    item.readTime = Text(q, row, c++);
    return item;
}

std::optional<std::string> OptionalText(const Query& q, int row, int column) {
    if (IsNull(q, row, column)) return std::nullopt;
    return Text(q, row, column);
}

}  // namespace

void MapFileForReads(Database& db) {
    if (db.IsServer()) return;  // a file setting
    Query q(db);
    q.Open("PRAGMA mmap_size=268435456");
}

ReportStore::ReportStore(Database& db) : db_(db) {}

bool ReportStore::HasTable(const std::string& name) {
    auto found = tables_.find(name);
    if (found != tables_.end()) return found->second;
    const bool exists = db_.HasTable(name);
    tables_.emplace(name, exists);
    return exists;
}

std::optional<StoredRun> ReportStore::Run(const std::string& sid) {
    if (!HasTable("RunInfo")) return std::nullopt;
    Query q(db_);
    q.Open("select Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, ItemsStopped, "
           "MaxBuyers from RunInfo where SID=?",
           {sid});
    if (q.RecordCount() == 0) return std::nullopt;
    StoredRun run;
    run.status = Text(q, 0, 0);
    run.itemsListed = Integer(q, 0, 1);
    run.itemsRead = Integer(q, 0, 2);
    run.itemsFailed = Integer(q, 0, 3);
    run.itemsBlocked = Integer(q, 0, 4);
    run.itemsStopped = Integer(q, 0, 5);
    run.maxBuyers = Integer(q, 0, 6);
    return run;
}

std::vector<StoredSnapshot> ReportStore::Snapshots(const std::optional<std::string>& seller) {
    Query q(db_);
    const char* base =
        "select s.SID, s.WWName, s.ShopURL, s.AddTime, "
        "(select count(distinct i.ItemID) from ItemList i where i.sid=s.SID) from ShopList s ";
    std::string sql = base;
    std::vector<Value> params;
    if (seller) {
        sql += "where s.WWName=? ";
        params.push_back(*seller);
    }
    sql += "order by s.AddTime, s.ID";
    q.Open(sql, params);
    std::vector<StoredSnapshot> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        StoredSnapshot s;
        s.sid = Text(q, r, 0);
        s.seller = Text(q, r, 1);
        s.shopUrl = Text(q, r, 2);
        s.added = Text(q, r, 3);
        s.itemCount = Integer(q, r, 4);
        s.run = Run(s.sid);
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<StoredSnapshot> ReportStore::Snapshot(const std::string& sid) {
    Query q(db_);
    q.Open("select s.SID, s.WWName, s.ShopURL, s.AddTime, "
           "(select count(distinct i.ItemID) from ItemList i where i.sid=s.SID) "
           "from ShopList s where s.SID=? order by s.ID limit 1",
           {sid});
    if (q.RecordCount() == 0) return std::nullopt;
    StoredSnapshot s;
    s.sid = Text(q, 0, 0);
    s.seller = Text(q, 0, 1);
    s.shopUrl = Text(q, 0, 2);
    s.added = Text(q, 0, 3);
    s.itemCount = Integer(q, 0, 4);
    s.run = Run(s.sid);
    return s;
}

std::vector<StoredItem> ReportStore::Items(const std::string& sid) {
    Query q(db_);
    q.Open(std::string("select ") + kItemColumns + " from ItemList i where i.sid=? order by i.ID",
           {sid});
    std::vector<StoredItem> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) out.push_back(ReadItem(q, r, 0));
    return out;
}

std::vector<StoredIssue> ReportStore::Issues(const std::string& sid) {
    std::vector<StoredIssue> out;
    if (!HasTable("ItemIssue")) return out;
    Query q(db_);
    q.Open("select ItemID, Kind, Detail from ItemIssue where SID=? order by ID", {sid});
    for (int r = 0; r < q.RecordCount(); ++r)
        out.push_back({Text(q, r, 0), Text(q, r, 1), Text(q, r, 2)});
    return out;
}

std::unordered_map<std::string, DealSplit> ReportStore::DealsAround(const std::string& sid,
                                                                    const std::string& moment) {
    // Driven by the snapshot's distinct items: a few index seeks per item on
    // BuyerList (sid, itemid, buytime) instead of a pass over every record.
    Query q(db_);
    q.Open("select d.id, "
           "(select sum(b.amount) from BuyerList b where b.sid=?1 and b.itemid=d.id "
           "and b.buytime>?2), "
           "(select sum(b.sellamount) from BuyerList b where b.sid=?1 and b.itemid=d.id "
           "and b.buytime>?2), "
           "exists(select 1 from BuyerList b where b.sid=?1 and b.itemid=d.id and b.buytime<=?2) "
           "from (select distinct ItemID as id from ItemList where sid=?1) d",
           {sid, moment});
    std::unordered_map<std::string, DealSplit> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        DealSplit split;
        split.unitsAfter = Integer(q, r, 1);
        split.amountAfter = Float(q, r, 2);
        split.recordAtOrBefore = Integer(q, r, 3) != 0;
        out.emplace(Text(q, r, 0), split);
    }
    return out;
}

std::vector<StoredShopTotals> ReportStore::ShopTotals(const std::string& seller) {
    // Sums over every row, read from the covering index (sid, ItemID, price,
    // sellcount, SellAmount); a snapshot that stored an item twice is then
    // corrected to the item's lowest-ID row. Grouping by item across all the
    // seller's snapshots at once would cost several times as much.
    Query q(db_);
    const bool runs = HasTable("RunInfo");
    std::string sql =
        "select s.SID, s.AddTime, count(i.ID), count(distinct i.ItemID), sum(i.sellcount), "
        "sum(i.SellAmount), sum(i.price)";
    sql += runs ? ", (select r.Status from RunInfo r where r.SID=s.SID) " : ", null ";
    sql +=
        "from ShopList s left join ItemList i on i.sid=s.SID where s.WWName=? "
        "group by s.ID order by s.AddTime, s.ID";
    q.Open(sql, {seller});
    std::vector<StoredShopTotals> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) {
        StoredShopTotals t;
        t.sid = Text(q, r, 0);
        t.added = Text(q, r, 1);
        const std::int64_t rows = Integer(q, r, 2);
        t.itemCount = Integer(q, r, 3);
        t.sales30dTotal = Integer(q, r, 4);
        t.salesAmountTotal = Float(q, r, 5);
        double priceSum = Float(q, r, 6);
        t.status = OptionalText(q, r, 7);
        if (rows != t.itemCount) {
            const LaterDuplicates extra = DuplicateRows(t.sid);
            t.sales30dTotal -= extra.sales30d;
            t.salesAmountTotal -= extra.salesAmount;
            priceSum -= extra.price;
        }
        if (t.itemCount > 0) t.avgPrice = priceSum / static_cast<double>(t.itemCount);
        out.push_back(std::move(t));
    }
    return out;
}

ReportStore::LaterDuplicates ReportStore::DuplicateRows(const std::string& sid) {
    Query q(db_);
    q.Open("select ItemID, sellcount, SellAmount, price from ItemList where sid=?1 and ItemID in "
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
    Query q(db_);
    const bool runs = HasTable("RunInfo");
    std::string sql = "select s.SID, s.AddTime, ";
    sql += runs ? "(select r.Status from RunInfo r where r.SID=s.SID), " : "null, ";
    sql += kItemColumns;
    sql +=
        " from ItemList i join ShopList s on s.SID=i.sid "
        "where i.ItemID=?1 and s.WWName=?2 and i.ID=(select min(j.ID) from ItemList j "
        "where j.ItemID=?1 and j.sid=i.sid) order by s.AddTime, s.ID";
    q.Open(sql, {itemId, seller});
    std::vector<ItemInSnapshot> out;
    out.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r)
        out.push_back({Text(q, r, 0), Text(q, r, 1), OptionalText(q, r, 2), ReadItem(q, r, 3)});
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
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const StoredAlert& a, const StoredAlert& b) { return a.time < b.time; });
    return out;
}

}  // namespace vekt
