// The snapshot tree: grouped by seller; fill, choose, delete, open the shop,
// compare, refill after the harvest window and after other writers.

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
#include "store/SnapshotStore.h"
#include "views/FmShopParse.h"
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

// One node per seller, the seller of the newest snapshot first, closed; its
// snapshots below it, newest first, named with their item count and time.
TEST_F(TreeTest, NodesGroupedBySellerNewestFirstWithItemCountAndTime) {
    OpenWindow();
    EXPECT_EQ(SellerTexts(), (QStringList{"abc (2)", "o'neil (1)"}));
    EXPECT_EQ(TreeTexts(),
              (QStringList{"abc [0个宝贝] 2012-06-25 10:00", "abc [52个宝贝] 2012-06-01 08:00",
                           "o'neil [7个宝贝] 2012-06-20 09:00"}));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    for (const QModelIndex& node : SnapshotNodes()) {
        EXPECT_FALSE(TreeModel()->hasChildren(node));
        EXPECT_FALSE(Tree()->isExpanded(node.parent()));
    }
}

TEST_F(TreeTest, EmptyShopListGivesEmptyTreeAndClickDisablesDelete) {
    {
        Database db(PathOf("vektdb.hdb"));
        Query(db).ExecSQL("delete from ShopList");
    }
    OpenWindow();
    EXPECT_EQ(TreeModel()->rowCount(), 0);
    EXPECT_EQ(SnapshotCount(), 0);
    EXPECT_TRUE(DeleteEntry()->isEnabled());  // before the first click
    ClickNode(-1);
    EXPECT_FALSE(DeleteEntry()->isEnabled());
    EXPECT_EQ(window_->CurrentShop(), nullptr);
}

TEST_F(TreeTest, ClickChoosesSnapshotAndRaisesTheNoticeEveryTime) {
    OpenWindow();
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    ClickNode(2);
    ASSERT_NE(window_->CurrentShop(), nullptr);
    const TShop& shop = *window_->CurrentShop();
    EXPECT_EQ(shop.Sid, "20120620090000000");
    EXPECT_EQ(shop.WWName, "o'neil");
    EXPECT_EQ(shop.ItemCount, 7);
    EXPECT_EQ(shop.OwnerID, "1000");
    EXPECT_DOUBLE_EQ(shop.AddTime, Day(2012, 6, 20, 9));
    EXPECT_TRUE(DeleteEntry()->isEnabled());
    ClickNode(2);
    EXPECT_EQ(chosen.count(), 2);

    // A click where no node is selected keeps the current snapshot.
    ClickNode(-1);
    EXPECT_FALSE(DeleteEntry()->isEnabled());
    EXPECT_EQ(window_->CurrentShop(), &shop);
    EXPECT_EQ(chosen.count(), 2);
}

TEST_F(TreeTest, RealMouseClicksSelectButRightClickDoesNot) {
    OpenWindow();
    QTreeView* tv = Tree();
    tv->expandAll();
    const std::vector<QModelIndex> nodes = SnapshotNodes();
    QRect first = tv->visualRect(nodes[0]);
    QRect second = tv->visualRect(nodes[2]);
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, first.center());
    QApplication::processEvents();
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");

    QTest::mousePress(tv->viewport(), Qt::RightButton, {}, second.center());
    QTest::mouseRelease(tv->viewport(), Qt::RightButton, {}, second.center());
    QApplication::processEvents();
    EXPECT_EQ(SelectedNode(), nodes[0]);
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

    // Opening and closing a seller by its sign chooses nothing and shows
    // nothing again.
    const QModelIndex abc = TreeModel()->index(0, 0);
    const QRect abcRect = tv->visualRect(abc);
    const QPoint sign(abcRect.left() - tv->indentation() / 2, abcRect.center().y());
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, sign);
    QApplication::processEvents();
    EXPECT_FALSE(tv->isExpanded(abc));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, sign);
    QApplication::processEvents();
    EXPECT_TRUE(tv->isExpanded(abc));
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    EXPECT_EQ(SelectedNode(), nodes[2]);
}

// The arrow keys choose as the mouse does, across sellers, closed or open:
// the list shows the highlighted snapshot (a seller's node: its newest), and
// "删除店铺" asks about that one, named with its harvest time.
TEST_F(TreeTest, KeyboardChoiceAcrossSellersIsTheSnapshotShownAndTheOneDeleted) {
    OpenWindow();
    QTreeView* tv = Tree();
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {},
                      tv->visualRect(TreeModel()->index(0, 0)).center());
    QApplication::processEvents();
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    tv->setFocus();
    auto shown = [&] { return window_->ItemView()->CurrentShop().value_or(TShop{}).Sid; };

    // Closed sellers: Down goes from seller to seller.
    QTest::keyClick(tv, Qt::Key_Down);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    EXPECT_EQ(shown(), "20120620090000000");
    QTest::keyClick(tv, Qt::Key_Up);
    EXPECT_EQ(shown(), "20120625100000000");
    EXPECT_EQ(chosen.count(), 2);

    // Right opens abc; Down walks its snapshots, then on to o'neil.
    QTest::keyClick(tv, Qt::Key_Right);
    EXPECT_TRUE(tv->isExpanded(TreeModel()->index(0, 0)));
    QTest::keyClick(tv, Qt::Key_Down);
    EXPECT_EQ(SelectedNode(), SnapshotNodes()[0]);
    EXPECT_EQ(shown(), "20120625100000000");
    QTest::keyClick(tv, Qt::Key_Down);
    EXPECT_EQ(shown(), "20120601080000000");
    QTest::keyClick(tv, Qt::Key_Down);
    EXPECT_EQ(SelectedNode(), TreeModel()->index(1, 0));
    EXPECT_EQ(shown(), "20120620090000000");
    QTest::keyClick(tv, Qt::Key_Home);
    EXPECT_EQ(shown(), "20120625100000000");
    QTest::keyClick(tv, Qt::Key_End);
    EXPECT_EQ(shown(), "20120620090000000");
    QTest::keyClick(tv, Qt::Key_Up);
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120601080000000");
    EXPECT_EQ(shown(), "20120601080000000");
    EXPECT_EQ(chosen.count(), 8);

    // Two snapshots of abc: only the time tells them apart.
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->findChild<QPushButton*>("btnDelShop")->click();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [52个宝贝] 2012-06-01 08:00 吗"));
    WaitForDeletion();
    EXPECT_EQ(TreeTexts(),
              (QStringList{"abc [0个宝贝] 2012-06-25 10:00", "o'neil [7个宝贝] 2012-06-20 09:00"}));
    Database& db = window_->Db();
    EXPECT_EQ(CountRows(db, "ShopList", "20120601080000000"), 0);
    EXPECT_EQ(CountRows(db, "ShopList", "20120625100000000"), 1);
}

// Closing a seller over its chosen snapshot chooses the seller's node: the
// selection stays on the screen, and shows that seller's newest.
TEST_F(TreeTest, ClosingASellerOverItsChosenSnapshotChoosesTheSeller) {
    OpenWindow();
    ClickNode(1);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120601080000000");
    Tree()->collapse(TreeModel()->index(0, 0));
    EXPECT_EQ(SelectedNode(), TreeModel()->index(0, 0));
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");
    EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, "20120625100000000");
}

TEST_F(TreeTest, AnsweringNoChangesNothing) {
    OpenWindow();
    ClickNode(1);
    ui::SetNextAnswer(QMessageBox::No);
    DeleteEntry()->trigger();
    EXPECT_EQ(ui::LastShown().caption, QStringLiteral("提示"));
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [52个宝贝] 2012-06-01 08:00 吗"));
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Question);
    EXPECT_EQ(TreeTexts().size(), 3);
    EXPECT_EQ(SelectedNode(), SnapshotNodes()[1]);
    EXPECT_NE(window_->CurrentShop(), nullptr);
    Database& db = window_->Db();
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"})
        EXPECT_GT(CountRows(db, table, "20120601080000000"), 0) << table;
}

TEST_F(TreeTest, AnsweringYesDeletesTheSnapshotEverywhereAndRefills) {
    OpenWindow();
    ClickNode(1);
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->findChild<QPushButton*>("btnDelShop")->click();
    WaitForDeletion();
    EXPECT_EQ(TreeTexts(),
              (QStringList{"abc [0个宝贝] 2012-06-25 10:00", "o'neil [7个宝贝] 2012-06-20 09:00"}));
    EXPECT_EQ(SellerTexts(), (QStringList{"abc (1)", "o'neil (1)"}));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    EXPECT_FALSE(SelectedNode().isValid());
    // The seller opened to choose it stays open.
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->index(0, 0)));
    Database& db = window_->Db();
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"}) {
        EXPECT_EQ(CountRows(db, table, "20120601080000000"), 0) << table;
        EXPECT_GT(CountRows(db, table, "20120625100000000"), 0) << table;  // same seller kept
    }
}

TEST_F(TreeTest, NickWithSingleQuoteIsDeletedLikeAnyOther) {
    OpenWindow();
    ClickNode(2);
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->DeleteSelectedShop();
    WaitForDeletion();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 o'neil [7个宝贝] 2012-06-20 09:00 吗"));
    EXPECT_EQ(TreeTexts(),
              (QStringList{"abc [0个宝贝] 2012-06-25 10:00", "abc [52个宝贝] 2012-06-01 08:00"}));
    EXPECT_EQ(SellerTexts(), (QStringList{"abc (2)"}));
    EXPECT_EQ(CountRows(window_->Db(), "ShopList", "20120601080000000"), 1);
}

TEST_F(TreeTest, DeleteWithNothingSelectedAsksNothing) {
    OpenWindow();
    window_->DeleteSelectedShop();
    EXPECT_EQ(ui::ShownCount(), 0);
}

TEST_F(TreeTest, MenuDeletesTheLastSelectedNodeNotTheOneUnderTheMouse) {
    OpenWindow();
    ClickNode(0);
    QTreeView* tv = Tree();
    QRect other = tv->visualRect(SnapshotNodes()[1]);
    QTest::mousePress(tv->viewport(), Qt::RightButton, {}, other.center());
    ui::SetNextAnswer(QMessageBox::Yes);
    DeleteEntry()->trigger();
    WaitForDeletion();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [0个宝贝] 2012-06-25 10:00 吗"));
    // abc's newest is older now than o'neil's: o'neil comes first.
    EXPECT_EQ(TreeTexts(), (QStringList{"o'neil [7个宝贝] 2012-06-20 09:00",
                                        "abc [52个宝贝] 2012-06-01 08:00"}));
}

TEST_F(TreeTest, FailingDeletionKeepsWhatWasDeletedAndTellsTheError) {
    OpenWindow();
    ClickNode(1);
    Query(window_->Db()).ExecSQL("drop table RateList");
    ui::SetNextAnswer(QMessageBox::Yes);
    window_->DeleteSelectedShop();
    WaitForDeletion();
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_TRUE(ui::LastShown().text.contains(QStringLiteral("RateList")));
    Database& db = window_->Db();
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
    ClickNode(1);
    Database& db = window_->Db();
    std::mutex mutex;
    std::condition_variable cv;
    bool holding = false, release = false, heldToTheEnd = false;
    // Bounded, so a deletion made on the window thread fails this test
    // instead of hanging it.
    std::thread holder([&] {
        std::lock_guard dbLock(db.Lock());
        std::unique_lock lock(mutex);
        holding = true;
        cv.notify_all();
        heldToTheEnd = !cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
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
    // The window getting the focus back from the question asks for the
    // list's signature: never while the deletes hold the connection.
    window_->findChild<SnapshotListWatch*>("SnapshotListWatch")->Check();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_FALSE(heldToTheEnd) << "the window thread waited for the deletion";
    WaitForDeletion();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Tree()->isEnabled());
    EXPECT_EQ(TreeTexts(),
              (QStringList{"abc [0个宝贝] 2012-06-25 10:00", "o'neil [7个宝贝] 2012-06-20 09:00"}));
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
        AddShop(db, "20120626000000004", "w", 1, Day(2012, 6, 26, 4), "https://shop8.tmall.com/");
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
    ClickNode(3);
    button->click();
    ui::SetUrlOpener(nullptr);
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl("https://shop8.tmall.com/"), QUrl("http://shop9.taobao.com/")}));
}

TEST_F(TreeTest, ClosingTheHarvestWindowRefillsAndClearsTheCurrentSnapshot) {
    OpenWindow();
    int shown = 0;
    window_->SetModalRunner([&](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("FmReadData"));
        ++shown;
    });
    ClickNode(0);
    AddShop(window_->Db(), "20120627000000000", "new", 4, Day(2012, 6, 27));
    window_->findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [4个宝贝] 2012-06-27 00:00"));
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    EXPECT_FALSE(SelectedNode().isValid());
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->SellerNode("abc")));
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
    MakeWindowWith(options);
    window_->show();
    QApplication::processEvents();
    ClickNode(2);
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    auto* watch = window_->findChild<SnapshotListWatch*>("SnapshotListWatch");
    ASSERT_NE(watch, nullptr);

    // Nothing changed: the nodes stay the very same.
    QSignalSpy reset(TreeModel(), &QAbstractItemModel::modelReset);
    watch->Check();
    EXPECT_EQ(reset.count(), 0);

    {
        Database other(PathOf("vektdb.hdb"));
        AddShop(other, "20120627080000000", "new", 0, Day(2012, 6, 27, 8));
    }
    // Every minute (here: at once) the new snapshot shows.
    ASSERT_TRUE(SpinUntil([&] { return SnapshotCount() == 4; }, 10000));
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [0个宝贝] 2012-06-27 08:00"));
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    EXPECT_EQ(SelectedNode().data().toString(),
              QStringLiteral("o'neil [7个宝贝] 2012-06-20 09:00"));
    EXPECT_EQ(chosen.count(), 0);

    // The other run's end writes its item count: the node follows.
    {
        Database other(PathOf("vektdb.hdb"));
        Query(other).ExecSQL("update ShopList set ItemCount = 12 where SID = '20120627080000000'");
    }
    watch->Check();
    EXPECT_EQ(TreeTexts().first(), QStringLiteral("new [12个宝贝] 2012-06-27 08:00"));
}

TEST_F(TreeTest, TheWindowGettingTheFocusPicksUpNewSnapshots) {
    FmMainOptions options;
    options.startUpdateCheck = false;
    options.treeRefreshMs = 0;  // no timer: the focus alone
    MakeWindowWith(options);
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
    ASSERT_TRUE(SpinUntil([&] { return SnapshotCount() == 4; }, 10000));
}

// A seller's node stands for its newest snapshot: choosing it shows that one,
// and the shop, the comparison and the deletion (its question naming the
// snapshot with its time) act on it. A right click on it changes nothing.
TEST_F(TreeTest, ASellerNodeActsOnItsNewestSnapshot) {
    QList<QUrl> opened;
    ui::SetUrlOpener([&](const QUrl& url) { opened << url; });
    OpenWindow();
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    ClickSeller(0);
    ASSERT_NE(window_->CurrentShop(), nullptr);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120625100000000");
    EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, "20120625100000000");
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(Tree()->isExpanded(TreeModel()->index(0, 0)));

    window_->findChild<QPushButton*>("btnOpenShop")->click();
    ui::SetUrlOpener(nullptr);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("http://shop20120625100000000.taobao.com/")}));

    window_->SetModalRunner([](QDialog*) {});
    window_->findChild<QPushButton*>("btnAdvParse")->click();
    EXPECT_EQ(window_->ShopParseWindow()->Snapshot().Sid, "20120625100000000");

    // The right click on the other seller neither chooses it nor is the one deleted.
    QTreeView* tv = Tree();
    const QPoint other = tv->visualRect(TreeModel()->index(1, 0)).center();
    QTest::mousePress(tv->viewport(), Qt::RightButton, {}, other);
    QTest::mouseRelease(tv->viewport(), Qt::RightButton, {}, other);
    EXPECT_EQ(SelectedNode(), TreeModel()->index(0, 0));
    ui::SetNextAnswer(QMessageBox::Yes);
    DeleteEntry()->trigger();
    EXPECT_EQ(ui::LastShown().text,
              QStringLiteral("您确定要删除 abc [0个宝贝] 2012-06-25 10:00 吗"));
    WaitForDeletion();
    EXPECT_EQ(SellerTexts(), (QStringList{"o'neil (1)", "abc (1)"}));
    Database& db = window_->Db();
    EXPECT_EQ(CountRows(db, "ShopList", "20120625100000000"), 0);
    EXPECT_EQ(CountRows(db, "ItemList", "20120625100000000"), 0);
    EXPECT_EQ(CountRows(db, "ShopList", "20120601080000000"), 1);
}

// Refills keep the chosen snapshot chosen without showing it again, and the
// opened sellers open: a seller's node stays chosen while its snapshot is
// still the seller's newest; once a newer one came, the snapshot's own node
// is chosen, its seller opened, so that the selection is the snapshot shown.
TEST_F(TreeTest, RefillsKeepTheChosenSnapshotAndTheOpenedSellers) {
    OpenWindow();
    Tree()->expand(TreeModel()->SellerNode("o'neil"));
    ClickSeller(0);
    QSignalSpy chosen(window_.get(), &TFmMain::snapshotChosen);
    auto expectChosen = [&](const char* sid, const QModelIndex& node) {
        ASSERT_NE(window_->CurrentShop(), nullptr);
        EXPECT_EQ(window_->CurrentShop()->Sid, sid);
        EXPECT_EQ(window_->ItemView()->CurrentShop()->Sid, sid);
        EXPECT_EQ(SelectedNode(), node);
        EXPECT_EQ(TreeModel()->SnapshotAt(SelectedNode()), window_->CurrentShop());
    };

    // Another seller's snapshot: abc's node stays chosen.
    AddShop(window_->Db(), "20120626080000000", "new", 3, Day(2012, 6, 26, 8));
    window_->RefillTree();
    EXPECT_EQ(SellerTexts(), (QStringList{"new (1)", "abc (2)", "o'neil (1)"}));
    expectChosen("20120625100000000", TreeModel()->SellerNode("abc"));
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->SellerNode("o'neil")));
    EXPECT_FALSE(Tree()->isExpanded(TreeModel()->SellerNode("abc")));

    // A newer snapshot of abc: the chosen one is no longer abc's newest.
    AddShop(window_->Db(), "20120627080000000", "abc", 9, Day(2012, 6, 27, 8));
    window_->RefillTree();
    EXPECT_EQ(SellerTexts(), (QStringList{"abc (3)", "new (1)", "o'neil (1)"}));
    expectChosen("20120625100000000", TreeModel()->SnapshotNode("20120625100000000"));
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->SellerNode("abc")));
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->SellerNode("o'neil")));

    // A snapshot node chosen stays chosen across the refill after a run.
    ClickNode(4);
    EXPECT_EQ(window_->CurrentShop()->Sid, "20120620090000000");
    const int shownBefore = chosen.count();
    AddShop(window_->Db(), "20120628080000000", "o'neil", 1, Day(2012, 6, 28, 8));
    window_->RefillTree();
    expectChosen("20120620090000000", TreeModel()->SnapshotNode("20120620090000000"));
    EXPECT_EQ(chosen.count(), shownBefore);

    // Deleted by another desk meanwhile: nothing is chosen.
    SnapshotStore(window_->Db()).DeleteSnapshot("20120620090000000");
    window_->RefillTree();
    EXPECT_EQ(window_->CurrentShop(), nullptr);
    EXPECT_FALSE(SelectedNode().isValid());
    EXPECT_EQ(SellerTexts(), (QStringList{"o'neil (1)", "abc (3)", "new (1)"}));
}

}  // namespace
}  // namespace vekt::testing
