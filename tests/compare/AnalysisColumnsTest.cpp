// The analysis figures in the windows: the best-seller columns and the
// top-10% line of the item list, the rank and 改价后日销 columns of the
// comparison, and the price changes marked in the item's trend.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "common/MainWindowFixture.h"
#include "compare/CompareData.h"
#include "views/DailySalesChart.h"
#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "views/ItemListModel.h"
#include "views/TrendChart.h"
#include "views/TrendWindow.h"

namespace vekt::testing {
namespace {

// A role without a value comes back as an empty QString, so the tests below assert a blank cell by
// comparing with QString(). It takes the base model type because it serves the item list and the
// comparison alike.
QString Cell(const QAbstractItemModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
}

// Two snapshots of one seller nine days apart: item 1 cut from ¥10 to ¥8 and
// sold more after it, item 2 raised with one day of sales after it only, item
// 3 with its sales not read in the newer one.
class AnalysisColumnsTest : public MainWindowFixture {
protected:
    // The local Database is closed when SetUp returns, so each test opens its window on a file
    // whose rows are already written.
    void SetUp() override {
        MainWindowFixture::SetUp();
        Database db(CreateDatabase());
        AddShop(db, "20261201090000000", "abc", 2, Day(2026, 12, 1, 9));
        AddShop(db, "20261210090000000", "abc", 3, Day(2026, 12, 10, 9));
        const std::string older = "20261201090000000", newer = "20261210090000000";
        // By amount the older snapshot ranks item 2 first (300 against 100) and the newer one
        // ranks item 1 first (500 against 200). The rank column relies on this swap.
        AddItem(db, older, {.itemId = "1", .title = "甲", .price = 10, .sales = 10, .amount = 100});
        AddItem(db, older, {.itemId = "2", .title = "乙", .price = 20, .sales = 15, .amount = 300});
        AddItem(db, newer, {.itemId = "1", .title = "甲", .price = 8, .sales = 60, .amount = 500});
        AddItem(db, newer, {.itemId = "2", .title = "乙", .price = 25, .sales = 8, .amount = 200});
        AddItem(db, newer, {.itemId = "3", .title = "丙", .price = 5, .sales = 0, .amount = 0});
        // The zeros of item 3 are defaults, not readings. This issue row is what keeps the item
        // out of the ranking, instead of ranking it as sold nothing.
        AddIssue(db, newer, "3", "partial", "defaults: sales_30d, sales_amount");
        Query q(db);
        // Only the item, the day and the units vary. Each row is marked complete and belongs to
        // the newer snapshot, so the days count fully in the units per day.
        const auto sold = [&](const char* item, const char* day, int units) {
            q.ExecSQL(
                "insert into ItemSales (Seller, ItemID, Day, Units, Amount, Records, SID, "
                "Complete) values ('abc', ?, ?, ?, 0, 1, ?, 1)",
                {Value{std::string(item)}, Value{std::string(day)}, Value{std::int64_t{units}},
                 Value{newer}});
        };
        // Item 1 has three days of 2 units before the price change and two days of 4 after it,
        // which is enough for a figure. Item 2 below gets two days before and one after, which is
        // not.
        for (const char* day : {"2026-11-28", "2026-11-29", "2026-11-30"}) sold("1", day, 2);
        for (const char* day : {"2026-12-11", "2026-12-12"}) sold("1", day, 4);
        sold("2", "2026-11-30", 3);
        sold("2", "2026-11-29", 3);
        sold("2", "2026-12-11", 1);
    }
    // Works for both models because they share cxTitle as the title column. A title that is not
    // found gives -1, which makes an invalid index rather than a test failure at this point.
    int RowOfTitle(const QAbstractItemModel& m, const QString& title) {
        for (int r = 0; r < m.rowCount(); ++r)
            if (Cell(m, r, cxTitle) == title) return r;
        return -1;
    }
};

TEST_F(AnalysisColumnsTest, ItemListShowsSharesClassesAndTheTop10Line) {
    OpenWindow();
    ClickNode(0);  // the newer snapshot
    ItemListModel& m = *window_->ItemView()->Model();
    ASSERT_EQ(m.columnCount(), ItemListColumnCount);
    EXPECT_EQ(m.headerData(cxShare, Qt::Horizontal).toString(), QStringLiteral("占比"));
    EXPECT_EQ(m.headerData(cxSalesClass, Qt::Horizontal).toString(), QStringLiteral("分类"));
    const int a = RowOfTitle(m, "甲"), b = RowOfTitle(m, "乙"), c = RowOfTitle(m, "丙");
    // Item 1 has 500 of the 700 that the ranked items sold: 71.43%. Item 2 adds the other 28.57%,
    // so its cumulative share is 100.00% and it falls into the next class.
    EXPECT_EQ(Cell(m, a, cxShare), "71.43%");
    EXPECT_EQ(Cell(m, a, cxCumulativeShare), "71.43%");
    EXPECT_EQ(Cell(m, a, cxSalesClass), "A");
    EXPECT_EQ(Cell(m, b, cxCumulativeShare), "100.00%");
    EXPECT_EQ(Cell(m, b, cxSalesClass), "B");
    // Sales not read: not ranked, marked as the list marks figures not read.
    EXPECT_EQ(Cell(m, c, cxShare), QStringLiteral("—"));
    EXPECT_EQ(Cell(m, c, cxShare, Qt::ToolTipRole),
              QStringLiteral("销量或销售额未读到，不参与排名"));
    // A tenth of two ranked items is less than one item, yet the line shows the whole share of the
    // first: at least one item is counted.
    EXPECT_EQ(window_->ItemView()->Top10Line()->text(), QStringLiteral("前10%宝贝占销售额 71.4%"));
    m.sort(cxShare, Qt::AscendingOrder);
    EXPECT_EQ(Cell(m, 0, cxTitle), QStringLiteral("乙"));
    EXPECT_EQ(Cell(m, 2, cxTitle), QStringLiteral("丙"));  // not ranked: last either way
    m.sort(cxShare, Qt::DescendingOrder);
    EXPECT_EQ(Cell(m, 2, cxTitle), QStringLiteral("丙"));
}

// The row has a rank but no sales figures, so there is no total to divide by. The cell then shows
// a plain hyphen, unlike the long dash of an item whose sales were not read.
TEST(Top10Line, DashWhenTheShopSoldNothing) {
    ItemListModel m;
    BestSellerList list;
    BestSellerRow row;
    row.rank = 1;
    row.itemId = "1";
    list.rows.push_back(row);
    TItem item;
    item.ItemID = "1";
    m.Fill({item}, {}, &list);
    EXPECT_EQ(m.Top10Text(), QStringLiteral("前10%宝贝占销售额 -"));
    EXPECT_EQ(m.Top10ToolTip(), QStringLiteral("全店30天销售额为0，无法计算"));
    EXPECT_EQ(Cell(m, 0, cxShare), "-");
}

TEST_F(AnalysisColumnsTest, ComparisonShowsRankChangesAndUnitsPerDayAroundThePriceChange) {
    OpenWindow();
    // Stands in for the modal loop, so the click below returns without a user. The picture has to
    // be taken before hide(), and only when the environment variable names a folder.
    window_->SetModalRunner([](QDialog* dialog) {
        dialog->show();
        QApplication::processEvents();
        if (const char* dir = std::getenv("VEKT_SCREENSHOT_DIR"))
            dialog->grab().save(QString::fromLocal8Bit(dir) + "/analysis-columns.png");
        dialog->hide();
    });
    ClickNode(0);
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    TFmShopParse* parse = window_->ShopParseWindow();
    // No older snapshot is picked first: the seller has just one other, and that is the one
    // compared.
    parse->StartCompare();
    DiffModel& m = *parse->Model();
    ASSERT_EQ(m.columnCount(), DiffColumnCount);
    EXPECT_EQ(m.headerData(dcPriceEffect, Qt::Horizontal).toString(), QStringLiteral("改价后日销"));
    const int a = RowOfTitle(m, "甲"), b = RowOfTitle(m, "乙"), c = RowOfTitle(m, "丙");
    EXPECT_EQ(Cell(m, a, dcRank), QStringLiteral("2 → 1 ↑1"));
    // The rank number falls from 2 to 1, but that is a rise, so the cell takes the colour for up.
    EXPECT_EQ(m.data(m.index(a, dcRank), Qt::ForegroundRole).value<QColor>(), diffcolors::kUp);
    EXPECT_EQ(Cell(m, b, dcRank), QStringLiteral("1 → 2 ↓1"));
    EXPECT_EQ(Cell(m, c, dcRank), QString());  // new, and not ranked
    // Before: (2+2+2)/3 = 2.00. After: (4+4)/2 = 4.00, which is twice as much, hence +100.00%.
    EXPECT_EQ(Cell(m, a, dcPriceEffect), QStringLiteral("2.00 → 4.00/天 (+100.00%)"));
    EXPECT_TRUE(Cell(m, a, dcPriceEffect, Qt::ToolTipRole)
                    .startsWith(QStringLiteral("改价 ￥10.00 → ￥8.00")));
    EXPECT_EQ(Cell(m, b, dcPriceEffect), QStringLiteral("数据不足"));
    EXPECT_TRUE(Cell(m, b, dcPriceEffect, Qt::ToolTipRole)
                    .contains(QStringLiteral("改价前 2 天、改价后 1 天")));
    // Item 3 is new, so it has no old price and no price change to measure. The cell stays blank
    // instead of saying there is too little data.
    EXPECT_EQ(Cell(m, c, dcPriceEffect), QString());
    // Sorted by the change of units per day: too little data sorts last.
    m.sort(dcPriceEffect, Qt::DescendingOrder);
    EXPECT_EQ(Cell(m, 0, cxTitle), QStringLiteral("甲"));
    // The totals leave the new columns alone.
    EXPECT_EQ(m.FooterText(dcRank), QString());
}

TEST_F(AnalysisColumnsTest, ItemTrendMarksEachPriceChange) {
    // The comma operator runs OpenWindow() first, so start_.db is read only once the window has
    // been opened.
    Database& db = *(OpenWindow(), start_.db);
    TrendWindow trend(db);
    trend.ShowItem("abc", "1", QStringLiteral("甲"));
    // Asserted, not expected, because the next line takes element 0. The mark stands at the newer
    // snapshot, the first one that shows the price of 8.
    ASSERT_EQ(trend.Chart(0)->TimeMarks().size(), 1u);
    const TimeMark& mark = trend.Chart(0)->TimeMarks()[0];
    EXPECT_EQ(mark.label, QStringLiteral("￥10.00→￥8.00"));
    EXPECT_EQ(mark.when.date(), QDate(2026, 12, 10));
    ASSERT_NE(trend.DailyChart(), nullptr);
    EXPECT_EQ(trend.DailyChart()->TimeMarks().size(), 1u);
    EXPECT_TRUE(trend.InfoText().contains(QStringLiteral("改价 1 次")));
    // The same window is used again for an item seen in one snapshot only, so the mark of item 1
    // must be gone from the chart.
    trend.ShowItem("abc", "3", QStringLiteral("丙"));
    EXPECT_TRUE(trend.Chart(0)->TimeMarks().empty());
}

}  // namespace
}  // namespace vekt::testing
