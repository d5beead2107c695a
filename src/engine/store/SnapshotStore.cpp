// The snapshot store: snapshots (ShopList rows).
#include "store/SnapshotStore.h"

#include <charconv>
#include <mutex>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/SnapshotStoreParts.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

// The snapshots of an open "select * from ShopList ..." result, in its order.
std::vector<TShop> ShopsOf(const Query& q) {
    const int cSid = q.ColumnIndex("SID");
    const int cName = q.ColumnIndex("WWName");
    const int cOwner = q.ColumnIndex("OwnerID");
    const int cUrl = q.ColumnIndex("ShopURL");
    const int cCount = q.ColumnIndex("ItemCount");
    const int cType = q.ColumnIndex("ReadType");
    const int cTime = q.ColumnIndex("AddTime");
    if (cSid < 0 || cName < 0 || cOwner < 0 || cUrl < 0 || cCount < 0 || cType < 0 || cTime < 0)
        throw StoreError("ShopList lacks a column that the snapshot list needs");
    std::vector<TShop> shops(static_cast<std::size_t>(q.RecordCount()));
    for (int row = 0; row < q.RecordCount(); ++row) {
        TShop& shop = shops[static_cast<std::size_t>(row)];
        shop.Sid = Query::ToText(q.FieldAt(row, cSid));
        shop.WWName = Query::ToText(q.FieldAt(row, cName));
        shop.OwnerID = Query::ToText(q.FieldAt(row, cOwner));
        shop.ShopURL = Query::ToText(q.FieldAt(row, cUrl));
        shop.ItemCount = store_parts::ToInt32(Query::ToInteger(q.FieldAt(row, cCount)));
        shop.ReadType = store_parts::ToInt32(Query::ToInteger(q.FieldAt(row, cType)));
        shop.AddTime = Query::ToDateTime(q.FieldAt(row, cTime));
    }
    return shops;
}

// A stored time as Query::ToDateTime reads it: the stored text, or a number
// of days since day 0; any other text is no time.
DateTime StoredTime(const RowReader& r, int column) {
    if (r.IsNull(column)) return 0;
    const std::string_view text = r.TextView(column);
    DateTime out = 0;
    if (ParseDbDateTime(text, out)) return out;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() ? out : 0;
}

}  // namespace

std::vector<TShop> SnapshotStore::ListSnapshots() {
    // The tree lists every snapshot at every fill, and a year of them is tens
    // of thousands of rows: only the columns of a TShop, read as they come.
    RowReader r(db_,
                "select SID, WWName, OwnerID, ShopURL, ItemCount, ReadType, AddTime from ShopList "
                "order by AddTime desc, ID desc");
    std::vector<TShop> shops;
    while (r.Next()) {
        TShop& shop = shops.emplace_back();
        shop.Sid = r.Text(0);
        shop.WWName = r.Text(1);
        shop.OwnerID = r.Text(2);
        shop.ShopURL = r.Text(3);
        shop.ItemCount = store_parts::ToInt32(r.Integer(4));
        shop.ReadType = store_parts::ToInt32(r.Integer(5));
        shop.AddTime = StoredTime(r, 6);
    }
    return shops;
}

SnapshotListSignature SnapshotStore::ListSignature() {
    SnapshotListSignature signature;
    Query q(db_);
    q.Open(
        "select count(*) as Shops, coalesce(max(ID), 0) as NewestId, "
        "coalesce(sum(ItemCount), 0) as Items from ShopList");
    signature.snapshots = q.AsInteger("Shops");
    signature.newestId = q.AsInteger("NewestId");
    signature.items = q.AsInteger("Items");
    // A database from before the run records has no run states to follow.
    if (!db_.HasTable("RunInfo")) return signature;
    q.Open(
        "select count(*) as Runs, "
        "coalesce(sum(case when Status = 'running' then 1 else 0 end), 0) as Running, "
        "coalesce(max(EndedAt), '') as LastEnded from RunInfo");
    signature.runs = q.AsInteger("Runs");
    signature.running = q.AsInteger("Running");
    signature.lastEnded = q.AsText("LastEnded");
    return signature;
}

std::vector<TShop> SnapshotStore::SnapshotsOfSeller(const std::string& wwName) {
    Query q(db_);
    q.Open("select * from ShopList where WWName = ? order by ID desc", {Value{wwName}});
    return ShopsOf(q);
}

void SnapshotStore::CreateSnapshot(const TShop& shop) {
    // Before the snapshot's first row, so that its details find their month.
    db_.PrepareDetailMonth(shop.Sid);
    Query q(db_);
    q.OpenInsertCursor("ShopList");
    q.Append();
    q.Set("SID", Value(shop.Sid));
    q.Set("OwnerID", Value(shop.OwnerID));
    q.Set("ShopURL", Value(shop.ShopURL));
    q.Set("WWName", Value(shop.WWName));
    for (const char* column : {"Seller_Credit", "Buyer_Credit", "FavoriteCount"})
        q.Set(column, Value(std::int64_t{0}));
    q.Set("ItemCount", Value(std::int64_t{shop.ItemCount}));
    for (const char* column : {"Seller_Rate", "Buyer_Rate", "Grade_Item", "Grade_Service",
                               "Grade_Consignment", "ShopCreate", "City"})
        q.Set(column, Value(std::string()));
    q.SetDateTime("AddTime", shop.AddTime);
    q.Set("ReadType", Value(std::int64_t{shop.ReadType}));
    q.Post();
}

void SnapshotStore::UpdateSnapshotItemCount(const std::string& sid) {
    // Counting and writing in one statement, so the count written is the
    // count of that moment, also while other threads or workers store items.
    Query q(db_);
    q.ExecSQL(
        "update ShopList set ItemCount=(select count(ID) from ItemList where sid=?) "
        "where SID=?",
        {Value(sid), Value(sid)});
}

void SnapshotStore::DeleteSnapshot(const std::string& sid) {
    Query q(db_);
    q.ExecSQL("delete from ShopList where SID = ?", {Value{sid}});
    q.ExecSQL("delete from BuyerList where sid = ?", {Value{sid}});
    q.ExecSQL("delete from RateList where sid = ?", {Value{sid}});
    q.ExecSQL("delete from ItemList where sid = ?", {Value{sid}});
    // Then what the run recorded about the snapshot, so that no run state
    // or unread item stays behind for a snapshot that is gone. A database
    // from before these tables has nothing to delete.
    for (const char* table : {"ItemIssue", "RunInfo"})
        if (db_.HasTable(table))
            q.ExecSQL(std::string("delete from ") + table + " where SID = ?", {Value{sid}});
}

}  // namespace vekt
