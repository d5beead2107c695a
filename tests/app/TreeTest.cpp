// The snapshot tree: fill, choose, delete, open the shop, refill after the
// harvest window.

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../common/MainWindowFixture.h"
#include "app/SnapshotListWatch.h"
#include "common/SpinUntil.h"
#include "views/ItemListView.h"

namespace vekt::testing {
namespace {

class TreeTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        Database db(CreateDatabase());
        AddShop(db, "20120601080000000", "abc", 52, Day(2012, 6, 1, 8));
        AddShop(db, "20120620090000000", "o'neil", 7, Day(2012, 6, 20, 9));
        AddShop(db, "20120625100000000", "abc", 0, Day(2012, 6, 25, 10));  // run never ended
        AddSnapshotRows(db, "20120601080000000", 3);
        AddSnapshotRows(db, "20120625100000000", 2);
    }
    QAction* DeleteEntry() const { return window_->findChild<QAction*>("pmDelShop"); }
    // The deletes run off the window thread: wait for their end.
    void WaitForDeletion() {
        if (!window_->Deleting()) return;
        QSignalSpy done(window_.get(), &TFmMain::deletionFinished);
        ASSERT_TRUE(done.wait(60000));
    }
};

TEST_F(TreeTest, NodesNewestFirstWithItemCount) {
    OpenWindow();
    EXPECT_EQ(TreeTexts(), (QStringList{"abc [0个宝贝]", "o'neil [7个宝贝]", "abc [52个宝贝]"}));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
        EXPECT_EQ(Tree()->topLevelItem(i)->childCount(), 0);
}

TEST_F(TreeTest, EmptyShopListGivesEmptyTreeAndClickDisablesDelete) {
    {
        Database db(PathOf("vektdb.hdb"));
        Query(db).ExecSQL("delete from ShopList");
    }
    OpenWindow();
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(DeleteEntry()->isEnabled());  // before the first click
    ClickNode(-1);
    EXPECT_FALSE(DeleteEntry()->isEnabled());
    EXPECT_EQ(window_->CurrentShop(), nullptr);
}

TEST_F(TreeTest, ClickChoosesSnapshotAndRaisesTheNoticeEveryTime) {
    OpenWindow();
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    ClickNode(1);
    ASSERT_NE(window_->CurrentShop(), nullptr);
    const TShop& shop = *window_->CurrentShop();
    EXPECT_EQ(shop.Sid, "20120620090000000");
    EXPECT_EQ(shop.WWName, "o'neil");
    EXPECT_EQ(shop.ItemCount, 7);
    EXPECT_EQ(shop.OwnerID, "1000");
    EXPECT_DOUBLE_EQ(shop.AddTime, Day(2012, 6, 20, 9));
    EXPECT_TRUE(DeleteEntry()->isEnabled());
    ClickNode(1);
    EXPECT_EQ(chosen.count(), 2);

    // A click where no node is selected keeps the current snapshot.
    ClickNode(-1);
    EXPECT_FALSE(DeleteEntry()->isEnabled());
    EXPECT_EQ(window_->CurrentShop(), &shop);
    EXPECT_EQ(chosen.count(), 2);
}

TEST_F(TreeTest, RealMouseClicksSelectButRightClickDoesNot) {
    OpenWindow();
    QTreeWidget* tv = Tree();
    QRect first = tv->visualItemRect(tv->topLevelItem(0));
    QRect second = tv->visualItemRect(tv->topLevelItem(1));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, first.center());
    QApplication::processEvents();
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");

    QTest::mousePress(tv->viewport(), Qt::RightButton, {}, second.center());
    QTest::mouseRelease(tv->viewport(), Qt::RightButton, {}, second.center());
    QApplication::processEvents();
    EXPECT_EQ(tv->selectedItems().value(0), tv->topLevelItem(0));
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");

    // One notice per click: on another node, and again on the node shown
    // (the list goes back to all data).
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, second.center());
    QApplication::processEvents();
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, second.center());
    QApplication::processEvents();
    EXPECT_EQ(chosen.count(), 2);
}

// The arrow keys choose as the mouse does: the list shows the highlighted
// snapshot, and "删除店铺" asks about that one, named with its harvest time.
TEST_F(TreeTest, KeyboardChoiceIsTheSnapshotShownAndTheOneDeleted) {
    OpenWindow();
    QTreeWidget* tv = Tree();
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {},
                      tv->visualItemRect(tv->topLevelItem(0)).center());
    QApplication::processEvents();
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    tv->setFocus();
    QTest::keyClick(tv, Qt::Key_Down);
    QTest::keyClick(tv, Qt::Key_Down);
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120601080000000");
    ASSERT_TRUE(window_->ItemView()->CurrentShop().has_value());
    EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, "20120601080000000");
    EXPECT_EQ(chosen.count(), 2);
    QTest::keyClick(tv, Qt::Key_Up);
    EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, "20120620090000000");
    QTest::keyClick(tv, Qt::Key_End);
    EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, "20120601080000000");

    // Two snapshots of abc: only the time tells them apart.
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->findChild<QPushButton*>("btnDelShop")->click();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [52个宝贝] 2012-06-01 08:00 吗"));
    WaitForDeletion();
    EXPECT_EQ(TreeTexts(), (QStringList{"abc [0个宝贝]", "o'neil [7个宝贝]"}));
    Database& db = *window_->Db();
    EXPECT_EQ(CountRows(db, "ShopList", "20120601080000000"), 0);
    EXPECT_EQ(CountRows(db, "ShopList", "20120625100000000"), 1);
}

TEST_F(TreeTest, AnsweringNoChangesNothing) {
    OpenWindow();
    ClickNode(2);
    ui::SetNextAnswer(QMessageBox::No);
    DeleteEntry()->trigger();
    EXPECT_EQ(ui::LastShown().caption, QStringLiteral("提示"));
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [52个宝贝] 2012-06-01 08:00 吗"));
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Question);
    EXPECT_EQ(TreeTexts().size(), 3);
    EXPECT_NE(window_->CurrentShop(), nullptr);
    Database& db = *window_->Db();
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"})
        EXPECT_GT(CountRows(db, table, "20120601080000000"), 0) << table;
}

TEST_F(TreeTest, AnsweringYesDeletesTheSnapshotEverywhereAndRefills) {
    OpenWindow();
    ClickNode(2);
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->findChild<QPushButton*>("btnDelShop")->click();
    WaitForDeletion();
    EXPECT_EQ(TreeTexts(), (QStringList{"abc [0个宝贝]", "o'neil [7个宝贝]"}));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    Database& db = *window_->Db();
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"}) {
        EXPECT_EQ(CountRows(db, table, "20120601080000000"), 0) << table;
        EXPECT_GT(CountRows(db, table, "20120625100000000"), 0) << table;  // same seller kept
    }
}

TEST_F(TreeTest, NickWithSingleQuoteIsDeletedLikeAnyOther) {
    OpenWindow();
    ClickNode(1);
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->DeleteSelectedShop();
    WaitForDeletion();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 o'neil [7个宝贝] 2012-06-20 09:00 吗"));
    EXPECT_EQ(TreeTexts(), (QStringList{"abc [0个宝贝]", "abc [52个宝贝]"}));
    EXPECT_EQ(CountRows(*window_->Db(), "ShopList", "20120601080000000"), 1);
}

TEST_F(TreeTest, DeleteWithNothingSelectedAsksNothing) {
    OpenWindow();
    window_->DeleteSelectedShop();
    EXPECT_EQ(ui::ShownCount(), 0);
}

TEST_F(TreeTest, MenuDeletesTheLastSelectedNodeNotTheOneUnderTheMouse) {
    OpenWindow();
    ClickNode(0);
    QTreeWidget* tv = Tree();
    QRect third = tv->visualItemRect(tv->topLevelItem(2));
    QTest::mousePress(tv->viewport(), Qt::RightButton, {}, third.center());
    ui::SetNextAnswer(QMessageBox::Yes);
    DeleteEntry()->trigger();
    WaitForDeletion();
    EXPECT_EQ(TreeTexts(), (QStringList{"o'neil [7个宝贝]", "abc [52个宝贝]"}));
}

TEST_F(TreeTest, FailingDeletionKeepsWhatWasDeletedAndTellsTheError) {
    OpenWindow();
    ClickNode(2);
    Query(*window_->Db()).ExecSQL("drop table RateList");
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->DeleteSelectedShop();
    WaitForDeletion();
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("RateList")));
    Database& db = *window_->Db();
    EXPECT_EQ(CountRows(db, "ShopList", "20120601080000000"), 0);
    EXPECT_EQ(CountRows(db, "BuyerList", "20120601080000000"), 0);
    EXPECT_EQ(CountRows(db, "ItemList", "20120601080000000"), 3);
}

// While the rows are being deleted the window thread stays free: here the
// deletion waits for the connection, which another thread holds, and the
// window meanwhile handles its events, shows the busy cursor and the status
// text, and keeps the tree from being used; the tree is refilled after.
TEST_F(TreeTest, DeletionRunsOffTheWindowThread) {
    OpenWindow();
    ClickNode(2);
    Database& db = *window_->Db();
    std::mutex mutex;
    std::condition_variable cv;
    bool holding = false, release = false;
    // Bounded, so a deletion made on the window thread fails this test
    // instead of hanging it.
    std::thread holder([&] {
        std::lock_guard dbLock(db.Lock());
        std::unique_lock lock(mutex);
        holding = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return holding; });
    }
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->DeleteSelectedShop();
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    QApplication::processEvents();
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(window_->Deleting());
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_TRUE(cursor && cursor->shape() == Qt::BusyCursor);
    EXPECT_EQ(window_->StatusText(),
              QStringLiteral("正在删除 abc [52个宝贝] 2012-06-01 08:00 ..."));
    EXPECT_FALSE(Tree()->isEnabled());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    holder.join();
    WaitForDeletion();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Tree()->isEnabled());
    EXPECT_EQ(TreeTexts(), (QStringList{"abc [0个宝贝]", "o'neil [7个宝贝]"}));
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"})
        EXPECT_EQ(CountRows(db, table, "20120601080000000"), 0) << table;
}

TEST_F(TreeTest, OpenShopTakesOnlyWebAddressesOfTheCurrentSnapshot) {
    {
        Database db(PathOf("vektdb.hdb"));
        AddShop(db, "20120626000000001", "x", 1, Day(2012, 6, 26, 1),
                "  http://shop9.taobao.com/ ");
        AddShop(db, "20120626000000002", "y", 1, Day(2012, 6, 26, 2), "file:///etc/passwd");
        AddShop(db, "20120626000000003", "z", 1, Day(2012, 6, 26, 3), "javascript:alert(1)");
    }
    QList<QUrl> opened;
    ui::SetUrlOpener([&](const QUrl& url) { opened << url; });
    OpenWindow();
    auto* button = window_->findChild<QPushButton*>("btnOpenShop");
    button->click();  // no snapshot yet: nothing
    EXPECT_TRUE(opened.isEmpty());
    ClickNode(2);
    button->click();
    ClickNode(1);
    button->click();
    ClickNode(0);
    button->click();
    ui::SetUrlOpener(nullptr);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("http://shop9.taobao.com/")}));
}

TEST_F(TreeTest, ClosingTheHarvestWindowRefillsAndClearsTheCurrentSnapshot) {
    OpenWindow();
    int shown = 0;
    window_->SetModalRunner([&](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("FmReadData"));
        ++shown;
    });
    ClickNode(0);
    AddShop(*window_->Db(), "20120627000000000", "new", 4, Day(2012, 6, 27));
    window_->findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [4个宝贝]"));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    window_->findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(window_->findChildren<QDialog*>("FmReadData").size(), 1);  // created once, kept
}

// What vekt-harvest or another desk stores shows without a restart: the
// tree asks the store for a small signature of the list and refills only
// when that changed, keeping the chosen snapshot chosen (and not shown anew).
TEST_F(TreeTest, SnapshotsOfOtherWritersShowAndTheChosenOneStays) {
    FmMainOptions options;
    options.startUpdateCheck = false;
    options.treeRefreshMs = 20;
    window_ = std::make_unique<TFmMain>(Folder(), TestHosts(), options);
    window_->show();
    QApplication::processEvents();
    ClickNode(1);
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    auto* watch = window_->findChild<SnapshotListWatch*>("SnapshotListWatch");
    ASSERT_NE(watch, nullptr);

    // Nothing changed: the nodes stay the very same.
    QTreeWidgetItem* before = Tree()->topLevelItem(0);
    watch->Check();
    EXPECT_EQ(Tree()->topLevelItem(0), before);

    {
        Database other(PathOf("vektdb.hdb"));
        AddShop(other, "20120627080000000", "new", 0, Day(2012, 6, 27, 8));
    }
    // Every minute (here: at once) the new snapshot shows.
    ASSERT_TRUE(SpinUntil([&] { return Tree()->topLevelItemCount() == 4; }, 10000));
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [0个宝贝]"));
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    EXPECT_EQ(Tree()->selectedItems().value(0)->text(0), QStringLiteral("o'neil [7个宝贝]"));
    EXPECT_EQ(chosen.count(), 0);

    // The other run's end writes its item count: the node follows.
    {
        Database other(PathOf("vektdb.hdb"));
        Query(other).ExecSQL("update ShopList set ItemCount = 12 where SID = '20120627080000000'");
    }
    watch->Check();
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [12个宝贝]"));
}

TEST_F(TreeTest, TheWindowGettingTheFocusPicksUpNewSnapshots) {
    FmMainOptions options;
    options.startUpdateCheck = false;
    options.treeRefreshMs = 0;  // no timer: the focus alone
    window_ = std::make_unique<TFmMain>(Folder(), TestHosts(), options);
    window_->show();
    QApplication::processEvents();
    {
        Database other(PathOf("vektdb.hdb"));
        AddShop(other, "20120627080000000", "new", 3, Day(2012, 6, 27, 8));
    }
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QApplication::processEvents();
    window_->activateWindow();
    ASSERT_TRUE(SpinUntil([&] { return Tree()->topLevelItemCount() == 4; }, 10000));
}

}  // namespace
}  // namespace vekt::testing
