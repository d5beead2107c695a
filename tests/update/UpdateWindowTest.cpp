// The update notice in the main window, the page table and the web-page window.

#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWebEngineView>

#include "../common/MainWindowFixture.h"
#include "VersionServer.h"
#include "common/SpinUntil.h"
#include "common/TlsServer.h"
#include "net/CheckUpdate.h"
#include "views/FmSoftInfo.h"
#include "views/InfoPages.h"

namespace vekt::testing {
namespace {

struct PageCase {
    InfoPageKind kind;
    bool agent;
    bool second;
    QString caption;
    QString address;
};

class PageTableTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTableTest, AddressAndCaptionForTheEdition) {
    HostSettings hosts = HostSettings::Defaults();
    hosts.helpPageHost = "http://help.example";
    hosts.secondBrandPageHost = "https://second.example";
    const PageCase& c = GetParam();
    InfoPage page = InfoPageFor(c.kind, c.agent, c.second, hosts);
    EXPECT_EQ(page.caption, c.caption);
    EXPECT_EQ(page.address, c.address);
}

const QString kHelp = QStringLiteral("使用说明");
const QString kUpdate = QStringLiteral("软件升级");
INSTANTIATE_TEST_SUITE_P(EveryEdition, PageTableTest,
                         ::testing::Values(PageCase{InfoPageKind::Help, false, false, kHelp,
                                                    "http://help.example/plovimetrix_help.asp"},
                                           PageCase{InfoPageKind::Help, true, false, kHelp,
                                                    "http://help.example/plovimetrix_help.asp"},
                                           PageCase{InfoPageKind::Help, false, true, kHelp,
                                                    "https://second.example/soft/pm_help.html"},
                                           PageCase{InfoPageKind::Help, true, true, kHelp,
                                                    "https://second.example/soft/pm_help.html"},
                                           PageCase{InfoPageKind::Update, false, false, kUpdate,
                                                    "http://help.example/plovimetrix.asp"},
                                           PageCase{InfoPageKind::Update, true, false, kUpdate,
                                                    "http://help.example/plovimetrix_agent.asp"},
                                           PageCase{InfoPageKind::Update, false, true, kUpdate,
                                                    "https://second.example/soft/pm_update.html"},
                                           PageCase{InfoPageKind::Update, true, true, kUpdate,
                                                    "https://second.example/soft/pm_update.html"}));

class UpdateNoticeTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateDatabase("vekt.hdb");  // agent edition: its own update page
        OpenWindow();
        window_->SetModalRunner([this](QDialog* dialog) {
            auto* page = qobject_cast<TFmSoftInfo*>(dialog);
            ASSERT_NE(page, nullptr);
            shown_ << page->WindowCaption() + QLatin1Char(' ') + page->ShowURL();
            statusWhileOpen_ = window_->StatusText();
        });
    }
    QStringList shown_;
    QString statusWhileOpen_;
};

TEST_F(UpdateNoticeTest, NewerBuildOpensUpdatePageThenWritesTheNote) {
    window_->HandleVersionInfo(212);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0],
              QStringLiteral("软件升级 http://help.test.localhost:9/plovimetrix_agent.asp"));
    EXPECT_TRUE(statusWhileOpen_.isEmpty());  // written once the page is closed
    const QRegularExpression note(
        QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 软件已有新版,请升级\\.$"));
    EXPECT_TRUE(note.match(window_->StatusText()).hasMatch())
        << window_->StatusText().toStdString();
    EXPECT_TRUE(window_->StatusText().startsWith(QDateTime::currentDateTime().toString("MM-dd")));
}

TEST_F(UpdateNoticeTest, CurrentOrFailedBuildShowsNothing) {
    for (std::int32_t build : {211, 1, 0, -5}) window_->HandleVersionInfo(build);
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_TRUE(window_->StatusText().isEmpty());
}

TEST_F(UpdateNoticeTest, TopBarButtonsOpenHelpAndUpdatePagesInOneWindow) {
    window_->findChild<QToolButton*>("btnHelp")->click();
    TFmSoftInfo* first = window_->SoftInfoWindow();
    window_->findChild<QToolButton*>("btnUpdate")->click();
    EXPECT_EQ(window_->SoftInfoWindow(), first);
    EXPECT_EQ(shown_, (QStringList{"使用说明 http://help.test.localhost:9/plovimetrix_help.asp",
                                   "软件升级 http://help.test.localhost:9/plovimetrix_agent.asp"}));
    EXPECT_EQ(first->Browser(), nullptr);  // never shown here: no web engine loaded
}

// Waits (spinning the event loop) until `done` holds or 20 s have gone by.
template <typename Pred>
bool WaitFor(Pred done) {
    return testing::SpinUntil(done, 20000);
}

TEST_F(UpdateNoticeTest, CheckThreadPostsTheNumberToTheWindow) {
    VersionServer server;
    server.SetAnswer("plovimetrix=212\r\n");
    HostSettings hosts = TestHosts();
    hosts.versionInfoHost = server.Host();
    TFmMain& w = MakeWindow(hosts);
    QStringList shown;
    w.SetModalRunner([&](QDialog* d) { shown << static_cast<TFmSoftInfo*>(d)->ShowURL(); });
    w.StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(server.LastSoftName(), "plovimetrix");
    EXPECT_EQ(shown, QStringList{"http://help.test.localhost:9/plovimetrix_agent.asp"});
    EXPECT_TRUE(WaitFor([] { return TCheckUpdate::Running() == 0; }));
}

// The check asks an https service as the harvest would: verified against the
// CA file of the settings.
TEST_F(UpdateNoticeTest, CheckThreadReadsAnHttpsServiceWithTheCaFile) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server(&identity, [](demo::DemoServer& s) {
        s.Get("/download/down.asp", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("plovimetrix=212\r\n", "text/plain");
        });
    });
    HostSettings hosts = TestHosts();
    hosts.versionInfoHost = server.Base("version.tarvon.localhost");
    hosts.transport = TrustingTestAuthority();
    TFmMain& w = MakeWindow(hosts);
    QStringList shown;
    w.SetModalRunner([&](QDialog* d) { shown << static_cast<TFmSoftInfo*>(d)->ShowURL(); });
    w.StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"http://help.test.localhost:9/plovimetrix_agent.asp"});
    EXPECT_TRUE(WaitFor([] { return TCheckUpdate::Running() == 0; }));
}

TEST_F(UpdateNoticeTest, FirstShowStartsTheCheckAndDoesNotWaitForIt) {
    VersionServer server;
    server.SetAnswer("plovimetrix=300");
    server.SetDelay(300);
    HostSettings hosts = TestHosts();
    hosts.versionInfoHost = server.Host();
    TFmMain& w = MakeWindow(hosts, true);
    QStringList shown;
    w.SetModalRunner([&](QDialog* d) { shown << static_cast<TFmSoftInfo*>(d)->ShowURL(); });
    AddShop(w.Db(), "20120626101010000", "abc", 3, Day(2012, 6, 26, 10, 10, 10));
    w.show();
    // Shown and filled while the service still holds its answer.
    EXPECT_EQ(SnapshotCount(), 1);
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(server.VersionRequests(), 1);
    w.hide();
    w.show();  // shown again: no second check
    QTest::qWait(400);
    EXPECT_EQ(server.VersionRequests(), 1);
}

TEST_F(UpdateNoticeTest, SlowServiceNeverTouchesAWindowThatIsGone) {
    VersionServer server;
    server.SetAnswer("plovimetrix=212");
    server.SetDelay(500);
    HostSettings hosts = TestHosts();
    hosts.versionInfoHost = server.Host();
    TFmMain& w = MakeWindow(hosts);
    w.StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return server.VersionRequests() == 1; }));
    window_.reset();  // closed while the check waits for its answer
    EXPECT_TRUE(WaitFor([] { return TCheckUpdate::Running() == 0; }));
    QCoreApplication::processEvents();
}

// The window owns its check: closing it while the service still holds its
// answer cuts the fetch and joins the check's thread, so nothing is left
// running when the program goes on to end.
TEST_F(UpdateNoticeTest, ClosingTheWindowEndsACheckWaitingForASilentService) {
    VersionServer server;
    server.SetAnswer("plovimetrix=212");
    server.SetDelay(4000);
    HostSettings hosts = TestHosts();
    hosts.versionInfoHost = server.Host();
    TFmMain& w = MakeWindow(hosts);
    QStringList shown;
    w.SetModalRunner([&](QDialog*) { shown << "page"; });
    w.StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return server.VersionRequests() == 1; }));
    window_.reset();
    EXPECT_EQ(TCheckUpdate::Running(), 0);  // joined, not left behind
    EXPECT_EQ(server.Answers(), 0);         // cut, not waited out
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());  // an aborted check posts nothing

    // The check of a window opened afterwards runs normally.
    server.SetDelay(0);
    TFmMain& again = MakeWindow(hosts);
    again.SetModalRunner([&](QDialog*) { shown << "page"; });
    again.StartUpdateCheck();
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
}

// Stopped by hand (the window about to go), a check posts nothing; the next
// one runs normally.
TEST(CheckUpdateTest, StopCutsTheFetchAndALaterStartChecksAnew) {
    VersionServer server;
    server.SetAnswer("plovimetrix=212");
    server.SetDelay(4000);
    struct Receiver : QObject {
        std::vector<int> builds;
        void customEvent(QEvent* event) override {
            if (event->type() == static_cast<QEvent::Type>(VersionInfoMessage))
                builds.push_back(static_cast<VersionInfoEvent*>(event)->build);
        }
    } window;
    TCheckUpdate check(window, "plovimetrix", server.Host());
    check.Start();
    check.Start();  // one check at a time
    ASSERT_TRUE(WaitFor([&] { return server.VersionRequests() == 1; }));
    check.Stop();
    EXPECT_FALSE(check.Busy());
    EXPECT_EQ(server.Answers(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.builds.empty());

    server.SetDelay(0);
    check.Start();
    ASSERT_TRUE(WaitFor([&] { return !window.builds.empty(); }));
    EXPECT_EQ(window.builds, std::vector<int>{212});
    EXPECT_EQ(server.VersionRequests(), 2);
}

TEST(SoftInfoTest, ShowsThePageFromALocalServerAndNavigatesOnEveryShow) {
    VersionServer server;
    TFmSoftInfo window;
    EXPECT_EQ(window.Browser(), nullptr);
    window.SetWindowCaption(QStringLiteral("使用说明"));
    window.SetShowURL(QString::fromStdString(server.Host() + "/plovimetrix_help.asp"));
    window.show();
    ASSERT_NE(window.Browser(), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("使用说明"));
    QSignalSpy loaded(window.Browser(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(window.Browser()->title(), QStringLiteral("Help /plovimetrix_help.asp"));
    if (const char* dir = std::getenv("VEKT_SCREENSHOT_DIR")) {
        QTest::qWait(300);
        window.grab().save(QString::fromLocal8Bit(dir) + "/help-page.png");
    }

    window.hide();
    window.SetWindowCaption(QStringLiteral("软件升级"));
    window.SetShowURL(QString::fromStdString(server.Host() + "/plovimetrix.asp"));
    loaded.clear();
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("软件升级"));
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_EQ(window.Browser()->title(), QStringLiteral("Help /plovimetrix.asp"));
}

// An https page of the maker's is shown when an authority of the CA file
// signed it, and refused (the browser's error page) without that file.
TEST(SoftInfoTest, AnHttpsPageNeedsATrustedAuthority) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server(&identity, [](demo::DemoServer& s) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Help over TLS</title></head></html>", "text/html");
        });
    });
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "with the CA file" : "without it");
        TFmSoftInfo window;
        if (trusted) window.SetCaBundle(QString::fromStdString(TestAuthorityFile()));
        window.SetShowURL(
            QString::fromStdString(server.Base("help.tarvon.localhost") + "/plovimetrix_help.asp"));
        window.show();
        QSignalSpy loaded(window.Browser(), &QWebEngineView::loadFinished);
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        EXPECT_EQ(loaded.first().first().toBool(), trusted);
        if (trusted) {
            EXPECT_EQ(window.Browser()->title(), QStringLiteral("Help over TLS"));
        }
    }
}

TEST(SoftInfoTest, UnreachableOrMalformedAddressStaysInTheWindow) {
    TFmSoftInfo window;
    window.SetShowURL(QStringLiteral("http://127.0.0.1:1/plovimetrix_help.asp"));
    window.show();
    QSignalSpy loaded(window.Browser(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_FALSE(loaded.first().first().toBool());  // the browser shows its error page

    window.hide();
    window.SetShowURL(QStringLiteral("not a host/plovimetrix_help.asp"));
    window.show();
    QTest::qWait(200);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace vekt::testing
