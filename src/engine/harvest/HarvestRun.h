#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harvest/RunPauses.h"
#include "harvest/ShopReaderResult.h"
#include "net/BlockBackoff.h"
#include "net/HostSettings.h"
#include "store/RunStatus.h"

namespace vekt {

class AbortSignal;
class Database;
class UiChannel;
class WorkerGroup;
struct RunSettings;
struct RunState;

// The harvest run object: it starts and stops runs of one shop, owns the
// state that a run's worker threads share (RunSID, PendingItems,
// RunningDownloads, ShopReaderActive, StopRequested, InputText), keeps the
// run log, and decides when a run is complete. It lives on the event-loop
// thread and changes the shared state only there; workers reach it through
// events. It needs an event loop, not a window: the harvest window and
// vekt-harvest both drive it.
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
    // True from Start until the current run is complete.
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
    // The current run is complete (its ItemCount is written).
    void runCompleted(const QString& sid);
    // The current run's shop reader has reported done with its result code.
    void shopReaderDone(vekt::ShopReaderResult result);
    // Every worker thread of every run has ended.
    void workersFinished();
    // An error that no worker handles (writing the item count failed).
    void errorOccurred(const QString& message);

protected:
    bool event(QEvent* e) override;

private:
    void SetRunning(bool running);
    void StartShopReader(const QString& rawInput);
    void StartControlThread();
    void TestCompletion(const std::shared_ptr<RunState>& run);
    // Stops a run one of whose statements gave up on the database server.
    void NoteServerLoss(RunState& run);
    void UpdateSnapshotItemCount(const std::string& sid);
    // RunInfo: the running row at Start, the end state and counts at completion.
    // The new run's SID, with its `running` row written under it.
    std::string RecordRunStart(const RunSettings& settings);
    // Returns the lines for the run log (warnings, the counts and the state).
    std::vector<std::string> RecordRunEnd(RunState& run);
    // The input is not a web address: the run ends at once, saying why.
    void RefuseAddress(const std::shared_ptr<RunState>& run, const QString& rawInput);
    void CountListed(RunState& run, std::size_t count);
    std::string NextSid();
    bool SpawnWorker(std::function<void()> body);

    Database& db_;
    HostSettings hosts_;
    RunPauses pauses_;
    BackoffPolicy backoff_;
    std::shared_ptr<UiChannel> ui_;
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
