#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTest>

#include "itemlist/ItemFixture.h"
#include "store/SnapshotStore.h"
#include "views/DetailModels.h"
#include "views/ItemListModel.h"

namespace vekt {
namespace {

TItem Item(const char* id, const char* title, double price, int sell, int qty = 0, int comments = 0,
           int pv = 0) {
    TItem it;
    it.Sid = "20240515103000000";
    it.ItemID = id;
    it.Title = title;
    it.Price = price;
    it.SellCount = sell;
    it.SellAmount = price * sell;
    it.AllowQuantity = qty;
    it.CommentCount = comments;
    it.PV = pv;
    it.ShareCount = 1;
    it.FavCount = 2;
    it.UpdateTime = FormatDbDateTime(testing::At(2024, 5, 15, 10, 30));
    return it;
}

QStringList FooterTexts(const ItemListModel& m) {
    QStringList texts;
    for (int c = 0; c < ItemColumnCount; ++c) texts << m.FooterText(c);
    return texts;
}

TEST(ItemListModel, PassesTheModelTesterThroughFillSortAndTicks) {
    ItemListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Fill({Item("1", "b", 1, 1), Item("2", "a", 2, 2), Item("3", "c", 3, 3)});
    model.sort(cxPrice, Qt::DescendingOrder);
    model.SetCheckMarks(CheckMode::CheckInvert);
    model.SwitchFooterMode();
    model.Clear();
    model.Fill({Item("4", "d", 4, 4)});
}

TEST(ItemListModel, RowsShowByTitleWhileRunningNumbersFollowQueryOrder) {
    ItemListModel model;
    model.Fill({Item("1", "橙子", 1, 1), Item("2", "Apple", 2, 2), Item("3", "banana", 3, 3),
                Item("4", "Apple", 4, 4)});
    QStringList titles, numbers;
    for (int row = 0; row < model.rowCount(); ++row) {
        titles << model.index(row, cxTitle).data().toString();
        numbers << model.index(row, cxIndex).data().toString();
    }
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"Apple", "Apple", "banana"}));
    // Equal titles keep their query order; the running numbers travel with their rows.
    EXPECT_EQ(numbers.mid(0, 3), (QStringList{"2", "4", "3"}));
    EXPECT_EQ(model.ItemAt(0).Title, "橙子");
    EXPECT_EQ(model.NodeAtRow(0), 1);
    EXPECT_EQ(model.RowOfNode(1), 0);
}

TEST(ItemListModel, FooterFormatsInTotalsAveragesAndBack) {
    ItemListModel model;
    // Stock, reviews and page views add up to zero: the "#" columns show nothing at first.
    model.Fill({Item("1", "a", 10.5, 3), Item("2", "b", 2.25, 4)});
    EXPECT_EQ(FooterTexts(model), (QStringList{"", "总计：", "2", "￥12.75", "7", "￥40.50", "", "",
                                               "", "2", "4", ""}));
    EXPECT_EQ(model.FooterValue(cxIndex), 2.0);
    EXPECT_EQ(model.FooterValue(cxallow_quantity), 0.0);
    EXPECT_FALSE(model.FooterValue(cxCheck));
    EXPECT_FALSE(model.FooterValue(cxDataTime));

    model.SwitchFooterMode();
    EXPECT_EQ(model.Mode(), FooterMode::Averages);
    EXPECT_EQ(FooterTexts(model), (QStringList{"", "平均：", "2", "￥6.38", "3.50", "￥20.25",
                                               "0.00", "0.00", "0.00", "1.00", "2.00", ""}));
    EXPECT_DOUBLE_EQ(*model.FooterValue(cxPrice), 6.375);

    model.SwitchFooterMode();
    EXPECT_EQ(model.Mode(), FooterMode::Totals);
    // After the way back, zero sums show "0", and stay so across fills.
    EXPECT_EQ(FooterTexts(model), (QStringList{"", "总计：", "2", "￥12.75", "7", "￥40.50", "0",
                                               "0", "0", "2", "4", ""}));
    model.Fill({Item("1", "a", 1, 1)});
    EXPECT_EQ(model.FooterText(cxpv), "0");
}

TEST(ItemListModel, FootersOfAnEmptyList) {
    ItemListModel model;
    model.Fill({});
    EXPECT_EQ(FooterTexts(model),
              (QStringList{"", "总计：", "0", "￥0.00", "0", "￥0.00", "", "", "", "0", "0", ""}));
    model.SwitchFooterMode();
    EXPECT_EQ(FooterTexts(model),
              (QStringList{"", "平均：", "0", "", "", "", "", "", "", "", "", ""}));
    EXPECT_FALSE(model.FooterValue(cxPrice));
    EXPECT_EQ(model.FooterValue(cxTitle), 0.0);
}

ItemDefaults Defaults(const char* itemId, const std::string& detail) {
    return {{itemId, DefaultFields(detail)}};
}

TEST(ItemListModel, FiguresNotReadShowADashAndStayOutOfTheFooter) {
    ItemListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // "b" could not read its sales (so neither its amount) nor its page views.
    model.Fill({Item("1", "a", 10, 3, 0, 0, 5), Item("2", "b", 2, 4, 0, 0, 0),
                Item("3", "c", 4, 5, 0, 0, 7)},
               Defaults("2", "defaults: sales_30d, views; cut: review_pages (failed)"));
    const int b = model.RowOfNode(1);
    for (int column : {int{cxSellCount}, int{cxSellAmount}, int{cxpv}}) {
        const QModelIndex cell = model.index(b, column);
        EXPECT_EQ(cell.data().toString(), QStringLiteral("—")) << column;
        EXPECT_FALSE(model.IsRead(1, column)) << column;
    }
    EXPECT_EQ(model.index(b, cxpv).data(Qt::ToolTipRole).toString(),
              QStringLiteral("未读到：浏览量服务失败"));
    EXPECT_TRUE(model.index(b, cxSellCount)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .startsWith(QStringLiteral("未读到：销量服务失败")));
    EXPECT_EQ(model.index(b, cxPrice).data().toString(), QStringLiteral("￥2.00"));
    EXPECT_TRUE(model.IsRead(1, cxPrice));

    // Totals and averages of what was read; the count cell says how many are left out.
    EXPECT_EQ(FooterTexts(model), (QStringList{"", "总计：", "3（1个未读到）", "￥16.00", "8",
                                               "￥50.00", "", "", "12", "3", "6", ""}));
    EXPECT_EQ(model.FooterValue(cxTitle), 3.0);
    EXPECT_EQ(model.ItemsLeftOut(), 1);
    EXPECT_EQ(model.FooterToolTip(cxpv), QStringLiteral("合计不含1个未读到浏览的宝贝"));
    EXPECT_TRUE(model.FooterToolTip(cxTitle).startsWith(QStringLiteral("1个宝贝有未读到的数值")));
    EXPECT_EQ(model.FooterToolTip(cxPrice), QString());
    model.SwitchFooterMode();
    EXPECT_EQ(model.FooterText(cxSellCount), QStringLiteral("4.00"));  // (3 + 5) / 2
    EXPECT_EQ(model.FooterText(cxPrice), QStringLiteral("￥5.33"));    // (10 + 2 + 4) / 3
    EXPECT_EQ(model.FooterToolTip(cxpv), QStringLiteral("平均值不含1个未读到浏览的宝贝"));

    // Sorted by such a column, the dash comes last either way.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        model.sort(cxpv, order);
        EXPECT_EQ(model.NodeAtRow(2), 1) << order;
    }
    // A list whose every figure of a column was not read has no average there.
    model.Fill({Item("2", "b", 2, 4)}, Defaults("2", "views"));
    EXPECT_EQ(model.FooterText(cxpv), QString());
    EXPECT_FALSE(model.FooterValue(cxpv));
    model.Fill({Item("2", "b", 2, 4)});
    EXPECT_EQ(model.FooterText(cxTitle), QStringLiteral("1"));
}

TEST(ItemListModel, TicksChangeOnlyThroughSetCheckMarks) {
    ItemListModel model;
    model.Fill({Item("1", "b", 1, 1), Item("2", "a", 2, 2)});
    const QModelIndex tick = model.index(0, cxCheck);
    EXPECT_EQ(tick.data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_FALSE(model.flags(tick) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(tick) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(tick, Qt::Unchecked, Qt::CheckStateRole));

    model.SetCheckMarks(CheckMode::CheckInvert);
    EXPECT_FALSE(model.Checked(0));
    EXPECT_FALSE(model.Checked(1));
    model.SetCheckMarks(CheckMode::CheckInvert);
    EXPECT_TRUE(model.Checked(0) && model.Checked(1));
    model.SetCheckMarks(CheckMode::CheckNone);
    EXPECT_FALSE(model.Checked(0) || model.Checked(1));
    model.Fill({Item("1", "b", 1, 1)});
    EXPECT_TRUE(model.Checked(0));  // every fill ticks every row
}

TEST(DetailTableModel, PassesTheModelTesterThroughLoadAndRemove) {
    testing::ItemDb data;
    data.AddBuyer("s", "1", "amy", 10, 3, testing::At(2024, 5, 1));
    data.AddBuyer("s", "1", "bob", 5, 1, testing::At(2024, 5, 2));
    DetailTableModel model(BuyerListColumns());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Load(SnapshotStore(data.Db()).DealRecordsOfItem("s", "1"));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "bob");
    EXPECT_EQ(model.index(1, 1).data().toString(), "10.00");
    EXPECT_EQ(model.index(1, 4).data().toString(), "2024-05-01 00:00:00");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "购买时间");
    model.RemoveRowAt(0);
    EXPECT_EQ(model.index(0, 0).data().toString(), "amy");
    model.Clear();
}

}  // namespace
}  // namespace vekt
