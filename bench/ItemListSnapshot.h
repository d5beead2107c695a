#pragma once

// The snapshot bench_itemlist and bench_server show in the item list:
// 20,000 items, two of them with 300 deal records and 300 reviews each,
// and choosing and showing it as a click in the window's tree does.

#include <QApplication>
#include <QTreeView>
#include <chrono>
#include <string>

#include "app/FmMain.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/WriteTransaction.h"

namespace vekt::bench {

inline constexpr int kItems = 20000;
inline const std::string kSid = "20240515090000000";

// Writes the snapshot in one transaction; the first and the second item
// shown (by title) get the deal records and reviews.
inline void FillSnapshot(Database& db, DateTime now) {
    Query q(db);
    InWriteTransaction(db, q, [&] {
        q.OpenInsertCursor("ShopList");
        q.Append();
        q.Set("SID", Value{kSid});
        q.Set("WWName", Value{std::string("演示店主")});
        q.Set("ShopURL", Value{std::string("http://shop57301.taobao.com/")});
        q.Set("ItemCount", Value{std::int64_t{kItems}});
        q.SetDateTime("AddTime", now);
        q.Post();
        q.OpenInsertCursor("ItemList");
        for (int i = 0; i < kItems; ++i) {
            q.Append();
            q.Set("sid", Value{kSid});
            q.Set("ItemID", Value{std::to_string(3263760300LL + i * 7919)});
            q.Set("title", Value{"2024新款 女装 连衣裙 夏季 雪纺 碎花 长裙 " +
                                 std::to_string((i * 7919) % kItems)});
            q.Set("price", Value{10.0 + (i % 500)});
            q.Set("sellcount", Value{std::int64_t{i % 97}});
            q.Set("SellAmount", Value{(10.0 + (i % 500)) * (i % 97)});
            q.Set("allow_quantity", Value{std::int64_t{i % 1000}});
            q.Set("Commentcount", Value{std::int64_t{i % 300}});
            q.Set("pv", Value{std::int64_t{i * 3}});
            q.Set("shareCount", Value{std::int64_t{i % 7}});
            q.Set("FavCount", Value{std::int64_t{i % 11}});
            q.SetDateTime("UpdateTime", now);
            q.SetDateTime("lastSell", i % 3 == 0 ? 0 : now - (i % 60));
            q.SetDateTime("lastComment", now);
            q.Post();
        }
        for (int item : {0, 5}) {
            const std::string id = std::to_string(3263760300LL + item * 7919);
            q.OpenInsertCursor("BuyerList");
            for (int r = 0; r < 300; ++r) {
                q.Append();
                q.Set("sid", Value{kSid});
                q.Set("itemid", Value{id});
                q.Set("Buyer", Value{"买家" + std::to_string(r)});
                q.Set("price", Value{12.5});
                q.Set("amount", Value{std::int64_t{1 + r % 3}});
                q.Set("sku", Value{std::string("颜色分类:红色")});
                q.SetDateTime("buytime", now - r * 0.1);
                q.Post();
            }
            q.OpenInsertCursor("RateList");
            for (int r = 0; r < 300; ++r) {
                q.Append();
                q.Set("sid", Value{kSid});
                q.Set("itemid", Value{id});
                q.Set("displayUserNick", Value{"评价者" + std::to_string(r)});
                q.Set("rateContent", Value{std::string("质量很好，物流很快，下次还来。")});
                q.SetDateTime("rateDate", now - r * 0.1);
                q.Post();
            }
        }
    });
}

// Shows the window and chooses its one snapshot in the tree; false when
// the tree does not hold exactly one.
inline bool ChooseOnlySnapshot(TFmMain& window) {
    window.show();
    QApplication::processEvents();
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("tv"));
    if (!tree) return false;
    // One seller with one snapshot: its node stands for that snapshot.
    const QAbstractItemModel& model = *tree->model();
    if (model.rowCount() != 1 || model.rowCount(model.index(0, 0)) != 1) return false;
    tree->setCurrentIndex(model.index(0, 0));
    return true;
}

// What a click on the chosen snapshot does: the item list filled and shown.
inline double ShowChosenSnapshot(TFmMain& window) {
    const auto start = std::chrono::steady_clock::now();
    window.tvClick();
    QApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vekt::bench
