#pragma once

// Rows of two snapshots of one shop for the comparison and trend tests,
// written with the store's insert cursor.

#include <string>

#include "store/Database.h"
#include "store/Query.h"

namespace vekt::testing {

struct ItemFigures {
    std::string itemId, title;
    double price = 0;
    std::int64_t sales = 0, stock = 0, reviews = 0;
    double amount = 0;
    std::int64_t views = 0, shares = 0, favourites = 0, records = 0;
    std::string readTime = "2024-05-01 10:00:00.000";
};

inline void AddItem(Database& db, const std::string& sid, const ItemFigures& f) {
    Query q(db);
    q.OpenInsertCursor("ItemList");
    q.Append();
    q.Set("sid", Value{sid});
    q.Set("ItemID", Value{f.itemId});
    q.Set("title", Value{f.title});
    q.Set("price", Value{f.price});
    q.Set("sellcount", Value{f.sales});
    q.Set("SellAmount", Value{f.amount});
    q.Set("allow_quantity", Value{f.stock});
    q.Set("Commentcount", Value{f.reviews});
    q.Set("pv", Value{f.views});
    q.Set("shareCount", Value{f.shares});
    q.Set("FavCount", Value{f.favourites});
    q.Set("BuyerCount", Value{f.records});
    q.Set("UpdateTime", Value{f.readTime});
    q.Set("lastSell", Value{std::string("1899-12-30 00:00:00.000")});
    q.Set("lastComment", Value{std::string("1899-12-30 00:00:00.000")});
    q.Post();
}

inline void AddDeal(Database& db, const std::string& sid, const std::string& itemId,
                    std::int64_t units, double amount, const std::string& buyTime) {
    Query q(db);
    q.OpenInsertCursor("BuyerList");
    q.Append();
    q.Set("sid", Value{sid});
    q.Set("itemid", Value{itemId});
    q.Set("Buyer", Value{std::string("b***r")});
    q.Set("amount", Value{units});
    q.Set("sellamount", Value{amount});
    q.Set("price", Value{units ? amount / static_cast<double>(units) : 0.0});
    q.Set("buytime", Value{buyTime});
    q.Post();
}

inline void AddRun(Database& db, const std::string& sid, const std::string& status,
                   std::int64_t maxBuyers = 0) {
    Query q(db);
    q.OpenInsertCursor("RunInfo");
    q.Append();
    q.Set("SID", Value{sid});
    q.Set("Status", Value{status});
    q.Set("MaxBuyers", Value{maxBuyers});
    q.Post();
}

inline void AddIssue(Database& db, const std::string& sid, const std::string& itemId,
                     const std::string& kind, const std::string& detail = {}) {
    Query q(db);
    q.OpenInsertCursor("ItemIssue");
    q.Append();
    q.Set("SID", Value{sid});
    q.Set("ItemID", Value{itemId});
    q.Set("Kind", Value{kind});
    q.Set("Detail", Value{detail});
    q.Post();
}

}  // namespace vekt::testing
