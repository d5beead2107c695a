#pragma once

// A database for the weekly report: two sellers of the watch group 女装 and one
// of 男装, over the four weeks 11-23..12-20 of 2026.
//
// 云裳小铺 (女装):
//   week 11-23: Y1 (11-24) complete: A 10 x 10, B 5 x 4                 -> 2 items, 14, 120
//   week 11-30: Y2 (12-02) incomplete only                            -> missing
//   week 12-07: Y3 (12-08) complete, then Y4 (12-12) complete (the
//               week's last): A 10 x 12, B 5 x 4, C 20 x 1            -> 3 items, 17, 160
//   week 12-14: Y5 (12-15) complete: A 12 x 15, B 5 x 4 (stock 0),
//               D 8 x 2; its deal records thinned, no ItemSales row   -> 3 items, 21, 216
//               Y6 (12-16) blocked ("连续被拦截"), 4 of 40 not read
//   last week's changes: Y4 -> Y5: new 1 (D), removed 1 (C), price up 1 (A),
//   sold out 1 (B), 30-day sales +4, revenue +56.
// 单"次"<店>&' (女装): one complete snapshot Z1 (12-14): E 3 x 5.
// 其他店 (男装): one complete snapshot M1 (12-16).

#include "report/ReportFixture.h"
#include "store/RowReader.h"

namespace vekt::testing {

inline const std::string kQuotedSeller = "单\"次\"<店>&'";

inline void FillWeeklyDb(ReportDb& f) {
    bool hasGroups = false;
    {
        // The watch groups' column, unless the schema has it already.
        RowReader r(f.Db(),
                    "select count(*) from pragma_table_info('WatchList') "
                    "where name='GroupName'");
        hasGroups = r.Next() && r.Integer(0) > 0;
    }
    if (!hasGroups) f.Exec("alter table WatchList add column GroupName TEXT");
    const auto shop = [&](const std::string& sid, const std::string& seller,
                          const std::string& added, const std::string& status) {
        f.AddShop(sid, seller, added);
        f.AddRun(sid, status, 0);
    };
    shop("Y1", "云裳小铺", "2026-11-24 09:00:00.000", "complete");
    f.AddItem("Y1", "A", {.price = 10, .sales = 10});
    f.AddItem("Y1", "B", {.price = 5, .sales = 4});
    shop("Y2", "云裳小铺", "2026-12-02 09:00:00.000", "incomplete");
    f.AddItem("Y2", "A", {.price = 10, .sales = 99});
    shop("Y3", "云裳小铺", "2026-12-08 09:00:00.000", "complete");
    f.AddItem("Y3", "A", {.price = 10, .sales = 1});
    shop("Y4", "云裳小铺", "2026-12-12 09:00:00.000", "complete");
    f.AddItem("Y4", "A", {.price = 10, .sales = 12});
    f.AddItem("Y4", "B", {.price = 5, .sales = 4});
    f.AddItem("Y4", "C", {.price = 20, .sales = 1});
    shop("Y5", "云裳小铺", "2026-12-15 09:00:00.000", "complete");
    f.AddItem("Y5", "A", {.price = 12, .sales = 15});
    f.AddItem("Y5", "B", {.price = 5, .sales = 4, .stock = 0});
    f.AddItem("Y5", "D", {.price = 8, .sales = 2});
    f.Exec("update RunInfo set DetailsRemovedAt='2026-12-15 10:00:00.000' where SID='Y5'");
    shop("Y6", "云裳小铺", "2026-12-16 09:00:00.000", "blocked");
    f.Exec(
        "update RunInfo set Note='连续被拦截', ItemsListed=40, ItemsFailed=1, ItemsBlocked=3 "
        "where SID='Y6'");
    shop("Z1", kQuotedSeller, "2026-12-14 09:00:00.000", "complete");
    f.AddItem("Z1", "E", {.price = 3, .sales = 5});
    shop("M1", "其他店", "2026-12-16 09:00:00.000", "complete");
    f.AddItem("M1", "F");
    f.Exec(
        "insert into WatchList (ShopURL, Seller, GroupName, Enabled) values "
        "('http://y.taobao.localhost/', '云裳小铺', '女装', 1), "
        "('http://z.taobao.localhost/', ?, '女装', 1), "
        "('http://m.taobao.localhost/', '其他店', '男装', 1)",
        {kQuotedSeller});
}

}  // namespace vekt::testing
