// The comparison list's model: texts, colours, sorting, the filter, the
// footer and the summary line, over a comparison worked out by the engine.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <map>

#include "../common/MainWindowFixture.h"
#include "report/SnapshotDiff.h"
#include "views/DiffModel.h"

namespace vekt::testing {
namespace {

TItem Item(const std::string& id, const std::string& title, double price, std::int64_t stock,
           std::int64_t records = 0) {
    TItem item;
    static std::int64_t rowId = 0;
    item.ID = ++rowId;
    item.ItemID = id;
    item.Title = title;
    item.Price = price;
    item.AllowQuantity = stock;
    item.SellCount = 10;
    item.BuyerCount = records;
    item.UpdateTime = "2024-05-04 10:00:00.000";
    return item;
}

// Seven items: A same (stock down), B dearer with a cut deal-record list,
// C cheaper, D new, E taken down, F unread on the older side, G renamed.
SnapshotDiff SampleDiff() {
    DiffSide older, newer;
    older.snapshot.sid = "old";
    older.snapshot.added = "2024-05-01 10:00:00.000";
    newer.snapshot.sid = "new";
    newer.snapshot.added = "2024-05-04 10:00:00.000";
    newer.snapshot.run = StoredRun{RunStatus::Complete, 0, 0, 0, 0, 0, 10};
    older.items = {Item("A", "甲", 10, 10), Item("B", "乙", 20, 9), Item("C", "丙", 30, 12),
                   Item("E", "戊", 50, 4),  Item("F", "己", 60, 1), Item("G", "旧名", 5, 2)};
    older.issues = {{"F", IssueKind::Failed, ""}};
    newer.items = {Item("A", "甲", 10, 8),   Item("B", "乙", 25, 9, 10), Item("C", "丙", 27, 10),
                   Item("D", "丁", 15, 100), Item("F", "己", 60, 1),     Item("G", "新名", 5, 2)};
    std::unordered_map<std::string, DealSplit> deals;
    deals["A"] = {3, 30.0, true};
    deals["B"] = {2, 50.0, false};
    return CompareSnapshots(older, newer, deals);
}

QString Text(const DiffModel& m, int row, int column) {
    return m.data(m.index(row, column)).toString();
}
QColor Colour(const DiffModel& m, int row, int column) {
    return m.data(m.index(row, column), Qt::ForegroundRole).value<QColor>();
}
QStringList Column(const DiffModel& m, int column) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << Text(m, r, column);
    return out;
}
class DiffModelTest : public ::testing::Test {
protected:
    DiffModel model_;
    QAbstractItemModelTester tester_{&model_,
                                     QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DiffModelTest, RowsShowTheNewerValuesAndTheChange) {
    model_.SetDiff(SampleDiff());
    ASSERT_EQ(model_.columnCount(), 20);
    EXPECT_EQ(model_.headerData(cxTitle, Qt::Horizontal).toString(), QStringLiteral("宝贝名称"));
    EXPECT_EQ(model_.headerData(dcBetween, Qt::Horizontal).toString(),
              QStringLiteral("两次间成交"));
    // Newer stored order, then the taken-down item.
    EXPECT_EQ(Column(model_, cxTitle), (QStringList{"甲", "乙", "丙", "丁", "己", "新名", "戊"}));
    EXPECT_EQ(Column(model_, dcChange),
              (QStringList{"", "调价", "调价", "新上架", "未读到", "改名", "已下架"}));
    EXPECT_EQ(Column(model_, cxPrice).at(1), QStringLiteral("￥25.00"));
    EXPECT_EQ(Text(model_, 1, dcPriceOld), QStringLiteral("￥20.00"));
    EXPECT_EQ(Text(model_, 1, dcPriceDelta), QStringLiteral("+5.00 (+25.00%)"));
    EXPECT_EQ(Text(model_, 2, dcPriceDelta), QStringLiteral("-3.00 (-10.00%)"));
    EXPECT_EQ(Text(model_, 0, dcStockDelta), QStringLiteral("-2"));
    EXPECT_EQ(Text(model_, 0, dcBetween), QStringLiteral("3"));
    EXPECT_EQ(Text(model_, 1, dcBetween), QStringLiteral("≥2"));  // the record list was cut
    // New, unread and removed rows carry no deltas; the removed one shows its older values.
    for (int row : {3, 4, 6}) EXPECT_EQ(Text(model_, row, dcPriceDelta), QString()) << row;
    EXPECT_EQ(Text(model_, 6, cxPrice), QStringLiteral("￥50.00"));
    EXPECT_EQ(Text(model_, 6, cxDataTime), QStringLiteral("2024-05-04 10:00:00"));
    EXPECT_TRUE(model_.data(model_.index(5, cxTitle), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("原名称：旧名")));
}

TEST_F(DiffModelTest, RedForUpGreenForDownGreyForTakenDown) {
    model_.SetDiff(SampleDiff());
    EXPECT_EQ(Colour(model_, 1, cxPrice), diffcolors::kUp);
    EXPECT_EQ(Colour(model_, 1, dcPriceDelta), diffcolors::kUp);
    EXPECT_EQ(Colour(model_, 1, dcChange), diffcolors::kUp);
    EXPECT_EQ(Colour(model_, 2, cxPrice), diffcolors::kDown);
    EXPECT_EQ(Colour(model_, 2, dcChange), diffcolors::kDown);
    EXPECT_EQ(Colour(model_, 0, dcStockDelta), diffcolors::kDown);
    EXPECT_FALSE(model_.data(model_.index(0, cxPrice), Qt::ForegroundRole).isValid());
    for (int column : {int{cxTitle}, int{cxPrice}, int{dcPriceOld}})
        EXPECT_EQ(Colour(model_, 6, column), diffcolors::kOld) << column;
}

TEST_F(DiffModelTest, EveryColumnSortsNumbersAsNumbersEmptyCellsLast) {
    model_.SetDiff(SampleDiff());
    model_.sort(cxallow_quantity, Qt::AscendingOrder);
    EXPECT_EQ(Column(model_, cxallow_quantity),
              (QStringList{"1", "2", "4", "8", "9", "10", "100"}));
    model_.sort(cxallow_quantity, Qt::DescendingOrder);
    EXPECT_EQ(Column(model_, cxallow_quantity).first(), QStringLiteral("100"));
    // The running number stays with its row.
    EXPECT_EQ(Text(model_, 0, cxIndex), QStringLiteral("4"));
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        model_.sort(dcPriceDelta, order);
        const QStringList deltas = Column(model_, dcPriceDelta);
        EXPECT_EQ(deltas.mid(4), (QStringList{"", "", ""})) << order;
        EXPECT_EQ(deltas.first(), order == Qt::AscendingOrder ? QStringLiteral("-3.00 (-10.00%)")
                                                              : QStringLiteral("+5.00 (+25.00%)"));
    }
    model_.sort(dcChange, Qt::AscendingOrder);
    EXPECT_EQ(Column(model_, dcChange).first(), QString());
    for (int column = 0; column < DiffColumnCount; ++column) {
        model_.sort(column, Qt::DescendingOrder);
        EXPECT_EQ(model_.rowCount(), 7) << column;
    }
}

TEST_F(DiffModelTest, FilterChoosesRowsAndTheFooterTotalsThem) {
    model_.SetDiff(SampleDiff());
    EXPECT_EQ(model_.FooterText(cxIndex), QStringLiteral("总计："));
    EXPECT_EQ(model_.FooterText(cxTitle), QStringLiteral("7"));
    EXPECT_EQ(model_.FooterText(cxPrice), QStringLiteral("￥192.00"));  // shown values, old for E
    EXPECT_EQ(model_.FooterText(dcPriceDelta), QStringLiteral("+2.00"));
    EXPECT_EQ(model_.FooterText(dcStockDelta), QStringLiteral("-4"));
    EXPECT_EQ(model_.FooterText(dcBetween), QStringLiteral("≥5"));
    const std::map<DiffFilter, QStringList> cases = {
        {DiffFilter::All, {"甲", "乙", "丙", "丁", "己", "新名", "戊"}},
        {DiffFilter::New, {"丁"}},
        {DiffFilter::Removed, {"戊"}},
        {DiffFilter::PriceChanged, {"乙", "丙"}},
        {DiffFilter::PriceUp, {"乙"}},
        {DiffFilter::PriceDown, {"丙"}},
        {DiffFilter::SoldOut, {}},
        {DiffFilter::Unread, {"己"}},
    };
    for (const auto& [filter, titles] : cases) {
        model_.SetFilter(filter);
        EXPECT_EQ(Column(model_, cxTitle), titles) << static_cast<int>(filter);
        EXPECT_EQ(model_.FooterText(cxTitle), QString::number(titles.size()));
    }
    model_.SetFilter(DiffFilter::PriceChanged);
    EXPECT_EQ(model_.FooterText(dcPriceOld), QStringLiteral("￥50.00"));
    EXPECT_EQ(model_.FooterText(dcBetween), QStringLiteral("≥2"));
    model_.SetFilter(DiffFilter::New);
    EXPECT_EQ(model_.FooterText(dcBetween), QStringLiteral("0"));
    EXPECT_EQ(model_.ShownDiff().rows.size(), 1u);
}

// Sold out: an item both snapshots hold whose stock went to 0. A new item
// without stock, one taken down and one not read are not.
TEST_F(DiffModelTest, SoldOutIsStockThatWentToZero) {
    DiffSide older, newer;
    older.snapshot.sid = "old";
    older.snapshot.added = "2024-05-01 10:00:00.000";
    newer.snapshot.sid = "new";
    newer.snapshot.added = "2024-05-04 10:00:00.000";
    newer.snapshot.run = StoredRun{RunStatus::Complete, 0, 0, 0, 0, 0, 10};
    older.items = {Item("H", "庚", 8, 3), Item("I", "辛", 8, 0), Item("J", "壬", 9, 5),
                   Item("K", "癸", 7, 4)};
    newer.items = {Item("H", "庚", 9, 0), Item("I", "辛", 8, 0), Item("L", "子", 6, 0),
                   Item("K", "癸", 7, 0)};
    newer.issues = {{"K", IssueKind::Failed, ""}};
    model_.SetDiff(CompareSnapshots(older, newer, {}));
    model_.SetFilter(DiffFilter::SoldOut);
    EXPECT_EQ(Column(model_, cxTitle), QStringList{"庚"});
    model_.SetFilter(DiffFilter::PriceUp);
    EXPECT_EQ(Column(model_, cxTitle), QStringList{"庚"});
}

TEST_F(DiffModelTest, SummaryLine) {
    const SnapshotDiff diff = SampleDiff();
    EXPECT_EQ(DiffModel::SummaryText(diff.summary),
              QStringLiteral(
                  "新上架 1，已下架 1，调价 2（涨 1 / 降 1），两次间成交 ≥ 5 件 ¥80.00，未读到 1"));
    DiffSummary big;
    big.newItems = 3;
    big.unitsBetween = 41200;
    big.amountBetween = 38216;
    EXPECT_EQ(DiffModel::SummaryText(big),
              QStringLiteral("新上架 3，已下架 0，调价 0（涨 0 / 降 0），两次间成交 41,200 件 "
                             "¥38,216.00，未读到 0"));
}

// A and C are read in part: A's newer sales and views, C's older price.
SnapshotDiff PartialDiff() {
    DiffSide older, newer;
    older.snapshot.sid = "old";
    newer.snapshot.sid = "new";
    newer.snapshot.run = StoredRun{RunStatus::Complete, 0, 0, 0, 0, 0, 10};
    older.items = {Item("A", "甲", 10, 10), Item("B", "乙", 20, 9), Item("C", "丙", 30, 12)};
    newer.items = {Item("A", "甲", 10, 8), Item("B", "乙", 25, 9), Item("C", "丙", 27, 10)};
    newer.items[0].PV = 40;
    newer.items[1].PV = 7;
    newer.issues = {{"A", IssueKind::Partial, "defaults: sales_30d, views, shares, favourites"}};
    older.issues = {{"C", IssueKind::Partial, "price"}};
    return CompareSnapshots(older, newer, {});
}

TEST_F(DiffModelTest, FiguresNotReadShowADashWithTheReasonAndStayOutOfTheTotals) {
    model_.SetDiff(PartialDiff());
    ASSERT_EQ(Column(model_, cxTitle), (QStringList{"甲", "乙", "丙"}));
    for (int column : {int{cxSellCount}, int{cxSellAmount}, int{cxpv}, int{dcSalesDelta}})
        EXPECT_EQ(Text(model_, 0, column), QStringLiteral("—")) << column;
    EXPECT_EQ(Text(model_, 0, cxPrice), QStringLiteral("￥10.00"));
    EXPECT_EQ(Text(model_, 0, dcStockDelta), QStringLiteral("-2"));
    EXPECT_EQ(model_.data(model_.index(0, cxpv), Qt::ToolTipRole).toString(),
              QStringLiteral("未读到：浏览量服务失败（新数据）"));
    // The older price of C was not read: no older price, no price change.
    EXPECT_EQ(Text(model_, 2, dcPriceOld), QStringLiteral("—"));
    EXPECT_EQ(Text(model_, 2, dcPriceDelta), QStringLiteral("—"));
    EXPECT_TRUE(model_.data(model_.index(2, dcPriceDelta), Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("（旧数据）")));
    EXPECT_EQ(Text(model_, 2, cxPrice), QStringLiteral("￥27.00"));
    EXPECT_EQ(Colour(model_, 0, cxpv), QColor(0x90, 0x90, 0x90));

    EXPECT_EQ(model_.FooterText(cxTitle), QStringLiteral("3（2个未读到）"));
    EXPECT_EQ(model_.FooterText(cxSellCount), QStringLiteral("20"));  // B and C only
    EXPECT_EQ(model_.FooterText(cxpv), QStringLiteral("7"));
    EXPECT_EQ(model_.FooterText(dcPriceOld), QStringLiteral("￥30.00"));
    EXPECT_EQ(model_.FooterText(dcPriceDelta), QStringLiteral("+5.00"));
    EXPECT_EQ(model_.FooterToolTip(cxpv), QStringLiteral("合计不含1个未读到浏览的宝贝"));
    EXPECT_EQ(model_.FooterToolTip(cxPrice), QString());

    // Sorting puts the dash with the empty cells, last either way.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        model_.sort(cxpv, order);
        EXPECT_EQ(Text(model_, 2, cxTitle), QStringLiteral("甲")) << order;
    }
    // Filtered to the rows that hold no such figure, nothing is left out.
    model_.SetFilter(DiffFilter::New);
    EXPECT_EQ(model_.FooterText(cxTitle), QStringLiteral("0"));
}

TEST_F(DiffModelTest, EmptyAndClearedListsTotalNothing) {
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.FooterText(cxTitle), QStringLiteral("0"));
    EXPECT_EQ(model_.FooterText(cxPrice), QStringLiteral("￥0.00"));
    model_.SetDiff(SampleDiff());
    model_.Clear();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_FALSE(model_.HasDiff());
}

}  // namespace
}  // namespace vekt::testing
