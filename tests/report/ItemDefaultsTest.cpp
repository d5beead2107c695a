// The figures that a partial issue names as defaults: the one reading of
// ItemIssue.Detail that the comparison, the item list and the exports share.

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "report/ItemDefaults.h"
#include "report/ItemFields.h"
#include "store/ReportStore.h"

namespace vekt::testing {
namespace {

FigureSet Of(std::initializer_list<ItemFigure> figures) {
    FigureSet set;
    for (ItemFigure f : figures) set.Add(f);
    return set;
}

TEST(ItemDefaults, DetailNamesFiguresByReportNameOrColumn) {
    using F = ItemFigure;
    const struct Case {
        const char* detail;
        FigureSet figures;
    } cases[] = {
        // As the item reader writes it.
        {"defaults: sales_30d, views, shares, favourites, reviews; cut: review_pages (failed)",
         Of({F::Sales30d, F::SalesAmount, F::Views, F::Shares, F::Favourites, F::Reviews})},
        {"defaults: deal_records; cut: deal_record_pages (blocked)", Of({F::DealRecords})},
        {"price,allow_quantity", Of({F::Price, F::Stock})},
        {"PV;FavCount shareCount", Of({F::Views, F::Favourites, F::Shares})},
        {"sellcount", Of({F::Sales30d, F::SalesAmount})},
        {"sellamount", Of({F::SalesAmount})},
        // Pages that were cut name no figure.
        {"cut: deal_record_pages (failed); review_pages (stopped)", {}},
        {"deal records cut", {}},
        {"", {}},
        {"浏览量,收藏", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultFields(c.detail), c.figures) << c.detail;
}

// The reports' item fields in their fixed order, and a partial issue's
// Detail names each figure by its field name or by its ItemList column.
TEST(ItemDefaults, EveryItemFieldIsNamedOnceForTheReportsAndTheDetails) {
    std::vector<std::string> names;
    for (const ItemField& f : ItemFields()) {
        names.emplace_back(f.name);
        if (!f.figure) {
            EXPECT_TRUE(DefaultFields(f.name).Empty()) << f.name;
            continue;
        }
        for (const char* name : {f.name, f.column}) {
            const FigureSet figures = DefaultFields(std::string("defaults: ") + name);
            EXPECT_TRUE(figures.Has(*f.figure)) << name;
        }
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"item_id", "title", "price", "sales_30d", "sales_amount",
                                        "stock", "reviews", "views", "shares", "favourites",
                                        "deal_records", "last_sale", "last_review", "read_time"}));
    TItem item;
    item.ItemID = "A";
    item.SellCount = 3;
    item.LastSell = "2026-12-15";
    FigureSet sales;
    sales.Add(ItemFigure::Sales30d);
    const std::vector<ReportCell> cells = ItemCells(item, sales);
    EXPECT_EQ(cells[0], ReportCell{std::string("A")});
    EXPECT_EQ(cells[3], ReportCell{});  // not read: null, not the stored 3
    EXPECT_EQ(cells[11], ReportCell{std::string("2026-12-15")});
}

TEST(ItemDefaults, OnlyPartialIssuesOfTheSnapshotCount) {
    ReportDb f;
    f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
    f.AddIssue("S1", "A", "partial", "defaults: views");
    f.AddIssue("S1", "A", "partial", "defaults: reviews");
    f.AddIssue("S1", "B", "failed", "item page: views");
    f.AddIssue("S1", "C", "partial", "cut: review_pages (failed)");
    f.AddIssue("S2", "D", "partial", "defaults: views");
    ReportStore store(f.Db());
    const ItemDefaults defaults = SnapshotDefaults(store, "S1");
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults.at("A"), Of({ItemFigure::Views, ItemFigure::Reviews}));
    EXPECT_EQ(NotReadText(ItemFigure::Views), "未读到：浏览量服务失败");
}

}  // namespace
}  // namespace vekt::testing
