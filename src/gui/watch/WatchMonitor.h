#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "watch/WatchScheduler.h"

namespace vekt {

class Database;
class HarvestRun;
class TFmMain;
class TFmWatch;

// The watch list inside the desktop program: a WatchScheduler on its own
// thread harvests the due shops in the background while vekt runs (in the
// tray too), and this object carries what it reports to the main window: the
// progress in the status bar, a tray message with the alerts after each run,
// the snapshot tree refilled after a run that stored a snapshot, and the
// monitoring window ("店铺监控").
//
// A manual harvest and a watched one never fetch at once: while the harvest
// window is open or its run goes on, the scheduler is held, and a watched run
// under way is stopped first (its entry stays due and runs once the hold
// ends). Destroying this object stops a watched run as Stop does and waits
// for it, so it goes before the database connection.
class WatchMonitor : public QObject {
    Q_OBJECT
public:
    // The scheduler starts at once; `adjust` (may be empty) changes its
    // settings first (tests: no pauses, a test clock).
    WatchMonitor(TFmMain& main, Database& db, const HostSettings& hosts,
                 const std::function<void(WatchSettings&)>& adjust = {});
    ~WatchMonitor() override;

    WatchScheduler& Scheduler() const { return *scheduler_; }
    TFmWatch* Window() const { return window_; }
    // "店铺监控": shows the monitoring window (raised when already shown).
    void ShowWindow();

    // The harvest window is about to open: holds the scheduler and waits
    // until a watched run under way has stopped.
    void HarvestWindowOpening();
    // It has closed; the hold lasts while its run still goes on.
    void HarvestWindowClosed();
    // The program is about to end: no watched run starts any more, and one
    // under way is stopped as Stop does and waited for (a moment).
    void ProgramClosing();
    // Follows the manual runs of the harvest window's run object.
    void FollowManualRun(HarvestRun& run);

    // Where the tray messages go (default: the main window's tray icon).
    using Notifier = std::function<void(const QString& title, const QString& text,
                                        QSystemTrayIcon::MessageIcon)>;
    void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
    // The text of the last tray message; empty when none was given.
    const QString& LastNotification() const { return lastNotification_; }

signals:
    // A watched run has ended and its result is shown (status bar, tray, tree).
    void runShown(const vekt::WatchRunResult& result);

private:
    void UpdateHold();
    // Waits, with the window disabled, until a watched run stopped by the
    // hold has ended; at most `guardMs` when that is above 0.
    void WaitForWatchedRunToStop(int guardMs);
    void RunStarted(qint64 watchId, const QString& shopUrl);
    void RunFinished(const WatchRunResult& result);
    void Notify(const QString& text, QSystemTrayIcon::MessageIcon icon);

    TFmMain& main_;
    std::unique_ptr<WatchScheduler> scheduler_;
    TFmWatch* window_ = nullptr;
    Notifier notifier_;
    QString lastNotification_;
    bool harvestWindowOpen_ = false;
    bool manualRunning_ = false;
    bool closing_ = false;
};

}  // namespace vekt
