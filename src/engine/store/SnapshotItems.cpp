// The snapshot store: items (ItemList rows).
#include "store/Database.h"
#include "store/Query.h"
#include "store/SnapshotStore.h"
#include "store/SnapshotStoreParts.h"

namespace vekt {

std::vector<TItem> SnapshotStore::ItemsOfSnapshot(const std::string& sid,
                                                  const PeriodBounds& lastSell) {
    // Stored order (the harvest's order) by ID: without it the order would
    // depend on the index the database chooses.
    std::string sql =
        "select ID, sid, ItemID, title, price, BuyerCount, sellcount, SellAmount, Commentcount, "
        "pv, shareCount, FavCount, allow_quantity, UpdateTime, lastSell, lastComment "
        "from ItemList where sid=?";
    std::vector<Value> params{Value(sid)};
    store_parts::AddPeriodBounds(sql, params, "lastSell", lastSell);
    sql += " order by ID";
    Query q(db_);
    q.Open(sql, params);
    // The counts are read as the item list has always shown them, clamped to
    // 32 bits.
    return store_parts::RowsOf<TItem>(q, [](store_parts::RowReader& f, TItem& it) {
        it.ID = f.Integer();
        it.Sid = f.Text();
        it.ItemID = f.Text();
        it.Title = f.Text();
        it.Price = f.Float();
        it.BuyerCount = f.Int32();
        it.SellCount = f.Int32();
        it.SellAmount = f.Float();
        it.CommentCount = f.Int32();
        it.PV = f.Int32();
        it.ShareCount = f.Int32();
        it.FavCount = f.Int32();
        it.AllowQuantity = f.Int32();
        it.UpdateTime = f.Text();
        it.LastSell = f.Text();
        it.LastComment = f.Text();
    });
}

void SnapshotStore::StoreItem(const TItem& item) {
    Query q(db_);
    q.OpenInsertCursor("ItemList");
    q.Append();
    q.Set("sid", Value(item.Sid));
    q.Set("ItemID", Value(item.ItemID));
    q.Set("title", Value(item.Title));
    q.Set("price", Value(item.Price));
    q.Set("BuyerCount", Value(item.BuyerCount));
    q.Set("sellcount", Value(item.SellCount));
    q.Set("SellAmount", Value(item.SellAmount));
    q.Set("Commentcount", Value(item.CommentCount));
    q.Set("pv", Value(item.PV));
    q.Set("shareCount", Value(item.ShareCount));
    q.Set("FavCount", Value(item.FavCount));
    q.Set("allow_quantity", Value(item.AllowQuantity));
    q.Set("UpdateTime", Value(item.UpdateTime));
    q.Set("lastSell", Value(item.LastSell));
    q.Set("lastComment", Value(item.LastComment));
    q.Post();
}

void SnapshotStore::ReadEmptyItemTable() {
    Query q(db_);
    q.Open("select * from Items where 1=2");
}

}  // namespace vekt
