#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harvest/RunEvent.h"
#include "harvest/RunEventQueue.h"
#include "harvest/RunPauses.h"
#include "harvest/ShopReaderResult.h"
#include "net/BlockBackoff.h"
#include "net/HostSettings.h"
#include "store/RunStatus.h"

namespace vekt {

class AbortSignal;
class Database;
class WorkerGroup;
struct RunSettings;
struct RunState;

// The harvest run object: it starts and stops runs of one shop, owns the
// state that a run's worker threads share (RunSID, PendingItems,
// RunningDownloads, ShopReaderActive, StopRequested, InputText), keeps the
// run log, and decides when a run is complete. It lives on one thread (the
// event loop's, or the watch scheduler's) and keeps its own part of the state
// only there; workers reach it through typed events on one queue
// (RunEvent.h), which it hands on in order (runEvent). It needs an event
// loop or a caller that pumps its events (PumpEvents), not a window: the
// harvest window, vekt-harvest and the watch scheduler drive it.
class HarvestRun : public QObject {
    Q_OBJECT
public:
    explicit HarvestRun(Database& db, HostSettings hosts = ProcessHostSettings(),
                        QObject* parent = nullptr);
    // Aborts every run still going (fetches in flight end at once) and waits
    // for all worker threads, so none outlives the database or this object.
    ~HarvestRun() override;

    // Starts a run of the address `input` (trimmed here; blank: returns false
    // and nothing happens). `rawInput` as typed goes into the first log line.
    // An earlier run still going keeps its own state and SID.
    bool Start(const QString& rawInput, int threadCount, int maxBuyers, int maxReviews);
    // The fixed waits of the runs started from now on; today's defaults
    // unless set (tests set none).
    void SetPauses(const RunPauses& pauses) { pauses_ = pauses; }
    // The waits before a blocked request is tried again, for the runs
    // started from now on (tests make them short).
    void SetBackoff(const BackoffPolicy& backoff) { backoff_ = backoff; }
    // Asks every run still going to stop: no further list, deal-record or
    // review page and no further downloader, and the requests under way end
    // at once (a slow server would otherwise hold the stop up until its
    // time-out). Items whose own figures were not read in full are not stored.
    void Stop();
    // Stop, and end every fetch in flight at once (quitting the program).
    void Abort();
    // Abort, then wait for every worker thread to end; afterwards nothing
    // starts any more. Runs by itself when the application is about to quit,
    // so no worker outlives the database the program closes after its loop.
    void Shutdown();

    // For a caller without an event loop (the watch scheduler's thread): the
    // events are handed over only by PumpEvents on this object's thread, and
    // the event loop is never woken for them. Call before the first Start.
    void DeliverOnCaller();
    // Waits up to `upTo` for an event that needs this object now (an end),
    // then hands over every queued event, in order. Interrupt ends the wait.
    void PumpEvents(std::chrono::milliseconds upTo);
    // Ends a wait in PumpEvents at once; safe from any thread.
    void Interrupt();

    // What the runs' events cost the thread that handles them: events
    // posted by the workers, and the times they woke that thread.
    struct EventTraffic {
        std::uint64_t posted = 0, wakeUps = 0;
    };
    EventTraffic Traffic() const;

    // The run log: each line "hh:mm:ss text"; emptied when it holds 3000 lines.
    void AddLog(const QString& text);
    // A line as it stands, without a time.
    void AddRawLine(const QString& text);
    void ClearLog();
    const QStringList& LogLines() const { return log_; }

    // The state of the current (latest) run.
    QString RunSID() const;
    QString InputText() const;
    QStringList PendingItems() const;
    int RunningDownloads() const;
    bool ShopReaderActive() const;
    bool StopRequested() const;
    // The waits the current run uses; before the first run, those of the next.
    RunPauses Pauses() const;
    // True from Start until the current run is complete (its end written).
    bool Running() const;
    // How the current run ended (complete, stopped, incomplete, blocked);
    // none until it is complete.
    std::optional<RunStatus> EndStatus() const;
    // Worker threads of every run that have not ended yet.
    int ActiveWorkers() const { return activeWorkers_.load(); }

signals:
    void logLine(const QString& line);
    void logCleared();
    void runningChanged(bool running);
    // Every event of the current run, in the order its workers sent it,
    // after the run object has taken it into account; the run's end
    // (RunEnded) comes before runCompleted.
    void runEvent(const vekt::RunEvent& event);
    // The current run is complete (its ItemCount is written).
    void runCompleted(const QString& sid);
    // The current run's shop reader has reported done with its result code.
    void shopReaderDone(vekt::ShopReaderResult result);
    // Every worker thread of every run has ended.
    void workersFinished();
    // An error that no worker handles (writing the listed count or the run's end failed).
    void errorOccurred(const QString& message);

protected:
    bool event(QEvent* e) override;

private:
    void DeliverEvents();
    void Handle(RunMessage& message);
    void HandleRunEvent(const std::shared_ptr<RunState>& run, RunEvent& event);
    void EndShopReader(const std::shared_ptr<RunState>& run, const ShopReaderEnded& ended);
    void EndRun(const std::shared_ptr<RunState>& run, const RunEnded& ended);
    void SetRunning(bool running);
    void StartShopReader(const QString& rawInput);
    void StartControlThread();
    void TestCompletion(const std::shared_ptr<RunState>& run);
    // Stops a run one of whose statements gave up on the database server.
    void NoteServerLoss(RunState& run);
    // Has a worker write the end of a complete run (RunEndRecord.h); its
    // RunEnded event ends the run here.
    void RecordEnd(const std::shared_ptr<RunState>& run);
    // RunInfo's running row at Start: the new run's SID, with its row written
    // under it.
    std::string RecordRunStart(const RunSettings& settings);
    // The input is not a web address: the run ends at once, saying why.
    void RefuseAddress(const std::shared_ptr<RunState>& run, const QString& rawInput,
                       const std::string& problem);
    std::string NextSid();
    bool SpawnWorker(std::function<void()> body);

    Database& db_;
    HostSettings hosts_;
    RunPauses pauses_;
    BackoffPolicy backoff_;
    std::shared_ptr<RunEventQueue> events_;
    // Taken from the queue and not yet handled: a handler that runs a nested
    // event loop (a message box) lets later deliveries go on from here, in order.
    std::deque<RunMessage> delivering_;
    std::atomic<bool> onCaller_{false};
    std::shared_ptr<AbortSignal> abort_;
    std::unique_ptr<WorkerGroup> workers_;
    std::shared_ptr<RunState> current_;
    std::vector<std::shared_ptr<RunState>> live_;  // runs not complete yet
    std::string lastSid_;
    bool idleStop_ = false;              // Stop pressed with no run under way
    std::atomic<int> activeWorkers_{0};  // workers started and not ended yet
    QStringList log_;
    QTimer deliverTimer_;
};

}  // namespace vekt
Q_DECLARE_METATYPE(vekt::RunEvent)
