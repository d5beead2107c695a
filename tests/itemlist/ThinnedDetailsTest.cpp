// A snapshot whose deal records and reviews were thinned: the detail grids say
// so instead of showing nothing, also when it is thinned while shown; the
// "数据保留" dialog stores the setting and thins; the item's trend window
// draws its sales per day under the price line.

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/RetentionDialog.h"
#include "itemlist/ItemFixture.h"
#include "store/DatabaseSetting.h"
#include "store/DetailThinning.h"
#include "store/ItemSalesStore.h"
#include "views/DailySalesChart.h"
#include "views/DetailGrid.h"
#include "views/DetailModels.h"
#include "views/ThinnedNotice.h"
#include "views/TrendChart.h"
#include "views/TrendWindow.h"

namespace vekt {
namespace {

using testing::At;

const std::string kOld = "20240510090000000";
const std::string kNew = "20240514090000000";

class ThinnedDetailsTest : public testing::ViewFixture {
protected:
    // Two snapshots of one seller, each with item 101 and its records.
    void Fill() {
        for (const auto& [sid, day] : {std::pair{kOld, 10}, std::pair{kNew, 14}}) {
            data_.AddShop(sid, "卖家A", At(2024, 5, day, 9));
            data_.AddItem(sid, {"101", "pear", 10.0 + day, 3, 0, 0, 0, 1, 2,
                                At(2024, 5, day - 1, 8), At(2024, 5, day, 9, 5)});
            Query(data_.Db())
                .ExecSQL(
                    "insert into RunInfo (SID, Status, MaxBuyers, EndedAt, Owner) values "
                    "(?, 'complete', 300, '', '')",
                    {Value(sid)});
            data_.AddBuyer(sid, "101", "b**1", 10, 2, At(2024, 5, day - 1, 8));
            data_.AddBuyer(sid, "101", "c**2", 10, 1, At(2024, 5, day - 3, 8));
            data_.AddRate(sid, "101", "b**1", At(2024, 5, day - 1, 9));
            ItemSalesStore(data_.Db()).WriteSnapshot(sid);
        }
    }
    void Thin(const char* before) {
        ASSERT_GT(ThinDetailsBefore(data_.Db(), before, "2024-08-20 10:00:00.000").snapshots, 0);
    }
    TShop Shop(const std::string& sid) {
        for (const TShop& shop : SnapshotStore(data_.Db()).ListSnapshots())
            if (shop.Sid == sid) return shop;
        return {};
    }
    QString Label(const char* name) { return window_.Get<QLabel>(name)->text(); }
};

TEST_F(ThinnedDetailsTest, AThinnedSnapshotsGridsSaySoInsteadOfShowingNothing) {
    Fill();
    Thin("2024-05-12 00:00:00.000");
    const TShop old = Shop(kOld);
    view_->ShowShop(&old);
    EXPECT_EQ(Model().rowCount(), 1);  // the items stay
    EXPECT_TRUE(view_->ShowsThinnedNotice());
    EXPECT_EQ(view_->BuyerGrid()->Notice(), DetailsThinnedNotice());
    EXPECT_EQ(view_->RateGrid()->Notice(), DetailsThinnedNotice());
    EXPECT_EQ(view_->BuyerModel()->rowCount(), 0);
    EXPECT_EQ(Label("lblBuyerCount"), DetailsThinnedNotice());
    EXPECT_EQ(Label("lblCommentCount"), DetailsThinnedNotice());
    // Ctrl+Del on the empty grid deletes nothing and asks nothing.
    QTest::keyClick(window_.Get<QTableView>("dbgBuyerList"), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ui::ShownCount(), 0);

    // Another snapshot still holding its records shows them again.
    const TShop fresh = Shop(kNew);
    view_->ShowShop(&fresh);
    EXPECT_FALSE(view_->ShowsThinnedNotice());
    EXPECT_EQ(view_->BuyerGrid()->Notice(), QString());
    EXPECT_EQ(view_->BuyerModel()->rowCount(), 2);
    EXPECT_TRUE(Label("lblBuyerCount").startsWith(QStringLiteral("共有 2 条记录")));
}

TEST_F(ThinnedDetailsTest, ASnapshotThinnedWhileShownShowsTheNoticeNotAStaleGrid) {
    Fill();
    const TShop old = Shop(kOld);
    view_->ShowShop(&old);
    ASSERT_EQ(view_->BuyerModel()->rowCount(), 2);
    Thin("2024-05-12 00:00:00.000");
    // The main window coming to the front looks again (so does the end of a
    // thinning in this program).
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window_, &activate);
    EXPECT_TRUE(view_->ShowsThinnedNotice());
    EXPECT_EQ(view_->BuyerModel()->rowCount(), 0);
    EXPECT_EQ(view_->RateModel()->rowCount(), 0);
    // The period buttons read the snapshot again and keep the notice.
    window_.Click("btnWeek");
    EXPECT_TRUE(view_->ShowsThinnedNotice());
}

TEST_F(ThinnedDetailsTest, TheRetentionDialogStoresTheSettingAndThinsBesideTheWindow) {
    Fill();
    RetentionDialog dialog(data_.Db());
    EXPECT_EQ(dialog.KeepDays(), 90);  // a new database
    EXPECT_EQ(dialog.findChild<QSpinBox*>("spnKeepDays")->specialValueText(),
              QStringLiteral("永久保留"));
    dialog.SetKeepDays(0);
    EXPECT_FALSE(dialog.CompactNow());  // for ever: nothing to thin
    EXPECT_EQ(SettingStore(data_.Db()).KeepDetailsDays(), 0);

    // Both snapshots lie more than a day before now (the clock of the run).
    dialog.SetKeepDays(1);
    QSignalSpy finished(&dialog, &RetentionDialog::compactFinished);
    ASSERT_TRUE(dialog.CompactNow());
    EXPECT_TRUE(dialog.Busy());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(dialog.StatusText().startsWith(QStringLiteral("已清理 2 个快照")))
        << dialog.StatusText().toStdString();
    EXPECT_EQ(SettingStore(data_.Db()).KeepDetailsDays(), 1);
    EXPECT_EQ(data_.Count("BuyerList"), 0);
    EXPECT_EQ(data_.Count("ItemList"), 2);
}

TEST_F(ThinnedDetailsTest, TheItemsTrendDrawsItsDailySalesUnderThePriceLine) {
    Fill();
    // Day 05-11 holds a complete row (05-14's list reached 05-11 and beyond);
    // day 05-13 was read on the harvest day before it: not complete.
    Query(data_.Db()).ExecSQL("update ItemSales set Complete=0 where Day='2024-05-13'");
    TrendWindow window(data_.Db());
    window.resize(900, 800);
    window.ShowItem("卖家A", "101", QStringLiteral("pear"));
    DailySalesChart* daily = window.DailyChart();
    ASSERT_NE(daily, nullptr);
    ASSERT_EQ(daily->Days().size(), 4u);  // 05-07, 05-09, 05-11, 05-13
    std::vector<bool> complete;
    for (const DailySalesPoint& p : daily->Days()) complete.push_back(p.complete);
    EXPECT_EQ(complete, (std::vector<bool>{true, true, true, false}));
    // Each day is one bar: four corners of its outline.
    EXPECT_EQ(daily->CompleteOutline()->count(), 12);
    EXPECT_EQ(daily->IncompleteOutline()->count(), 4);
    EXPECT_NE(daily->CompleteBars()->brush().color(), daily->IncompleteBars()->brush().color());
    EXPECT_TRUE(daily->DayText(3).contains(QStringLiteral("未读全")));
    EXPECT_TRUE(daily->DayText(0).contains(QStringLiteral("每日销量：1 件")));
    // One time axis for the price line and the bars.
    EXPECT_EQ(window.Chart(0)->Title(), QStringLiteral("价格"));
    EXPECT_EQ(window.Chart(0)->RangeStart(), daily->RangeStart());
    EXPECT_EQ(window.Chart(0)->RangeEnd(), daily->RangeEnd());
    EXPECT_LE(daily->RangeStart(), QDate(2024, 5, 7).startOfDay());
    EXPECT_GE(daily->RangeEnd(), QDateTime(QDate(2024, 5, 14), QTime(9, 0)));
    EXPECT_TRUE(
        window.InfoText().contains(QStringLiteral("每日销量 4 天，其中 1 天成交记录未读全")))
        << window.InfoText().toStdString();

    // A seller's trend has no daily chart.
    window.ShowSeller("卖家A");
    EXPECT_EQ(window.DailyChart(), nullptr);
}

class RetentionButton : public testing::MainWindowFixture {};

TEST_F(RetentionButton, TheMainWindowOpensTheRetentionDialog) {
    CreateDatabase();
    TFmMain& window = OpenWindow();
    QString shown;
    window.SetModalRunner([&](QDialog* dialog) {
        if (qobject_cast<RetentionDialog*>(dialog)) shown = dialog->windowTitle();
    });
    auto* button = window.findChild<QToolButton*>("btnRetention");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("数据保留"));
    button->click();
    EXPECT_EQ(shown, QStringLiteral("数据保留"));
}

}  // namespace
}  // namespace vekt
