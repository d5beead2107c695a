// The main window's "分析店铺": it opens the harvest window, a harvest of the
// demo shop runs there, and closing it refills the snapshot tree.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "../common/MainWindowFixture.h"
#include "common/SilentPort.h"
#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "harvest/FmReadData.h"
#include "harvest/HarvestRun.h"
#include "net/CheckUpdate.h"
#include "store/Query.h"

namespace vekt::testing {
namespace {

void WaitFor(const std::function<bool()>& done) {
    SpinUntil(done, 120000);
}

TEST_F(MainWindowFixture, ShopAssayHarvestsAndRefillsTheTree) {
    demo::DemoOptions options;
    options.items = 20;
    options.seed = 5;
    demo::DemoMarket market(options);
    market.Start();
    HostSettings hosts = market.Hosts();
    const HostSettings quiet = TestHosts();
    hosts.versionInfoHost = quiet.versionInfoHost;
    hosts.helpPageHost = quiet.helpPageHost;
    hosts.secondBrandPageHost = quiet.secondBrandPageHost;

    CreateDatabase();
    TFmMain& main = OpenWindow(hosts);
    ASSERT_EQ(SnapshotCount(), 0);
    const QString shots = QString::fromLocal8Bit(qgetenv("VEKT_SCREENSHOT_DIR"));

    int shown = 0;
    main.SetModalRunner([&](QDialog* dialog) {
        ++shown;
        auto* form = qobject_cast<TFmReadData*>(dialog);
        ASSERT_NE(form, nullptr);
        form->Run().SetPauses(RunPauses::None());
        dialog->show();
        dialog->findChild<QLineEdit*>("edtInput")
            ->setText(QString::fromStdString(market.ShopAddress()));
        auto* start = dialog->findChild<QPushButton*>("btnStart");
        start->click();
        WaitFor([&] { return start->isEnabled(); });
        // The snapshot shows in the tree when the run ends, with its item
        // count, while the harvest window is still open.
        ASSERT_EQ(SnapshotCount(), 1);
        const QString text = TreeTexts().first();
        EXPECT_TRUE(IsSnapshotText(
            text, text.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" [20个宝贝]")))
            << text.toStdString();
        if (!shots.isEmpty()) dialog->grab().save(QDir(shots).filePath("FmReadData-main.png"));
        dialog->findChild<QPushButton*>("btnClose")->click();
        EXPECT_FALSE(dialog->isVisible());
    });
    main.findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(SnapshotCount(), 1);
    ClickNode(0);
    QApplication::processEvents();
    if (!shots.isEmpty()) main.grab().save(QDir(shots).filePath("FmMain-after-harvest.png"));
}

TEST_F(MainWindowFixture, MinimiseFromTheHarvestWindowTakesTheWholeProgramAndTheTrayBringsItBack) {
    CreateDatabase();
    TFmMain& main = OpenWindow();
    auto* tic = main.findChild<QSystemTrayIcon*>("tic");
    ASSERT_NE(tic, nullptr);
    // A top-level window of its own, as the tray icon has on an X desktop.
    QPushButton trayStandIn(QStringLiteral("tray"));
    trayStandIn.show();
    int trayClicks = 0;
    QObject::connect(&trayStandIn, &QPushButton::clicked, [&] { ++trayClicks; });

    int shown = 0;
    main.SetModalRunner([&](QDialog* dialog) {
        ++shown;
        // What exec() does, without its nested loop.
        dialog->setAttribute(Qt::WA_ShowModal, true);
        dialog->show();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeModalWidget(), dialog);
        // The tray icon's window is not blocked by the harvest window.
        QTest::mouseClick(trayStandIn.windowHandle(), Qt::LeftButton, {},
                          trayStandIn.rect().center());
        EXPECT_EQ(trayClicks, 1);

        dialog->findChild<QPushButton*>("btnMinimize")->click();
        QApplication::processEvents();
        EXPECT_TRUE(main.isMinimized() || !main.isVisible());
        EXPECT_TRUE(dialog->isMinimized());
        EXPECT_TRUE(dialog->isVisible());  // still shown modally, not ended

        emit tic->activated(QSystemTrayIcon::DoubleClick);
        QApplication::processEvents();
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isMinimized());
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        dialog->findChild<QPushButton*>("btnClose")->click();
    });
    main.findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_EQ(shown, 1);
}

// Closing the program while a harvest reads ends the run as Stop does: its
// state is "stopped" and the items read so far stay, instead of a run left
// "running" until the next open calls it incomplete.
TEST_F(MainWindowFixture, QuittingDuringAHarvestStopsItAndKeepsItsRows) {
    demo::DemoOptions options;
    options.items = 40;
    options.seed = 5;
    options.latencyMs = 30;
    demo::DemoMarket market(options);
    market.Start();
    HostSettings hosts = market.Hosts();
    const HostSettings quiet = TestHosts();
    hosts.versionInfoHost = quiet.versionInfoHost;
    hosts.helpPageHost = quiet.helpPageHost;
    hosts.secondBrandPageHost = quiet.secondBrandPageHost;
    CreateDatabase();
    TFmMain& main = OpenWindow(hosts);

    main.SetModalRunner([&](QDialog* dialog) {
        auto* form = qobject_cast<TFmReadData*>(dialog);
        ASSERT_NE(form, nullptr);
        form->Run().SetPauses(RunPauses::None());
        dialog->setAttribute(Qt::WA_ShowModal, true);
        dialog->show();
        dialog->findChild<QLineEdit*>("edtInput")
            ->setText(QString::fromStdString(market.ShopAddress()));
        dialog->findChild<QSpinBox*>("edtThrCount")->setValue(1);
        dialog->findChild<QPushButton*>("btnStart")->click();
        // One downloader: by its third item, the first two are stored.
        WaitFor(
            [&] { return form->Run().LogLines().filter(QStringLiteral("正在读取")).size() >= 3; });
        ASSERT_TRUE(form->Run().Running());
        main.close();  // the window's close box, or "退出"
        EXPECT_FALSE(form->Run().Running());
        dialog->done(QDialog::Rejected);
    });
    main.findChild<QToolButton*>("btnShopAssay")->click();
    window_.reset();

    Database db(PathOf("vektdb.hdb"));
    Query q(db);
    q.Open("select Status from RunInfo");
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(Query::ToText(q.FieldAt(0, 0)), "stopped");
    q.Open("select count(*) from ItemList");
    const std::int64_t kept = Query::ToInteger(q.FieldAt(0, 0));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
}

// The window destroyed without a close first (the end of main after a
// signal, a test's teardown) while a harvest reads and the update check
// waits for a service that never answers: the workers are cut and joined
// before Qt deletes the windows they report to, nothing is left running,
// and the connection, which outlives the window, still works.
TEST_F(MainWindowFixture, DestroyingTheWindowMidRunEndsItsThreadsBeforeItsWindows) {
    demo::DemoOptions options;
    options.items = 40;
    options.seed = 5;
    options.latencyMs = 30;
    demo::DemoMarket market(options);
    market.Start();
    SilentPort silent;
    HostSettings hosts = market.Hosts();
    const HostSettings quiet = TestHosts();
    hosts.versionInfoHost = "http://127.0.0.1:" + std::to_string(silent.Port());
    hosts.helpPageHost = quiet.helpPageHost;
    hosts.secondBrandPageHost = quiet.secondBrandPageHost;
    CreateDatabase();
    TFmMain& main = OpenWindow(hosts);
    main.StartUpdateCheck();

    QPointer<TFmReadData> form;
    main.SetModalRunner([&](QDialog* dialog) {
        form = qobject_cast<TFmReadData*>(dialog);
        ASSERT_NE(form, nullptr);
        form->Run().SetPauses(RunPauses::None());
        dialog->show();
        dialog->findChild<QLineEdit*>("edtInput")
            ->setText(QString::fromStdString(market.ShopAddress()));
        dialog->findChild<QSpinBox*>("edtThrCount")->setValue(2);
        dialog->findChild<QPushButton*>("btnStart")->click();
        WaitFor(
            [&] { return form->Run().LogLines().filter(QStringLiteral("正在读取")).size() >= 3; });
    });
    main.findChild<QToolButton*>("btnShopAssay")->click();
    ASSERT_TRUE(form && form->Run().Running());
    ASSERT_EQ(TCheckUpdate::Running(), 1);

    window_.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(TCheckUpdate::Running(), 0);
    Query q(*start_.db);  // the connection is whole
    q.Open("select count(*) from ItemList");
    const std::int64_t kept = Query::ToInteger(q.FieldAt(0, 0));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
    // Nothing writes any more.
    QTest::qWait(200);
    q.Open("select count(*) from ItemList");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), kept);
}

}  // namespace
}  // namespace vekt::testing
