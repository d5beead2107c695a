// The main window on a shared PostgreSQL database (VEKT_DATABASE_URL): it
// lists the server's snapshots, shows their items, names the server in the
// caption and status bar without its password, and deletes on the server. A
// server it cannot use is told as a missing file is.

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <chrono>
#include <mutex>
#include <vector>

#include "../common/MainWindowFixture.h"
#include "app/DatabaseNote.h"
#include "app/ProgramOptions.h"
#include "app/ReconnectGuard.h"
#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "store/DatabaseAddress.h"
#include "store/StoreBackend.h"
#include "support/PgCluster.h"
#include "views/FmShopParse.h"
#include "views/ItemListModel.h"
#include "views/ItemListView.h"
#include "watch/FmWatch.h"
#include "watch/WatchMonitor.h"

namespace vekt::testing {
namespace {

// A password that an address must percent-encode, and that no message,
// caption or label may show in either form.
constexpr const char* kPassword = "Wr1te:on@ly";
constexpr const char* kPasswordEncoded = "Wr1te%3Aon%40ly";

// A login role of our own, so that the address carries a password.
const std::string& WindowUser() {
    static const std::string user = "window_analyst";
    static std::once_flag made;
    std::call_once(made, [] { test::PgCluster::Shared().AddUser(user, kPassword); });
    return user;
}

class ServerWindowTest : public MainWindowFixture {
protected:
    void TearDown() override {
        MainWindowFixture::TearDown();
        qunsetenv("VEKT_DATABASE_URL");
    }

    // The options as the program reads them, with VEKT_DATABASE_URL set.
    FmMainOptions ServerOptions(const std::string& address) {
        qputenv("VEKT_DATABASE_URL", QByteArray::fromStdString(address));
        FmMainOptions options = ProgramOptions();
        options.userDataFolder = Folder();
        options.startUpdateCheck = false;
        return options;
    }
    // The window as the program builds it, with VEKT_DATABASE_URL set.
    TFmMain& MakeServerWindow(const std::string& address, HostSettings hosts = TestHosts()) {
        return MakeWindowWith(ServerOptions(address), hosts);
    }

    // Everything shown to the user: boxes, caption, tray hint, status bar.
    QString EverythingShown() const {
        QString all = ui::LastShown().text + window_->windowTitle();
        all += window_->findChild<QSystemTrayIcon*>("tic")->toolTip();
        for (QWidget* w : window_->findChild<QStatusBar*>("stat")->findChildren<QWidget*>())
            all += w->toolTip() + w->property("text").toString();
        return all;
    }

    // Harvests the demo shop into the server database at `address`.
    static std::string HarvestInto(const std::string& address, const demo::DemoMarket& market) {
        Database db(address);
        HarvestRun run(db, market.Hosts());
        run.SetPauses(RunPauses::None());
        EXPECT_TRUE(run.Start(QString::fromStdString(market.ShopAddress()), 4, 5, 5));
        EXPECT_TRUE(SpinUntil([&] { return !run.Running() && run.ActiveWorkers() == 0; }, 120000));
        return run.RunSID().toStdString();
    }
};

TEST_F(ServerWindowTest, ListsShowsNamesAndDeletesOnTheServer) {
    test::PgCluster& cluster = test::PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName(WindowUser());
    const std::string address = cluster.Address(name, WindowUser(), kPassword);
    demo::DemoOptions options;
    options.items = 12;
    options.seed = 16;
    options.maxDealRecordsPerItem = 5;
    options.maxReviewsPerItem = 5;
    demo::DemoMarket market(options);
    market.Start();
    const std::string sid = HarvestInto(address, market);
    ASSERT_FALSE(sid.empty());

    TFmMain& w = MakeServerWindow(address);
    EXPECT_EQ(w.Db().Backend().Kind(), BackendKind::Server);
    w.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.StartFailed());
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();

    // The caption and the status bar name the server, password masked.
    const QString note = QStringLiteral("数据库：postgresql://window_analyst:***@127.0.0.1:") +
                         QString::number(cluster.Port()) + QLatin1Char('/') +
                         QString::fromStdString(name);
    EXPECT_EQ(w.DatabaseNoteText(), note);
    EXPECT_EQ(w.windowTitle(),
              QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:test QQ:1) ") + note);
    EXPECT_EQ(w.findChild<QSystemTrayIcon*>("tic")->toolTip(), w.windowTitle());
    auto* label = w.findChild<DatabaseLabel*>("lblDatabase");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Note(), note);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPasswordEncoded)));

    // The snapshot, and its items.
    const QString nick = QString::fromStdString(market.Shop().Nick());
    ASSERT_EQ(SellerTexts(), QStringList{nick + QStringLiteral(" (1)")});
    ASSERT_EQ(SnapshotCount(), 1);
    EXPECT_TRUE(IsSnapshotText(TreeTexts().first(), nick + QStringLiteral(" [12个宝贝]")))
        << TreeTexts().first().toStdString();
    ClickNode(0);
    EXPECT_EQ(w.ItemView()->Model()->rowCount(), 12);

    // Deleting runs on a thread of its own, with a server connection of its own.
    ui::SetNextAnswer(QMessageBox::Yes);
    QSignalSpy done(&w, &TFmMain::deletionFinished);
    w.DeleteSelectedShop();
    ASSERT_TRUE(done.count() > 0 || done.wait(60000));
    // The question only: no error box.
    EXPECT_EQ(ui::ShownCount(), 1) << ui::LastShown().text.toStdString();
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Question);
    EXPECT_TRUE(TreeTexts().isEmpty());
    for (const char* table : {"ShopList", "ItemList", "BuyerList", "RateList"})
        EXPECT_EQ(cluster.Psql(name, std::string("select count(*) from ") + table +
                                         " where sid = '" + sid + "'"),
                  "0")
            << table;
    // On a server no database file is looked up or made.
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

// The server stopped under the open window: nothing waits for it, the
// window says it reconnects and disables what needs the database, in the
// comparison and watch windows too, and all is back once the server is.
class ServerGoneTest : public ServerWindowTest {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        test::PgCluster& cluster = test::PgCluster::Shared();
        name_ = cluster.NewDatabaseName(WindowUser());
        address_ = cluster.Address(name_, WindowUser(), kPassword);
        demo::DemoOptions options;
        options.items = 6;
        options.seed = 17;
        options.maxDealRecordsPerItem = 3;
        options.maxReviewsPerItem = 3;
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        ASSERT_FALSE(HarvestInto(address_, *market_).empty());
        TFmMain& w = MakeServerWindow(address_);
        ASSERT_NE(w.Guard(), nullptr);
        w.show();
        QApplication::processEvents();
        ClickNode(0);
        ASSERT_EQ(w.ItemView()->Model()->rowCount(), 6);
        ui::ResetShown();
    }
    void TearDown() override {
        test::PgCluster::Shared().Start();
        ServerWindowTest::TearDown();
    }

    // The controls of every window that must wait, by window and name.
    std::vector<QWidget*> DatabaseControls() const {
        std::vector<QWidget*> controls;
        for (const char* name : {"tv", "lst", "btnDelShop", "btnAdvParse", "btnShopAssay",
                                 "btnWatch", "btnAllData", "btnExport", "btnExportBuyer"})
            controls.push_back(window_->findChild<QWidget*>(QString::fromLatin1(name)));
        for (const char* name : {"btnStarParse", "btnExportDiff", "btnTrend"})
            controls.push_back(window_->ShopParseWindow()->findChild<QWidget*>(name));
        for (const char* name : {"btnWatchAdd", "btnRunNow", "btnRuleAdd"})
            controls.push_back(window_->Watch()->Window()->findChild<QWidget*>(name));
        return controls;
    }
    void ExpectControlsEnabled(bool enabled) const {
        for (QWidget* control : DatabaseControls()) {
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->isEnabled(), enabled) << control->objectName().toStdString();
        }
        EXPECT_EQ(window_->findChild<QAction*>("pmDelShop")->isEnabled(), enabled);
    }
    QString CompareStatus() const {
        return window_->ShopParseWindow()->findChild<QLabel*>("statText")->text();
    }
    QString WatchStatus() const {
        return window_->Watch()->Window()->findChild<QLabel*>("lblWatchState")->text();
    }

    std::string name_, address_;
    std::unique_ptr<demo::DemoMarket> market_;
};

TEST_F(ServerGoneTest, TheWindowsNeverWaitAndComeBackWithTheServer) {
    TFmMain& w = *window_;
    ReconnectGuard& guard = *w.Guard();
    w.btnWatchClick();  // the watch window is open too
    QApplication::processEvents();
    test::PgCluster::Shared().Stop();

    // The tree line clicked: no freeze, no box, the reconnect beside the window.
    QElapsedTimer clicked;
    clicked.start();
    ClickNode(0);
    EXPECT_LT(clicked.elapsed(), 10000) << "the window waited for the server";
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();
    EXPECT_EQ(guard.CurrentState(), ReconnectGuard::State::Reconnecting);
    EXPECT_EQ(w.StatusText(), QStringLiteral("正在重新连接数据库…"));
    EXPECT_EQ(CompareStatus(), QStringLiteral("正在重新连接数据库…"));
    EXPECT_EQ(WatchStatus(), QStringLiteral("正在重新连接数据库…"));
    ExpectControlsEnabled(false);
    // What reads from the other windows fails at once too, without a box.
    clicked.restart();
    w.SetModalRunner([](QDialog* dialog) {
        dialog->show();
        dialog->hide();
    });
    w.btnAdvParseClick();             // the comparison window reads its list
    w.ItemView()->ShowItemHistory();  // the trend window
    w.Watch()->Window()->Refresh();
    EXPECT_LT(clicked.elapsed(), 10000) << "a window waited for the server";
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();

    test::PgCluster::Shared().Start();
    ASSERT_TRUE(
        SpinUntil([&] { return guard.CurrentState() == ReconnectGuard::State::Connected; }, 60000));
    EXPECT_EQ(w.StatusText(), QStringLiteral("数据库已重新连接"));
    EXPECT_EQ(CompareStatus(), QStringLiteral("数据库已重新连接"));
    ExpectControlsEnabled(true);
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();
    // The tree refilled on the way back keeps the chosen snapshot chosen.
    ASSERT_NE(w.CurrentShop(), nullptr);
    EXPECT_EQ(TreeModel()->SnapshotAt(SelectedNode()), w.CurrentShop());
    // The click that failed, repeated, shows the snapshot.
    ClickNode(0);
    EXPECT_EQ(w.ItemView()->Model()->rowCount(), 6);
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();
}

TEST_F(ServerGoneTest, AfterTheBudgetABoxSaysWhyAndOffersRetry) {
    TFmMain& w = *window_;
    ReconnectGuard& guard = *w.Guard();
    guard.SetBudget(std::chrono::seconds(1));
    test::PgCluster::Shared().Stop();

    // "关闭": the window goes on; the next action tries again.
    ui::SetNextAnswer(QMessageBox::Close);
    ClickNode(0);
    ASSERT_TRUE(SpinUntil([&] { return ui::ShownCount() > 0; }, 30000));
    const ui::ShownBox box = ui::LastShown();
    EXPECT_EQ(box.buttons, QMessageBox::Retry | QMessageBox::Close);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    const QString expected = QStringLiteral("无法连接数据库服务器 ") +
                             QString::fromStdString(MaskedAddress(address_)) +
                             QStringLiteral("：服务器拒绝连接");
    EXPECT_TRUE(box.text.startsWith(expected)) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(box.text.contains(QString::fromLatin1(kPasswordEncoded)));
    EXPECT_EQ(guard.CurrentState(), ReconnectGuard::State::GaveUp);
    EXPECT_EQ(w.StatusText(), QStringLiteral("无法连接数据库服务器"));
    ExpectControlsEnabled(true);

    // "重试": the server is back by then, and so is the window.
    ui::SetNextAnswer(QMessageBox::Retry);
    QObject::connect(&guard, &ReconnectGuard::stateChanged, &guard,
                     [&](ReconnectGuard::State state) {
                         if (state != ReconnectGuard::State::GaveUp) return;
                         guard.SetBudget(std::chrono::seconds(60));
                         test::PgCluster::Shared().Start();
                     });
    ClickNode(0);
    EXPECT_EQ(guard.CurrentState(), ReconnectGuard::State::Reconnecting);
    ASSERT_TRUE(
        SpinUntil([&] { return guard.CurrentState() == ReconnectGuard::State::Connected; }, 60000));
    EXPECT_EQ(ui::ShownCount(), 2);
    EXPECT_EQ(w.StatusText(), QStringLiteral("数据库已重新连接"));
    ExpectControlsEnabled(true);
    ClickNode(0);
    EXPECT_EQ(w.ItemView()->Model()->rowCount(), 6);
}

struct UnusableCase {
    const char* label;
    bool wrongPassword;  // else: nothing listens at the port
    const char* reason;  // in the box, from the server or libpq
};

class UnusableServerTest : public ServerWindowTest,
                           public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableServerTest, IsToldWithTheMaskedAddressAndEndsStartUp) {
    const UnusableCase& c = GetParam();
    test::PgCluster& cluster = test::PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName(WindowUser());
    // A port of the cluster's own that it no longer listens on is not to be
    // had without stopping it; port 9 (discard) is never a PostgreSQL server.
    const std::string address =
        c.wrongPassword
            ? cluster.Address(name, WindowUser(), std::string(kPassword) + "x")
            : "postgresql://" + WindowUser() + ":" + kPasswordEncoded + "@127.0.0.1:9/" + name;

    const StartDatabase& start = OpenStart(ServerOptions(address));
    EXPECT_EQ(start.db, nullptr);
    ASSERT_EQ(ui::ShownCount(), 1);
    const QString message = ui::LastShown().text;
    const QString prefix = QStringLiteral("无法连接数据库服务器： \"") +
                           QString::fromStdString(MaskedAddress(address)) + QStringLiteral("\" ");
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    // The caption the window would have had names the server, masked.
    const QString caption =
        TFmMain::CaptionFor(start.inUse.agentEdition, start.inUse.secondBrandEdition,
                            QString::fromStdString(TestHosts().supportNote), start.inUse.note);
    EXPECT_TRUE(caption.endsWith(QString::fromStdString(MaskedAddress(address))));

    // As with a missing file: the error box, then the end.
    ShowStartFailure(start);
    EXPECT_EQ(ui::ShownCount(), 2);
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    const QString everything = message + caption + ui::LastShown().text;
    EXPECT_FALSE(everything.contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(everything.contains(QString::fromLatin1(kPasswordEncoded)));
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableServerTest,
    ::testing::Values(UnusableCase{"WrongPassword", true, "password authentication failed"},
                      UnusableCase{"NothingListening", false, "Connection refused"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerWindowTest, FileInUseIsNamedInTheStatusBarOnly) {
    const std::string path = CreateDatabase();
    TFmMain& w = OpenWindow();
    const QString note = QStringLiteral("数据库：") + QString::fromStdString(path);
    EXPECT_EQ(w.findChild<DatabaseLabel*>("lblDatabase")->Note(), note);
    // The file's name already chooses the caption: it stays as it was.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:test QQ:1)"));
}

TEST(ServerCaptionTest, DatabaseNoteFollowsInEveryEdition) {
    const QString note = QStringLiteral("数据库：postgresql://vekt@db:5432/vekt");
    const QString support = QStringLiteral("(旺旺:x QQ:2)");
    EXPECT_EQ(TFmMain::CaptionFor(false, false, support, note),
              QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:x QQ:2) ") + note);
    EXPECT_EQ(TFmMain::CaptionFor(true, false, support, note),
              QStringLiteral("Tarvon-Plovimetrix v2.11.5 ") + note);
    EXPECT_EQ(TFmMain::CaptionFor(false, true, support, note),
              QStringLiteral("Qelvar-Plovimetrix v2.11.5 ") + note);
    EXPECT_EQ(TFmMain::CaptionFor(false, false, support),
              QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:x QQ:2)"));
}

TEST(ServerCaptionTest, OpenFailureNamesTheAddressOnceAndMasksThePassword) {
    const std::string address = "postgresql://ana:s%40cret@db:5432/vekt";
    const std::string error =
        "cannot connect to the database server postgresql://ana:***@db:5432/vekt: "
        "password authentication failed for s@cret";
    // The cause in Chinese, libpq's own words after it.
    EXPECT_EQ(ServerOpenFailureMessage(address, error),
              "无法连接数据库服务器： \"postgresql://ana:***@db:5432/vekt\" "
              "用户名或密码被拒绝（password authentication failed for ***）");
}

TEST(ServerCaptionTest, AReconnectThatGaveUpSaysWhyInChinese) {
    const std::string address = "postgresql://ana:s%40cret@db:5432/vekt";
    const std::string prefix =
        "cannot connect to the database server postgresql://ana:***@db:5432/vekt: ";
    struct Case {
        std::string error;  // as the store gives it
        const char* cause;
    } cases[] = {
        {prefix + "connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection "
                  "refused\n\tIs the server running on that host and accepting TCP/IP "
                  "connections? (gave up reconnecting after 60 s)",
         "服务器拒绝连接"},
        {"stopped while reconnecting: lost the connection to the database server "
         "postgresql://ana:***@db:5432/vekt",
         "服务器断开了连接"},
        {prefix + "server closed the connection unexpectedly", "服务器断开了连接"},
        {prefix + "FATAL:  password authentication failed for user \"ana\" (s@cret)",
         "用户名或密码被拒绝"},
        {prefix + "timeout expired", "连接超时"},
        {prefix + "could not translate host name \"db\" to address", "找不到服务器的主机名"},
        {prefix + "FATAL:  database \"vekt\" does not exist", "服务器出错"},
    };
    for (const Case& c : cases) {
        const QString text = ServerLostMessage(address, c.error);
        EXPECT_TRUE(text.startsWith(QStringLiteral("无法连接数据库服务器 "
                                                   "postgresql://ana:***@db:5432/vekt：") +
                                    QString::fromUtf8(c.cause)))
            << text.toStdString();
        // libpq's words follow as the details, never alone and never with the password.
        EXPECT_TRUE(text.contains(QStringLiteral("详细信息："))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("s@cret"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("s%40cret"))) << text.toStdString();
    }
}

}  // namespace
}  // namespace vekt::testing
