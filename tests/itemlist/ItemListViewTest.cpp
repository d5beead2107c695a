#include <gtest/gtest.h>

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include "itemlist/ItemFixture.h"
#include "views/CutTextDelegate.h"
#include "views/DetailGrid.h"
#include "views/DetailModels.h"
#include "views/ListFooter.h"

namespace vekt {
namespace {

using testing::At;
using testing::ItemRow;

const std::string kSid = "20240515090000000";

class ItemListViewTest : public testing::ViewFixture {
protected:
    // Four items in query order; "melon" never sold, "apple" sold on 2012-06-26.
    TShop Fill() {
        TShop shop = data_.AddShop(kSid, "卖家A", At(2024, 5, 15, 9, 0, 5));
        data_.AddItem(kSid,
                      {"101", "pear", 10, 3, 0, 0, 0, 1, 2, At(2024, 5, 14, 8), At(2024, 5, 15)});
        data_.AddItem(
            kSid, {"102", "apple", 2.5, 4, 0, 0, 0, 0, 0, At(2012, 6, 26, 13), At(2024, 5, 15)});
        data_.AddItem(kSid, {"103", "melon", 7, 0, 5, 1, 9, 0, 0, 0, At(2024, 5, 15)});
        data_.AddItem(kSid,
                      {"104", "fig", 1, 1, 0, 0, 0, 0, 0, At(2024, 4, 20, 12), At(2024, 5, 15)});
        data_.AddItem("20240101000000000",
                      {"999", "other shop", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), 0});
        return shop;
    }
};

TEST_F(ItemListViewTest, ShowingASnapshotFillsListInfoLineFooterAndFirstDetails) {
    TShop shop = Fill();
    data_.AddBuyer(kSid, "102", "amy", 2.5, 2, At(2012, 6, 26, 13));
    view_->ShowShop(&shop);

    EXPECT_EQ(view_->ItemPeriod(), PeriodKind::All);
    EXPECT_EQ(DisplayedTitles(), (QStringList{"apple", "fig", "melon", "pear"}));
    // Running numbers follow the order the items were stored in, not the title order.
    QStringList numbers;
    for (int row = 0; row < Model().rowCount(); ++row)
        numbers << Model().index(row, cxIndex).data().toString();
    EXPECT_EQ(numbers, (QStringList{"2", "4", "3", "1"}));
    const QString info = window_.Get<QLineEdit>("edtInfo")->text();
    EXPECT_TRUE(info.startsWith("掌柜:卖家A 宝贝数量：4 店铺地址:http://shop" +
                                QString::fromStdString(kSid) + ".taobao.com/  读取时间:"))
        << info.toStdString();
    EXPECT_TRUE(info.endsWith(" 09:00:05")) << info.toStdString();
    EXPECT_EQ(window_.Get<QStatusBar>("stat")->currentMessage(), info);
    EXPECT_EQ(view_->Footer()->CellText(cxIndex), "总计：");
    EXPECT_EQ(view_->Footer()->CellText(cxTitle), "4");
    // The first row as shown (apple) has the focus and its details.
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 1 条记录. 总额 5.00 元。");
    EXPECT_EQ(window_.Get<QLabel>("lblCommentCount")->text(), "共有 0 条记录.");
    // The list and the footer follow the column widths.
    auto* lst = window_.Get<QTreeView>("lst");
    EXPECT_EQ(lst->header()->sectionSize(cxTitle), 216);
    // The read time keeps its width of 126 at least, wider when its text needs it.
    EXPECT_GE(lst->header()->sectionSize(cxDataTime), 126);
    window_.show();
    QApplication::processEvents();
    lst->header()->resizeSection(cxTitle, 300);
    EXPECT_EQ(view_->Footer()->CellRect(cxTitle).width(), 300);
    EXPECT_EQ(view_->Footer()->CellRect(cxPrice).left(),
              view_->Footer()->CellRect(cxTitle).right() + 1);
}

TEST_F(ItemListViewTest, APartialItemShowsItsFiguresNotReadAsADashAndTheFooterSaysSo) {
    TShop shop = Fill();
    Query(data_.Db())
        .ExecSQL("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?, ?, ?, ?)",
                 {Value(kSid), Value(std::string("103")), Value(std::string("partial")),
                  Value(std::string("defaults: views, reviews"))});
    view_->ShowShop(&shop);
    const int melon = DisplayedTitles().indexOf("melon");
    ASSERT_GE(melon, 0);
    EXPECT_EQ(Model().index(melon, cxpv).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(Model().index(melon, cxCommentCount).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(Model().index(melon, cxallow_quantity).data().toString(), QStringLiteral("5"));
    // melon's 9 page views and its review were never read: the footer leaves them out.
    ListFooter* footer = view_->Footer();
    EXPECT_EQ(footer->CellText(cxTitle), QStringLiteral("4（1个未读到）"));
    EXPECT_EQ(footer->CellText(cxpv), QString());
    EXPECT_EQ(footer->CellText(cxallow_quantity), QStringLiteral("5"));

    // Hovering the cells shows why.
    window_.show();
    QApplication::processEvents();
    auto* lst = window_.Get<QTreeView>("lst");
    const QRect cell = lst->visualRect(Model().index(melon, cxpv));
    QHelpEvent onCell(QEvent::ToolTip, cell.center(), lst->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(lst->viewport(), &onCell);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("未读到：浏览量服务失败"));
    const QPoint at = footer->CellRect(cxpv).center();
    QHelpEvent onFooter(QEvent::ToolTip, at, footer->mapToGlobal(at));
    QApplication::sendEvent(footer, &onFooter);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("合计不含1个未读到浏览的宝贝"));
    QToolTip::hideText();
}

TEST_F(ItemListViewTest, PeriodButtonsFilterOnLastSale) {
    TShop shop = Fill();
    view_->ShowShop(&shop);
    struct Case {
        const char* button;
        PeriodKind kind;
        QStringList titles;
    } cases[] = {
        {"btnWeek", PeriodKind::LastWeek, {"pear"}},
        {"btnMonth", PeriodKind::LastMonth, {"fig", "pear"}},
        {"btnThisWeek", PeriodKind::ThisWeek, {"pear"}},
        {"btnThisMonth", PeriodKind::ThisMonth, {"pear"}},
        {"btnShowDay", PeriodKind::Day, {"apple"}},
        {"btnAllData", PeriodKind::All, {"apple", "fig", "melon", "pear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        window_.Click(c.button);
        EXPECT_EQ(view_->ItemPeriod(), c.kind);
        EXPECT_EQ(DisplayedTitles(), c.titles);
    }
    // A chosen day without sales: an empty list, 0 in the info line, footers of an empty list.
    window_.Get<QDateEdit>("dtpDay")->setDate(QDate(2012, 6, 27));
    window_.Click("btnShowDay");
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_TRUE(window_.Get<QLineEdit>("edtInfo")->text().contains("宝贝数量：0 "));
    EXPECT_EQ(view_->Footer()->CellText(cxTitle), "0");
    EXPECT_EQ(view_->Footer()->CellText(cxPrice), "￥0.00");
    // A new snapshot click sets the period back to all.
    view_->ShowShop(&shop);
    EXPECT_EQ(view_->ItemPeriod(), PeriodKind::All);
}

// The view works the controls it is given: none is looked up by name, so a
// control named otherwise (or not at all) is worked all the same, and no
// other control of the window that happens to carry a name is touched.
TEST_F(ItemListViewTest, WorksTheControlsItIsGivenWhateverTheirNames) {
    TShop shop = Fill();
    const ItemListWidgets widgets = window_.Widgets();
    view_.reset();
    // Decoys under the old names; the given controls lose theirs.
    testing::FixtureWindow decoys;
    for (QWidget* w : window_.findChildren<QWidget*>()) w->setObjectName(QString());
    ItemListView view(window_, widgets, data_.Db());
    view.SetClock([this] { return now_; });
    view.ShowShop(&shop);
    EXPECT_EQ(view.Model()->rowCount(), 4);
    EXPECT_EQ(widgets.list->model(), view.Model());
    EXPECT_TRUE(widgets.info->text().startsWith(QStringLiteral("掌柜:卖家A ")))
        << widgets.info->text().toStdString();
    EXPECT_FALSE(widgets.buyerCount->text().isEmpty());
    widgets.buttons.week->click();
    EXPECT_EQ(view.ItemPeriod(), PeriodKind::LastWeek);
    widgets.statType->click();
    EXPECT_EQ(widgets.statType->text(), QStringLiteral("计算总计值"));
    EXPECT_TRUE(decoys.Get<QLineEdit>("edtInfo")->text().isEmpty());
    EXPECT_EQ(decoys.Get<QTreeView>("lst")->model(), nullptr);
}

TEST_F(ItemListViewTest, PeriodButtonsDoNothingWithoutASnapshot) {
    Fill();
    view_->ShowShop(nullptr);
    window_.Click("btnWeek");
    EXPECT_EQ(view_->ItemPeriod(), PeriodKind::All);
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(ui::ShownCount(), 0);
}

TEST_F(ItemListViewTest, DetailsFollowThePeriodExceptOnTheChosenDayAndTotalPriceTimesPieces) {
    TShop shop = Fill();
    // Deal records of "apple" (102): one on the chosen day, one this week.
    data_.AddBuyer(kSid, "102", "old", 2.5, 1, At(2012, 6, 26, 13));
    data_.AddBuyer(kSid, "102", "new", 10, 3, At(2024, 5, 14, 9));
    data_.AddBuyer(kSid, "101", "pear buyer", 99, 1, At(2024, 5, 14, 9));
    data_.AddBuyer(kSid, "101", "early pear buyer", 1, 1, At(2024, 5, 1, 9));
    data_.AddRate(kSid, "102", "r-old", At(2012, 6, 27));
    data_.AddRate(kSid, "102", "r-new", At(2024, 5, 13, 0));

    window_.Click("btnShowDay");  // nothing before a snapshot is shown
    view_->ShowShop(&shop);
    window_.Click("btnShowDay");
    ASSERT_EQ(DisplayedTitles(), QStringList{"apple"});
    // Kind 11 limits the items only: both records and both reviews, newest first.
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 2 条记录. 总额 32.50 元。");
    EXPECT_EQ(view_->BuyerModel()->index(0, 0).data().toString(), "new");
    EXPECT_EQ(view_->RateModel()->index(0, 0).data().toString(), "r-new");
    EXPECT_EQ(window_.Get<QLabel>("lblCommentCount")->text(), "共有 2 条记录.");

    // This week (from Monday 2024-05-13): pear's record of 2024-05-01 is left out.
    window_.Click("btnThisWeek");
    ASSERT_EQ(DisplayedTitles(), QStringList{"pear"});
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 1 条记录. 总额 99.00 元。");
    window_.Click("btnAllData");
    auto* lst = window_.Get<QTreeView>("lst");
    lst->setCurrentIndex(Model().index(DisplayedTitles().indexOf("pear"), cxTitle));
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 2 条记录. 总额 100.00 元。");
}

TEST_F(ItemListViewTest, FooterButtonSwitchesModesAndCaption) {
    TShop shop = Fill();
    view_->ShowShop(&shop);
    auto* button = window_.Get<QPushButton>("btnStatType");
    EXPECT_EQ(view_->Footer()->CellText(cxallow_quantity), "5");
    EXPECT_EQ(view_->Footer()->CellText(cxShareCount), "1");
    window_.Click("btnStatType");
    EXPECT_EQ(button->text(), "计算总计值");
    EXPECT_EQ(view_->Footer()->CellText(cxIndex), "平均：");
    EXPECT_EQ(view_->Footer()->CellText(cxSellCount), "2.00");
    // The mode stays across periods and snapshots.
    window_.Click("btnWeek");
    EXPECT_EQ(view_->Footer()->CellText(cxIndex), "平均：");
    window_.Click("btnStatType");
    EXPECT_EQ(button->text(), "计算平均值");
    EXPECT_EQ(view_->Footer()->CellText(cxIndex), "总计：");
    EXPECT_EQ(view_->Footer()->CellText(cxpv), "0");  // pear: no page views, now shown as 0
}

TEST_F(ItemListViewTest, ClicksOnTheListNeverChangeTicks) {
    TShop shop = Fill();
    view_->ShowShop(&shop);
    window_.show();
    auto* lst = window_.Get<QTreeView>("lst");
    QApplication::processEvents();
    const QRect tick = lst->visualRect(Model().index(0, cxCheck));
    QTest::mouseClick(lst->viewport(), Qt::LeftButton, {}, tick.center());
    QTest::mouseDClick(lst->viewport(), Qt::LeftButton, {}, tick.center());
    QTest::keyClick(lst, Qt::Key_Space);
    EXPECT_TRUE(Model().Checked(Model().NodeAtRow(0)));
    window_.Click("btnSelectOther");
    for (int n = 0; n < Model().NodeCount(); ++n) EXPECT_FALSE(Model().Checked(n));
    window_.Click("btnSelectAll");
    for (int n = 0; n < Model().NodeCount(); ++n) EXPECT_TRUE(Model().Checked(n));
    window_.Click("btnSelectNone");
    for (int n = 0; n < Model().NodeCount(); ++n) EXPECT_FALSE(Model().Checked(n));
}

TEST_F(ItemListViewTest, CtrlDelDeletesOneRecordOnOkAndNothingOnCancel) {
    TShop shop = Fill();
    data_.AddBuyer(kSid, "102", "amy", 1, 1, At(2024, 5, 1));
    data_.AddBuyer(kSid, "102", "bob", 2, 1, At(2024, 5, 2));
    data_.AddRate(kSid, "102", "carl", At(2024, 5, 3));
    view_->ShowShop(&shop);
    auto* grid = window_.Get<QTableView>("dbgBuyerList");
    grid->setCurrentIndex(view_->BuyerModel()->index(1, 0));  // amy

    ui::SetNextAnswer(QMessageBox::Cancel);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ui::LastShown().text, "Delete record?");
    EXPECT_EQ(data_.Count("BuyerList"), 2);
    EXPECT_EQ(view_->BuyerModel()->rowCount(), 2);

    ui::SetNextAnswer(QMessageBox::Ok);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(data_.Count("BuyerList"), 1);
    ASSERT_EQ(view_->BuyerModel()->rowCount(), 1);
    EXPECT_EQ(view_->BuyerModel()->index(0, 0).data().toString(), "bob");
    // The count line keeps its text until the focus moves.
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 2 条记录. 总额 3.00 元。");

    // A plain Delete does nothing; the review grid deletes from its own table.
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(data_.Count("BuyerList"), 1);
    auto* rates = window_.Get<QTableView>("dbgRateList");
    rates->setCurrentIndex(view_->RateModel()->index(0, 0));
    ui::SetNextAnswer(QMessageBox::Ok);
    QTest::keyClick(rates, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(data_.Count("RateList"), 0);
    EXPECT_EQ(data_.Count("BuyerList"), 1);
}

TEST_F(ItemListViewTest, ShowItemOpensTheFocusedItemsPage) {
    std::vector<QUrl> opened;
    ui::SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    window_.Click("btnShowItem");  // an empty list: nothing
    EXPECT_TRUE(opened.empty());
    TShop shop = Fill();
    view_->ShowShop(&shop);
    window_.Click("btnShowItem");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "http://item.taobao.localhost:8080/item.htm?id=102");
}

TEST_F(ItemListViewTest, ASnapshotDeletedWhileShownGivesAnEmptyList) {
    TShop shop = Fill();
    view_->ShowShop(&shop);
    Query(data_.Db()).ExecSQL("delete from ItemList where sid=?", {Value(kSid)});
    window_.Click("btnMonth");
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "");
    EXPECT_EQ(ui::ShownCount(), 0);
}

TEST_F(ItemListViewTest, AStoreErrorKeepsWhatWasShown) {
    TShop shop = Fill();
    view_->ShowShop(&shop);
    Query(data_.Db()).ExecSQL("drop table ItemList");
    window_.Click("btnWeek");
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_TRUE(ui::LastShown().text.contains("ItemList")) << ui::LastShown().text.toStdString();
    EXPECT_EQ(Model().rowCount(), 4);
}

TEST_F(ItemListViewTest, TitlesWithQuotesAndCharactersOutsideGbk) {
    TShop shop = data_.AddShop(kSid, "O'Brien", At(2024, 5, 15));
    data_.AddItem(kSid,
                  {"1' or '1'='1", "😀 emoji 'quoted'", 1, 1, 0, 0, 0, 0, 0, At(2024, 5, 14), 0});
    data_.AddBuyer(kSid, "1' or '1'='1", "x", 4, 1, At(2024, 5, 14));
    view_->ShowShop(&shop);
    EXPECT_EQ(DisplayedTitles(), QStringList{"😀 emoji 'quoted'"});
    EXPECT_EQ(window_.Get<QLabel>("lblBuyerCount")->text(), "共有 1 条记录. 总额 4.00 元。");
}

TEST_F(ItemListViewTest, FiguresAndDatesFitTheirColumnsOnTheFirstFill) {
    TShop shop = data_.AddShop(kSid, "卖家A", At(2024, 5, 15, 9));
    data_.AddItem(kSid, {"1", "big", 123456789.99, 987654, 888888888, 777777777, 666666666,
                         555555555, 444444444, At(2024, 5, 14, 8), At(2024, 5, 15, 23, 59, 59)});
    data_.AddBuyer(kSid, "1", "amy", 123456789.99, 1234567, At(2024, 5, 14, 8));
    window_.show();
    view_->ShowShop(&shop);

    auto* lst = window_.Get<QTreeView>("lst");
    auto& list = static_cast<QAbstractItemView&>(*lst);
    for (int c : {cxIndex, cxPrice, cxSellCount, cxSellAmount, cxallow_quantity, cxCommentCount,
                  cxpv, cxShareCount, tlcFavCount, cxDataTime}) {
        SCOPED_TRACE(c);
        EXPECT_GE(lst->header()->sectionSize(c), list.sizeHintForColumn(c));
        EXPECT_GE(lst->header()->sectionSize(c), kItemColumns[c].width);  // never narrower
    }
    EXPECT_EQ(lst->header()->sectionSize(cxTitle), kItemColumns[cxTitle].width);
    auto* buyers = window_.Get<QTableView>("dbgBuyerList");
    auto& grid = static_cast<QAbstractItemView&>(*buyers);
    for (int c : {1, 2, 4}) EXPECT_GE(buyers->columnWidth(c), grid.sizeHintForColumn(c)) << c;

    // A width the user chose afterwards stays on later fills; the cut value
    // then shows in a tooltip.
    lst->header()->resizeSection(cxSellAmount, 30);
    window_.Click("btnAllData");
    EXPECT_EQ(lst->header()->sectionSize(cxSellAmount), 30);
    const QModelIndex cell = Model().index(0, cxSellAmount);
    const QRect rect = lst->visualRect(cell);
    QHelpEvent help(QEvent::ToolTip, rect.center(), lst->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(lst->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), cell.data().toString());
    QToolTip::hideText();

    auto* delegate = dynamic_cast<CutTextDelegate*>(lst->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QStyleOptionViewItem option;
    option.initFrom(lst);
    option.rect = lst->visualRect(Model().index(0, cxDataTime));
    EXPECT_FALSE(delegate->IsCut(option, Model().index(0, cxDataTime)));
    option.rect = rect;
    EXPECT_TRUE(delegate->IsCut(option, cell));
}

}  // namespace
}  // namespace vekt
