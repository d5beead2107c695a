// The main window on a shared PostgreSQL database (VEKT_DATABASE_URL): it
// lists the server's snapshots, shows their items, names the server in the
// caption and status bar without its password, and deletes on the server. A
// server it cannot use is told as a missing file is.

#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <mutex>

#include "../common/MainWindowFixture.h"
#include "app/DatabaseNote.h"
#include "app/ProgramOptions.h"
#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "harvest/HarvestRun.h"
#include "store/DatabaseAddress.h"
#include "support/PgCluster.h"
#include "views/ItemListModel.h"
#include "views/ItemListView.h"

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

    // The window as the program builds it, with VEKT_DATABASE_URL set.
    TFmMain& MakeServerWindow(const std::string& address, HostSettings hosts = TestHosts()) {
        qputenv("VEKT_DATABASE_URL", QByteArray::fromStdString(address));
        FmMainOptions options = ProgramOptions();
        options.userDataFolder = Folder();
        options.startUpdateCheck = false;
        window_ = std::make_unique<TFmMain>(Folder(), hosts, options);
        return *window_;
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
        EXPECT_TRUE(
            SpinUntil([&] { return !run.Running() && run.ActiveWorkers() == 0; }, 120000));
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
    ASSERT_NE(w.Db(), nullptr) << ui::LastShown().text.toStdString();
    EXPECT_TRUE(w.Db()->IsServer());
    w.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.StartFailed());
    EXPECT_EQ(ui::ShownCount(), 0) << ui::LastShown().text.toStdString();

    // The caption and the status bar name the server, password masked.
    const QString note = QStringLiteral("数据库：postgresql://window_analyst:***@127.0.0.1:") +
                         QString::number(cluster.Port()) + QLatin1Char('/') +
                         QString::fromStdString(name);
    EXPECT_EQ(w.DatabaseNoteText(), note);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvon-Plovimetrix v2.11.5 (旺旺:test QQ:1) ") + note);
    EXPECT_EQ(w.findChild<QSystemTrayIcon*>("tic")->toolTip(), w.windowTitle());
    auto* label = w.findChild<DatabaseLabel*>("lblDatabase");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Note(), note);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPasswordEncoded)));

    // The snapshot, and its items.
    ASSERT_EQ(TreeTexts(), QStringList{QString::fromStdString(market.Shop().Nick()) +
                                       QStringLiteral(" [12个宝贝]")});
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

    TFmMain& w = MakeServerWindow(address);
    EXPECT_EQ(w.Db(), nullptr);
    ASSERT_EQ(ui::ShownCount(), 1);
    const QString message = ui::LastShown().text;
    const QString prefix = QStringLiteral("无法连接数据库服务器： \"") +
                           QString::fromStdString(MaskedAddress(address)) +
                           QStringLiteral("\" ");
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(QString::fromStdString(MaskedAddress(address))));

    // As with a missing file: the error box at the first show, then the end.
    w.show();
    EXPECT_TRUE(w.StartFailed());
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Critical);
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(EverythingShown().contains(QString::fromLatin1(kPasswordEncoded)));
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
    EXPECT_EQ(ServerOpenFailureMessage(address, error),
              "无法连接数据库服务器： \"postgresql://ana:***@db:5432/vekt\" "
              "password authentication failed for ***");
}

}  // namespace
}  // namespace vekt::testing
