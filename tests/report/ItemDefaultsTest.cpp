// The figures that a partial issue names as defaults: the one reading of
// ItemIssue.Detail that the comparison, the item list and the exports share.

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "report/ItemDefaults.h"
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
