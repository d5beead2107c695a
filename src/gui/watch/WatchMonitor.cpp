#include "watch/WatchMonitor.h"

#include <QApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>
#include <exception>

#include "app/FmMain.h"
#include "harvest/HarvestRun.h"
#include "watch/FmWatch.h"
#include "watch/WatchListModel.h"
#include "watch/WatchTexts.h"

namespace vekt {

namespace {

const QString kTrayTitle = QStringLiteral("店铺监控");

QString RunName(const WatchRunResult& result) {
    return QString::fromStdString(result.seller.empty() ? result.shopUrl : result.seller);
}

// The status-bar line when a run starts: the shop by its seller where the
// watch list knows it, else by its address.
QString RunStartedText(const WatchListModel* entries, qint64 watchId, const QString& shopUrl) {
    const WatchEntry* entry = entries->EntryAt(entries->RowOf(watchId));
    const QString name = entry ? EntryName(*entry) : shopUrl;
    return QStringLiteral("监控：正在读取 %1…").arg(name);
}

// The status-bar line after a run.
QString FinishedText(const WatchRunResult& result) {
    const QString name = RunName(result);
    if (result.Succeeded()) {
        // A complete run that left items not read says how many.
        const QString done =
            result.itemsNotRead > 0
                ? QStringLiteral("%1 读取完成（%2个宝贝未读到）").arg(name).arg(result.itemsNotRead)
                : QStringLiteral("%1 读取完成").arg(name);
        if (result.oldSid.empty())
            return result.itemsNotRead > 0
                       ? QStringLiteral("监控：%1，第一次读取，之后的运行与它对比").arg(done)
                       : QStringLiteral("监控：%1（第一次读取，之后的运行与它对比）").arg(done);
        return result.alerts.empty()
                   ? QStringLiteral("监控：%1，没有提醒").arg(done)
                   : QStringLiteral("监控：%1，%2条提醒").arg(done).arg(result.alerts.size());
    }
    if (result.status == WatchStatus::Stopped)
        return QStringLiteral("监控：%1 已停止，稍后重新运行").arg(name);
    return QStringLiteral("监控：%1 未能读完（%2），将于 %3 重试")
        .arg(name,
             result.problem.empty() ? RunStateLabel(result.status)
                                    : QString::fromStdString(result.problem),
             StampLabel(result.nextRunAt));
}

}  // namespace

WatchMonitor::WatchMonitor(TFmMain& main, Database& db, const HostSettings& hosts,
                           const std::function<void(WatchSettings&)>& adjust)
    : QObject(&main), main_(main) {
    setObjectName(QStringLiteral("WatchMonitor"));
    WatchSettings settings;
    settings.hosts = hosts;
    if (adjust) adjust(settings);
    scheduler_ = std::make_unique<WatchScheduler>(db, std::move(settings));
    window_ = new TFmWatch(db, scheduler_.get(), &main);

    // The scheduler reports from its own thread: these arrive queued.
    WatchScheduler* s = scheduler_.get();
    connect(s, &WatchScheduler::progress, this, [this](const QString& text) {
        main_.SetStatusText(text);
        window_->SetProgress(text);
    });
    connect(s, &WatchScheduler::logLine, window_, &TFmWatch::AppendLog);
    connect(s, &WatchScheduler::deliveryFailed, window_, &TFmWatch::ShowDeliveryFailure);
    connect(s, &WatchScheduler::runStarted, this,
            [this](qint64 watchId, const QString& shopUrl) { RunStarted(watchId, shopUrl); });
    connect(s, &WatchScheduler::runFinished, this,
            [this](const WatchRunResult& result) { RunFinished(result); });
    scheduler_->Start();
}

WatchMonitor::~WatchMonitor() {
    // Quitting during a watched run stops it as Stop does (its rows stay, it
    // ends stopped) and waits for it to end.
    scheduler_->Stop();
    delete window_;
    window_ = nullptr;
    scheduler_.reset();
}

void WatchMonitor::ShowWindow() {
    if (window_->isVisible()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    } else {
        window_->show();
    }
    window_->raise();
    window_->activateWindow();
}

void WatchMonitor::UpdateHold() {
    const bool held = harvestWindowOpen_ || manualRunning_ || closing_;
    if (held == scheduler_->Held()) return;
    scheduler_->SetHeld(held);
    if (closing_) return;
    // A watched run still ending after the hold keeps its own line until its
    // result is shown.
    if (held)
        window_->SetProgress(QStringLiteral("监控：手动采集进行中，监控暂停"));
    else if (!scheduler_->Busy())
        window_->SetProgress(QStringLiteral("监控：空闲"));
}

void WatchMonitor::HarvestWindowOpening() {
    harvestWindowOpen_ = true;
    UpdateHold();
    // The hold has asked the watched run to stop; the manual one starts
    // only once it has, so the two never fetch at once.
    WaitForWatchedRunToStop(0);
}

void WatchMonitor::WaitForWatchedRunToStop(int guardMs) {
    if (!scheduler_->Busy()) return;
    // Stop ends the fetches in flight, so this takes a moment.
    const QString before = main_.StatusText();
    main_.SetStatusText(QStringLiteral("监控：正在停止后台读取，请稍候…"));
    main_.setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QEventLoop wait;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &wait, [&] {
        if (!scheduler_->Busy()) wait.quit();
    });
    poll.start(50);
    if (guardMs > 0) QTimer::singleShot(guardMs, &wait, &QEventLoop::quit);
    if (scheduler_->Busy()) wait.exec();
    QApplication::restoreOverrideCursor();
    main_.setEnabled(true);
    main_.SetStatusText(before);
}

void WatchMonitor::ProgramClosing() {
    closing_ = true;
    UpdateHold();
    // Ended while the event loop still runs: once the program's loop has
    // quit, a run's end could no longer be recorded and the wait for the
    // scheduler's thread would never end.
    constexpr int kStopWaitMs = 20000;
    WaitForWatchedRunToStop(kStopWaitMs);
}

void WatchMonitor::HarvestWindowClosed() {
    harvestWindowOpen_ = false;
    UpdateHold();
}

void WatchMonitor::FollowManualRun(HarvestRun& run) {
    manualRunning_ = run.Running();
    connect(&run, &HarvestRun::runningChanged, this, [this](bool running) {
        manualRunning_ = running;
        UpdateHold();
    });
    UpdateHold();
}

void WatchMonitor::RunStarted(qint64 watchId, const QString& shopUrl) {
    window_->SetRunningEntry(watchId);
    if (window_->isVisible()) window_->Refresh(true);
    // From the first moment of the run: the shop page and the list pages
    // come before the first item, whose count the scheduler's line gives.
    const QString text = RunStartedText(window_->EntryModel(), watchId, shopUrl);
    main_.SetStatusText(text);
    window_->SetProgress(text);
}

void WatchMonitor::RunFinished(const WatchRunResult& result) {
    window_->SetRunningEntry(0);
    if (window_->isVisible()) window_->Refresh(true);
    const QString text = FinishedText(result);
    main_.SetStatusText(text);
    window_->SetProgress(text);

    if (!result.alerts.empty())
        Notify(AlertSummaryLine(RunName(result), result.alerts), QSystemTrayIcon::Information);
    else if (!result.Succeeded() && result.status != WatchStatus::Stopped)
        Notify(text, QSystemTrayIcon::Warning);

    // A new snapshot shows in the tree. A failure to list the snapshots is
    // told in the run log: no box pops up over a run nobody started by hand.
    if (!result.sid.empty()) {
        try {
            main_.RefillTree();
        } catch (const std::exception& e) {
            window_->AppendLog(QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")) +
                               QStringLiteral("监控：快照列表无法刷新：") +
                               QString::fromUtf8(e.what()));
        }
    }
    emit runShown(result);
}

void WatchMonitor::Notify(const QString& text, QSystemTrayIcon::MessageIcon icon) {
    lastNotification_ = text;
    if (notifier_) {
        notifier_(kTrayTitle, text, icon);
        return;
    }
    auto* tray = main_.findChild<QSystemTrayIcon*>(QStringLiteral("tic"));
    if (tray && tray->isVisible()) tray->showMessage(kTrayTitle, text, icon, 15000);
}

}  // namespace vekt
