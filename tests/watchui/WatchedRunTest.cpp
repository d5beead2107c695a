// The watch list inside the main window, against the demo marketplace: a
// shop added from the monitoring window is harvested in the background with
// its progress in the status bar, and its next run raises alerts in the tray
// and the alert log; a manual harvest holds the watched run; quitting during
// a watched run stops it as Stop does.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <memory>

#include "app/Dialogs.h"
#include "common/MainWindowFixture.h"
#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "harvest/FmReadData.h"
#include "harvest/HarvestRun.h"
#include "store/Query.h"
#include "store/WatchStore.h"
#include "views/DiffModel.h"
#include "views/FmShopParse.h"
#include "watch/AlertLogModel.h"
#include "watch/FmWatch.h"
#include "watch/WatchListModel.h"
#include "watch/WatchMonitor.h"

namespace vekt::testing {
namespace {

constexpr int kGuardMs = 120000;

class WatchedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ui::ResetShown();
        ui::SetAutoAnswer(true);
        path_ = (dir_.path() + QStringLiteral("/vektdb.hdb")).toStdString();
        Database::CreateFile(path_);
    }
    void TearDown() override {
        main_.reset();
        ui::SetAutoAnswer(false);
        ui::ResetShown();
    }

    void StartMarket(int day, int items = 20, int latencyMs = 0) {
        demo::DemoOptions options;
        options.items = items;
        options.seed = 5;
        options.day = day;
        options.latencyMs = latencyMs;
        if (market_) {
            options.port = market_->Port();  // the watched address stays valid
            market_.reset();
        }
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
    }

    TFmMain& OpenMain() {
        HostSettings hosts = market_->Hosts();
        const HostSettings quiet = TestHosts();
        hosts.versionInfoHost = quiet.versionInfoHost;
        hosts.helpPageHost = quiet.helpPageHost;
        hosts.secondBrandPageHost = quiet.secondBrandPageHost;
        FmMainOptions options;
        options.startUpdateCheck = false;
        options.watchSettings = [](WatchSettings& s) {
            s.pauses = RunPauses::None();
            s.backoff = {1, 1, 1};
        };
        main_.reset();
        const QString folder = dir_.path() + QLatin1Char('/');
        start_ = OpenStartDatabase(folder, {}, {});
        EXPECT_NE(start_.db, nullptr) << start_.error;
        main_ = std::make_unique<TFmMain>(folder, *start_.db, start_.inUse, hosts, options);
        main_->show();
        QApplication::processEvents();
        monitor_ = main_->Watch();
        EXPECT_NE(monitor_, nullptr);
        QObject::connect(monitor_, &WatchMonitor::runShown, main_.get(),
                         [this](const WatchRunResult& r) { shown_.push_back(r); });
        QObject::connect(main_->findChild<QStatusBar*>("stat"), &QStatusBar::messageChanged,
                         main_.get(), [this](const QString& text) { status_ << text; });
        return *main_;
    }

    // Adds the demo shop from the monitoring window, as a user does.
    void AddShopFromWindow(int threads = 3) {
        main_->findChild<QToolButton*>("btnWatch")->click();
        TFmWatch* window = monitor_->Window();
        ASSERT_TRUE(window->isVisible());
        window->SetModalRunner([&](QDialog* d) {
            d->findChild<QLineEdit*>("edtWatchAddress")
                ->setText(QString::fromStdString(market_->ShopAddress()));
            d->findChild<QRadioButton*>("rbEvery")->setChecked(true);
            d->findChild<QLineEdit*>("edtEveryHours")->setText("24");
            d->findChild<QSpinBox*>("edtWatchThreads")->setValue(threads);
            d->findChild<QLineEdit*>("edtWatchMaxBuyers")->setText("30");
            d->findChild<QLineEdit*>("edtWatchMaxReviews")->setText("20");
            d->findChild<QPushButton*>("btnOk")->click();
        });
        window->findChild<QPushButton*>("btnWatchAdd")->click();
    }
    void AddRule(const char* kind, double threshold = 0) {
        AlertRuleRow rule;
        rule.kind = kind;
        rule.threshold = threshold;
        WatchStore(main_->Db()).AddRule(rule);
    }
    std::int64_t Count(const std::string& sql) {
        Query q(main_->Db());
        q.Open(sql);
        return Query::ToInteger(q.FieldAt(0, 0));
    }
    int TreeCount() const {
        return qobject_cast<SnapshotTreeModel*>(main_->findChild<QTreeView*>("tv")->model())
            ->SnapshotCount();
    }
    WatchEntry OnlyEntry() {
        const auto entries = WatchStore(main_->Db()).Entries();
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? WatchEntry{} : entries[0];
    }

    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<demo::DemoMarket> market_;
    StartDatabase start_;  // outlives the window built on it
    std::unique_ptr<TFmMain> main_;
    WatchMonitor* monitor_ = nullptr;
    std::vector<WatchRunResult> shown_;
    QStringList status_;
};

TEST_F(WatchedRunTest, RunsInTheBackgroundAndShowsItsAlerts) {
    StartMarket(0);
    TFmMain& main = OpenMain();
    QString notified;
    monitor_->SetNotifier([&](const QString&, const QString& text, QSystemTrayIcon::MessageIcon) {
        notified = text;
    });
    AddShopFromWindow();
    AddRule("price_drop", 5);
    AddRule("new_item");

    // Due at once: the first run is the baseline, with no alerts.
    ASSERT_TRUE(SpinUntil([&] { return shown_.size() == 1; }, kGuardMs));
    EXPECT_EQ(shown_[0].status, WatchStatus::Complete);
    EXPECT_TRUE(shown_[0].alerts.empty());
    EXPECT_TRUE(notified.isEmpty());
    const QString seller = QString::fromStdString(shown_[0].seller);
    // The progress names the seller as soon as the shop page has named it,
    // on the shop's first run too.
    const QRegularExpression progress(
        QStringLiteral("^监控：正在读取 %1（\\d+/\\d+）$").arg(QRegularExpression::escape(seller)));
    EXPECT_FALSE(status_.filter(progress).isEmpty()) << status_.join('\n').toStdString();
    status_.clear();
    EXPECT_EQ(TreeCount(), 1);
    EXPECT_EQ(main.StatusText().left(3), "监控：");
    TFmWatch* window = monitor_->Window();
    WatchListModel* entries = window->EntryModel();
    ASSERT_EQ(entries->rowCount(), 1);
    EXPECT_EQ(entries->index(0, WatchListModel::Seller).data().toString(), seller);
    EXPECT_EQ(entries->index(0, WatchListModel::LastState).data().toString(), "完整");

    // Three days on, "立即运行": the alerts reach the tray and the alert log.
    StartMarket(3);
    window->ChooseEntry(0);
    window->findChild<QPushButton*>("btnRunNow")->click();
    ASSERT_TRUE(SpinUntil([&] { return shown_.size() == 2; }, kGuardMs));
    const WatchRunResult& second = shown_[1];
    EXPECT_EQ(second.status, WatchStatus::Complete);
    EXPECT_EQ(second.oldSid, shown_[0].sid);
    ASSERT_FALSE(second.alerts.empty());
    EXPECT_TRUE(
        notified.startsWith(seller + QStringLiteral("：%1条提醒：").arg(second.alerts.size())))
        << notified.toStdString();
    EXPECT_FALSE(notified.contains('\n'));
    EXPECT_EQ(monitor_->LastNotification(), notified);
    EXPECT_EQ(main.StatusText(),
              QStringLiteral("监控：%1 读取完成，%2条提醒").arg(seller).arg(second.alerts.size()));
    EXPECT_EQ(TreeCount(), 2);
    EXPECT_FALSE(status_.filter(progress).isEmpty()) << status_.join('\n').toStdString();
    AlertLogModel* log = window->AlertModel();
    EXPECT_EQ(log->rowCount(), static_cast<int>(second.alerts.size()));
    EXPECT_EQ(Count("select count(*) from AlertLog where SID = '" + second.sid + "'"),
              static_cast<std::int64_t>(second.alerts.size()));
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>("mmoWatchLog")
                    ->toPlainText()
                    .contains(QStringLiteral("提醒：")));

    // A double click on an alert compares the two snapshots.
    int compared = 0;
    window->SetModalRunner([&](QDialog* dialog) {
        dialog->show();
        auto* compare = qobject_cast<TFmShopParse*>(dialog);
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(compare->Snapshot().Sid, second.sid);
        EXPECT_GT(compare->Model()->rowCount(), 0);
        ++compared;
        dialog->hide();
    });
    window->OpenAlert(0);
    EXPECT_EQ(compared, 1);
}

TEST_F(WatchedRunTest, AManualHarvestHoldsTheWatchedRunUntilItEnds) {
    // Slow answers keep the watched run going while the harvest window opens;
    // few items keep its second, complete run short.
    StartMarket(0, 12, 30);
    TFmMain& main = OpenMain();
    AddShopFromWindow(1);
    ASSERT_TRUE(SpinUntil([&] { return status_.filter(QStringLiteral("正在读取")).size() >= 2; },
                          kGuardMs));
    ASSERT_TRUE(monitor_->Scheduler().Busy());

    int busyDuringManual = 0;
    bool manualRan = false;
    main.SetModalRunner([&](QDialog* dialog) {
        auto* form = qobject_cast<TFmReadData*>(dialog);
        if (!form) return;
        // The watched run has stopped before the harvest window shows.
        EXPECT_FALSE(monitor_->Scheduler().Busy());
        EXPECT_TRUE(monitor_->Scheduler().Held());
        form->Run().SetPauses(RunPauses::None());
        dialog->show();
        dialog->findChild<QLineEdit*>("edtInput")
            ->setText(QString::fromStdString(market_->ShopAddress()));
        auto* start = dialog->findChild<QPushButton*>("btnStart");
        start->click();
        manualRan = SpinUntil(
            [&] {
                if (monitor_->Scheduler().Busy()) ++busyDuringManual;
                return start->isEnabled();
            },
            kGuardMs);
        dialog->findChild<QPushButton*>("btnClose")->click();
    });
    main.findChild<QToolButton*>("btnShopAssay")->click();
    EXPECT_TRUE(manualRan);
    EXPECT_EQ(busyDuringManual, 0);

    // The stopped run kept its rows; the entry stayed due and runs again now.
    ASSERT_GE(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].status, WatchStatus::Stopped);
    EXPECT_FALSE(monitor_->Scheduler().Held());
    ASSERT_TRUE(SpinUntil([&] { return shown_.size() >= 2; }, kGuardMs));
    EXPECT_EQ(shown_.back().status, WatchStatus::Complete);
    EXPECT_EQ(Count("select count(*) from RunInfo where Status = 'stopped'"), 1);
    EXPECT_EQ(Count("select count(*) from RunInfo where Status = 'complete'"), 2);
    EXPECT_EQ(OnlyEntry().lastStatus, WatchStatus::Complete);
}

// From its first moment a watched run is named in the window's status line
// and the status bar: the shop page and list pages come long before the
// first item's count, and the window must not say "空闲" meanwhile.
TEST_F(WatchedRunTest, TheStatusLineShowsARunFromItsStart) {
    StartMarket(0, 6, 400);
    OpenMain();
    AddShopFromWindow(1);
    TFmWatch* window = monitor_->Window();
    auto* state = window->findChild<QLabel*>("lblWatchState");
    ASSERT_NE(state, nullptr);
    WatchListModel* entries = window->EntryModel();
    ASSERT_TRUE(SpinUntil(
        [&] {
            return entries->rowCount() == 1 &&
                   entries->index(0, WatchListModel::LastState).data().toString() == "正在读取";
        },
        kGuardMs));
    const QString address = QString::fromStdString(market_->ShopAddress());
    EXPECT_EQ(state->text(), QStringLiteral("监控：正在读取 %1…").arg(address));
    EXPECT_EQ(main_->StatusText(), state->text());
    // Then the scheduler's count of the items read.
    ASSERT_TRUE(
        SpinUntil([&] { return state->text().contains(QStringLiteral("（1/")); }, kGuardMs));
    monitor_->Scheduler().RequestStop();
}

TEST_F(WatchedRunTest, QuittingDuringAWatchedRunStopsItAndKeepsItsRows) {
    StartMarket(0, 40, 30);
    OpenMain();
    AddShopFromWindow(1);
    const std::string due = OnlyEntry().nextRunAt;
    // One downloader: by its third item, the first two are stored.
    ASSERT_TRUE(SpinUntil([&] { return status_.filter(QStringLiteral("正在读取")).size() >= 3; },
                          kGuardMs));
    main_.reset();  // quit: the window, then the connection
    start_ = {};

    Database db(path_);
    Query q(db);
    q.Open("select Status from RunInfo");
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(Query::ToText(q.FieldAt(0, 0)), "stopped");
    q.Open("select count(*) from ItemList");
    const std::int64_t kept = Query::ToInteger(q.FieldAt(0, 0));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
    const std::vector<WatchEntry> entries = WatchStore(db).Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].lastStatus, WatchStatus::Stopped);
    EXPECT_EQ(entries[0].nextRunAt, due);  // still due at the next start
    EXPECT_TRUE(entries[0].claimedBy.empty());
}

}  // namespace
}  // namespace vekt::testing
