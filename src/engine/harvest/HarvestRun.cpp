#include "harvest/HarvestRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <thread>

#include "harvest/ItemListControlThr.h"
#include "harvest/ReadShopInfoThr.h"
#include "harvest/RunAnomalies.h"
#include "harvest/RunEvents.h"
#include "harvest/RunState.h"
#include "harvest/ShopAddressInput.h"
#include "harvest/WorkerGroup.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/ReconnectBudget.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "text/ControlChars.h"
#include "text/Gbk.h"

namespace vekt {

namespace {
constexpr int kMaxLogLines = 3000;
// The note of a run during which the database server went away.
constexpr const char kServerLostNote[] = "与数据库服务器的连接中断且未能恢复,部分数据未保存";
// How late a worker's log line may reach the log while a run is under way.
constexpr int kLogDeliveryMs = 100;

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// The local time of day, "hh:mm:ss", for a log line. Working out the local
// time costs a time-zone lookup, and a run logs many lines a second: the
// text is made once a second.
QString ClockText() {
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        second = now;
        text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("hh:mm:ss"));
    }
    return text;
}

// A log line is one line: control characters that outside text brings in
// (a typed address, a page's item id, a server's message) are shown as
// escapes, never as line breaks that split the line.
QString OneLine(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return QString::fromStdString(EscapeControlChars(text.toStdString()));
    return text;
}
}  // namespace

HarvestRun::HarvestRun(Database& db, HostSettings hosts, QObject* parent)
    : QObject(parent),
      db_(db),
      hosts_(std::move(hosts)),
      ui_(std::make_shared<UiChannel>(this)),
      abort_(std::make_shared<AbortSignal>()),
      workers_(std::make_unique<WorkerGroup>([ui = ui_](const std::string& what) {
          ui->Post(new LogEvent("程序发生异常:" + what));
      })) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HarvestRun::Shutdown);
    deliverTimer_.setInterval(kLogDeliveryMs);
    connect(&deliverTimer_, &QTimer::timeout, this, [this] { ui_->Deliver(); });
}

HarvestRun::~HarvestRun() {
    Shutdown();
}

void HarvestRun::Shutdown() {
    Abort();
    // Workers waiting for this thread are released, then joined; events they
    // posted meanwhile are dropped with this object.
    ui_->Close();
    workers_->JoinAll();
}

std::string HarvestRun::NextSid() {
    // Two runs never share a SID, even when started within one millisecond.
    std::string sid = MakeSid(NowDateTime());
    while (sid <= lastSid_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sid = MakeSid(NowDateTime());
    }
    lastSid_ = sid;
    return sid;
}

bool HarvestRun::SpawnWorker(std::function<void()> body) {
    ++activeWorkers_;
    // The end notice goes out however the body leaves, so that the count of
    // active workers still reaches 0; what the body threw goes on to the
    // group, which logs it.
    const bool started = workers_->Spawn([ui = ui_, abort = abort_, body = std::move(body)] {
        // Quitting also ends a wait for the database server to come back.
        const ReconnectStopScope stopWaits(*abort->Flag());
        try {
            body();
        } catch (...) {
            ui->Post(new WorkerEndedEvent);
            throw;
        }
        ui->Post(new WorkerEndedEvent);
    });
    if (!started) --activeWorkers_;
    return started;
}

bool HarvestRun::Start(const QString& rawInput, int threadCount, int maxBuyers, int maxReviews) {
    const QString input = rawInput.trimmed();
    if (input.isEmpty() || ui_->Closed()) return false;
    // An address typed without a scheme gets "http://"; what is still not a
    // web address ends the run at once.
    const ShopAddressInput checked = CheckShopAddress(input.toStdString());
    threadCount = std::clamp(threadCount, 1, 30);
    auto run = std::make_shared<RunState>(
        RecordRunStart({threadCount, maxBuyers, maxReviews}),
        checked.problem.empty() ? checked.address : input.toStdString(), threadCount, maxBuyers,
        maxReviews, db_, hosts_, ui_, abort_,
        [this](std::function<void()> body) { return SpawnWorker(std::move(body)); });
    run->pauses = pauses_;
    run->backoff = backoff_;
    run->serverGiveUpsAtStart = db_.ServerGiveUps();
    current_ = run;
    live_.push_back(run);
    idleStop_ = false;
    if (!checked.problem.empty()) {
        run->shopProblem = checked.problem;
        RefuseAddress(run, rawInput);
        return true;
    }
    StartShopReader(rawInput);
    StartControlThread();
    return true;
}

void HarvestRun::StartShopReader(const QString& rawInput) {
    auto reader = std::make_unique<TReadShopInfo>(current_);
    reader->SetInputText(current_->inputText);
    reader->SetSID(current_->sid);
    TReadShopInfo::Start(std::move(reader));
    SetRunning(true);
    AddLog(QStringLiteral("开始读 ") + rawInput + QStringLiteral(" 的数据..."));
    const QString address = QString::fromStdString(current_->inputText);
    if (address != rawInput.trimmed()) AddLog(QStringLiteral("网址前加上了 http:// : ") + address);
}

void HarvestRun::RefuseAddress(const std::shared_ptr<RunState>& run, const QString& rawInput) {
    SetRunning(true);
    AddLog(QStringLiteral("开始读 ") + rawInput + QStringLiteral(" 的数据..."));
    AddLog(QString::fromStdString(run->shopProblem) + QStringLiteral(",采集结束."));
    {
        std::lock_guard lock(run->mutex);
        run->shopReaderActive = false;
    }
    run->shopResult = ShopReaderResult::AddressInvalid;
    // After Start has returned, as a reader's done notice would come.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run == current_) emit shopReaderDone(ShopReaderResult::AddressInvalid);
            TestCompletion(run);
        },
        Qt::QueuedConnection);
}

std::string HarvestRun::RecordRunStart(const RunSettings& settings) {
    // Workers on other machines sharing the database take SIDs from their own
    // clocks: the unique SID of the run's row decides, and a run that finds
    // its SID taken takes the next millisecond's.
    constexpr int kAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        const std::string sid = NextSid();
        try {
            if (RunInfoStore(db_).StartRun(sid, settings, NowDateTime()) || attempt == kAttempts)
                return sid;
        } catch (const std::exception& error) {
            emit errorOccurred(QString::fromStdString(error.what()));
            return sid;
        }
    }
}

void HarvestRun::CountListed(RunState& run, std::size_t count) {
    // Ids that come after the run completed (Stop while a list page was
    // under way) are never handed out and not counted.
    if (run.completed) return;
    run.tally.AddListed(static_cast<std::int64_t>(count));
    try {
        RunInfoStore(db_).UpdateListed(run.sid, run.tally.Counts().listed);
    } catch (const std::exception& error) {
        emit errorOccurred(QString::fromStdString(error.what()));
    }
}

std::vector<std::string> HarvestRun::RecordRunEnd(RunState& run) {
    RunInfoStore store(db_);
    // Listed items never handed out: Stop, or the run gave up after blocks.
    std::deque<std::string> left;
    {
        std::lock_guard lock(run.mutex);
        left = run.pending;
    }
    for (const std::string& id : left)
        run.sink->Issue(run.sid, {GbkToUtf8(id), IssueKind::Stopped, "not started"});
    run.tally.AddNeverStarted(static_cast<std::int64_t>(left.size()));

    const std::vector<std::string> lostPages = run.tally.LostListPages();
    const RunCounts counts = run.tally.Counts();
    RunEnd end;
    end.gaveUpBlocked = run.gaveUp || run.shopBlocked;
    end.stopRequested = run.stopRequested;
    end.shopUnread = run.shopResult != ShopReaderResult::ReadOk;
    end.listPageLost = !lostPages.empty();
    end.serverLost = run.serverLost;
    // A snapshot of no item is no harvest of the shop, whatever else went well.
    end.noItemStored = counts.listed > 0 && counts.read == 0;
    const std::vector<std::string> cutHosts = run.breaker.CutHosts();
    end.hostCut = !cutHosts.empty();
    const RunStatus status = vekt::EndStatus(end);
    run.status = status;

    std::vector<std::string> notes;
    if (!run.shopProblem.empty()) notes.push_back(run.shopProblem);
    if (run.serverLost) notes.push_back(kServerLostNote);
    if (run.gaveUp)
        notes.push_back("连续" + std::to_string(RunTally::kBlockedInRow) +
                        "个宝贝被拦截,停止分派宝贝");
    if (!lostPages.empty()) notes.push_back("未读取的宝贝列表页: " + Join(lostPages, ", "));
    if (end.noItemStored) notes.push_back(kNoItemStoredNote);
    for (const std::string& host : cutHosts) notes.push_back(HostCutText(host));
    std::vector<std::string> warnings;
    if (run.shopResult == ShopReaderResult::ReadOk) {
        std::optional<SnapshotFigures> previous;
        if (const auto sid = store.PreviousCompleteSnapshot(run.sid))
            previous = store.Figures(*sid);
        warnings = RunAnomalies(store.Figures(run.sid), previous);
        notes.insert(notes.end(), warnings.begin(), warnings.end());
    }
    store.FinishRun(run.sid, status, counts, Join(notes, "；"), NowDateTime());

    std::vector<std::string> lines = warnings;
    if (end.noItemStored) lines.push_back(kNoItemStoredNote);
    lines.push_back("共列出" + std::to_string(counts.listed) + "个宝贝: 读取" +
                    std::to_string(counts.read) + "个, 失败" + std::to_string(counts.failed) +
                    "个, 被拦截" + std::to_string(counts.blocked) + "个, 未读取" +
                    std::to_string(counts.stopped) +
                    "个. 采集结果: " + RunStateText(status, counts));
    return lines;
}

void HarvestRun::StartControlThread() {
    auto control = std::make_unique<TItemListControlThr>(current_);
    control->SetThreadCount(current_->threadCount);
    control->SetMaxBuyers(current_->maxBuyers);
    control->SetMaxReviews(current_->maxReviews);
    // Logged here, on this thread, rather than by the control thread: its
    // lines are posted, and a shop page that fails at once could otherwise
    // complete the run before this line arrives, after "程序执行完成!".
    AddLog(QStringLiteral("控制下载线程启动..."));
    TItemListControlThr::Start(std::move(control));
}

void HarvestRun::Stop() {
    idleStop_ = true;
    if (current_) current_->RequestStop();
    for (auto& run : live_) run->RequestStop();
    AddLog(QStringLiteral("正在终止程序,此过程可能需要几分钟时间,请稍候..."));
}

void HarvestRun::Abort() {
    abort_->Raise();
    for (auto& run : live_) {
        run->RequestStop();
        // Idle download workers end now rather than when the control thread
        // gets round to it.
        run->downloaders.Close();
    }
}

void HarvestRun::AddLog(const QString& text) {
    if (log_.size() >= kMaxLogLines) ClearLog();
    const QString line =
        text.trimmed().isEmpty() ? QString() : ClockText() + QLatin1Char(' ') + OneLine(text);
    log_.append(line);
    emit logLine(line);
}

void HarvestRun::AddRawLine(const QString& text) {
    if (log_.size() >= kMaxLogLines) ClearLog();
    const QString line = OneLine(text);
    log_.append(line);
    emit logLine(line);
}

void HarvestRun::ClearLog() {
    log_.clear();
    emit logCleared();
}

void HarvestRun::SetRunning(bool running) {
    // While a run is under way its log lines are taken over a few times a
    // second, rather than each waking this thread.
    if (running)
        deliverTimer_.start();
    else
        deliverTimer_.stop();
    emit runningChanged(running);
}

QString HarvestRun::RunSID() const {
    return current_ ? QString::fromStdString(current_->sid) : QString();
}

QString HarvestRun::InputText() const {
    return current_ ? QString::fromStdString(current_->inputText) : QString();
}

QStringList HarvestRun::PendingItems() const {
    QStringList out;
    if (!current_) return out;
    std::lock_guard lock(current_->mutex);
    for (const auto& id : current_->pending) out.append(QString::fromStdString(id));
    return out;
}

int HarvestRun::RunningDownloads() const {
    return current_ ? current_->runningDownloads.load() : 0;
}

bool HarvestRun::ShopReaderActive() const {
    return current_ ? current_->shopReaderActive.load() : false;
}

bool HarvestRun::StopRequested() const {
    return current_ ? current_->stopRequested.load() : idleStop_;
}

RunPauses HarvestRun::Pauses() const {
    return current_ ? current_->pauses : pauses_;
}

bool HarvestRun::Running() const {
    return current_ && !current_->completed;
}

std::optional<RunStatus> HarvestRun::EndStatus() const {
    return current_ ? current_->status : std::nullopt;
}

bool HarvestRun::event(QEvent* e) {
    const auto type = e->type();
    if (type == UiChannel::DeliverType()) {
        ui_->Deliver();
        return true;
    }
    if (type == RunEventTypes::Log()) {
        AddLog(QString::fromStdString(static_cast<LogEvent*>(e)->text));
        return true;
    }
    if (type == RunEventTypes::AppendItems()) {
        auto* ev = static_cast<AppendItemsEvent*>(e);
        CountListed(*ev->run, ev->ids.size());
        std::lock_guard lock(ev->run->mutex);
        for (auto& id : ev->ids) ev->run->pending.push_back(std::move(id));
        ev->run->changed.notify_all();
        return true;
    }
    if (type == WM_SHOP_READER_DONE) {
        auto* ev = static_cast<ShopReaderDoneEvent*>(e);
        ev->run->shopResult = ev->result;
        {
            std::lock_guard lock(ev->run->mutex);
            ev->run->shopReaderActive = false;
            ev->run->changed.notify_all();
        }
        if (ev->run == current_) emit shopReaderDone(ev->result);
        // Also here, so that a run whose last download ended while the reader
        // was still reading list pages completes.
        TestCompletion(ev->run);
        return true;
    }
    if (type == WM_DOWNLOAD_DONE) {
        auto* ev = static_cast<DownloadDoneEvent*>(e);
        {
            std::lock_guard lock(ev->run->mutex);
            --ev->run->runningDownloads;
            ev->run->changed.notify_all();
        }
        TestCompletion(ev->run);
        return true;
    }
    if (type == RunEventTypes::WorkerEnded()) {
        if (--activeWorkers_ == 0) emit workersFinished();
        return true;
    }
    return QObject::event(e);
}

void HarvestRun::NoteServerLoss(RunState& run) {
    if (run.serverLost || db_.ServerGiveUps() <= run.serverGiveUpsAtStart) return;
    // A statement gave up on the database server: what is read from now on
    // cannot be stored, so the run stops as Stop does and ends incomplete.
    run.serverLost = true;
    run.RequestStop();
    if (&run == current_.get())
        AddLog(QString::fromUtf8(kServerLostNote) + QStringLiteral(",停止采集."));
}

void HarvestRun::TestCompletion(const std::shared_ptr<RunState>& run) {
    if (run->completed) return;
    NoteServerLoss(*run);
    bool complete;
    {
        std::lock_guard lock(run->mutex);
        const bool idle = run->runningDownloads <= 0;
        complete = (!run->shopReaderActive && run->pending.empty() && idle) ||
                   (run->stopRequested && idle);
        if (complete) run->completed = true;
    }
    if (!complete) return;
    live_.erase(std::remove(live_.begin(), live_.end(), run), live_.end());
    std::vector<std::string> endLines;
    try {
        UpdateSnapshotItemCount(run->sid);
        endLines = RecordRunEnd(*run);
    } catch (const std::exception& error) {
        emit errorOccurred(QString::fromStdString(error.what()));
    }
    // A run that a later Start has replaced completes quietly.
    if (run != current_) return;
    for (const std::string& line : endLines) AddLog(QString::fromStdString(line));
    AddLog(QStringLiteral("程序执行完成!"));
    SetRunning(false);
    emit runCompleted(QString::fromStdString(run->sid));
}

void HarvestRun::UpdateSnapshotItemCount(const std::string& sid) {
    SnapshotStore(db_).UpdateSnapshotItemCount(sid);
}

}  // namespace vekt
