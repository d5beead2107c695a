#include "harvest/HarvestRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <algorithm>
#include <thread>

#include "harvest/ItemListControlThr.h"
#include "harvest/ReadShopInfoThr.h"
#include "harvest/RunEndRecord.h"
#include "harvest/RunState.h"
#include "harvest/ShopAddressInput.h"
#include "harvest/WorkerGroup.h"
#include "net/ThreadSanitizer.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/ReconnectBudget.h"
#include "store/RunInfoStore.h"
#include "text/ControlChars.h"

namespace vekt {

namespace {
constexpr int kMaxLogLines = 3000;
// How late a worker's log line may reach the log while a run is under way.
constexpr int kLogDeliveryMs = 100;

// The event that wakes the run object to take its queue.
QEvent::Type DeliverType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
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

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

HarvestRun::HarvestRun(Database& db, HostSettings hosts, QObject* parent)
    : QObject(parent),
      db_(db),
      hosts_(std::move(hosts)),
      events_(std::make_shared<RunEventQueue>([this] {
          if (onCaller_) return;
          auto* wake = new QEvent(DeliverType());
          SanitizerRelease(wake);
          QCoreApplication::postEvent(this, wake);
      })),
      abort_(std::make_shared<AbortSignal>()),
      workers_(std::make_unique<WorkerGroup>([events = events_](const std::string& what) {
          events->Post({nullptr, LogLine{"程序发生异常:" + what}}, true);
      })) {
    qRegisterMetaType<RunEvent>();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HarvestRun::Shutdown);
    deliverTimer_.setInterval(kLogDeliveryMs);
    connect(&deliverTimer_, &QTimer::timeout, this, [this] { DeliverEvents(); });
}

HarvestRun::~HarvestRun() {
    Shutdown();
}

void HarvestRun::Shutdown() {
    Abort();
    // Events posted from now on are dropped; the workers are joined.
    events_->Close();
    workers_->JoinAll();
}

void HarvestRun::DeliverOnCaller() {
    onCaller_ = true;
}

void HarvestRun::PumpEvents(std::chrono::milliseconds upTo) {
    events_->WaitForWake(upTo);
    DeliverEvents();
}

void HarvestRun::Interrupt() {
    events_->Interrupt();
}

HarvestRun::EventTraffic HarvestRun::Traffic() const {
    return {events_->Posted(), events_->Wakes()};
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
    const bool started =
        workers_->Spawn([events = events_, abort = abort_, body = std::move(body)] {
            // Quitting also ends a wait for the database server to come back.
            const ReconnectStopScope stopWaits(*abort->Flag());
            try {
                body();
            } catch (...) {
                events->Post({nullptr, WorkerEnded{}}, true);
                throw;
            }
            events->Post({nullptr, WorkerEnded{}}, true);
        });
    if (!started) --activeWorkers_;
    return started;
}

bool HarvestRun::Start(const QString& rawInput, int threadCount, int maxBuyers, int maxReviews) {
    const QString input = rawInput.trimmed();
    if (input.isEmpty() || events_->Closed()) return false;
    // An address typed without a scheme gets "http://"; what is still not a
    // web address ends the run at once.
    const ShopAddressInput checked = CheckShopAddress(input.toStdString());
    threadCount = std::clamp(threadCount, 1, 30);
    auto run = std::make_shared<RunState>(
        RecordRunStart({threadCount, maxBuyers, maxReviews}),
        checked.problem.empty() ? checked.address : input.toStdString(), threadCount, maxBuyers,
        maxReviews, db_, hosts_, events_, abort_,
        [this](std::function<void()> body) { return SpawnWorker(std::move(body)); });
    run->pauses = pauses_;
    run->backoff = backoff_;
    run->serverGiveUpsAtStart = db_.ServerGiveUps();
    current_ = run;
    live_.push_back(run);
    idleStop_ = false;
    if (!checked.problem.empty()) {
        RefuseAddress(run, rawInput, checked.problem);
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
    const QString address = Q(current_->inputText);
    if (address != rawInput.trimmed()) AddLog(QStringLiteral("网址前加上了 http:// : ") + address);
    // Which proxy the requests take, its password masked.
    const TransportSettings& transport = current_->hosts.transport;
    const std::string proxy = transport.ProxyFor(current_->inputText);
    if (!proxy.empty())
        AddLog(QStringLiteral("经代理服务器连接: ") + Q(MaskProxyPassword(proxy)) +
               (transport.NoProxyList().empty() ? QString()
                                                : QStringLiteral(" (no_proxy 所列主机除外)")));
}

void HarvestRun::RefuseAddress(const std::shared_ptr<RunState>& run, const QString& rawInput,
                               const std::string& problem) {
    SetRunning(true);
    AddLog(QStringLiteral("开始读 ") + rawInput + QStringLiteral(" 的数据..."));
    AddLog(Q(problem) + QStringLiteral(",采集结束."));
    run->shopProblem = problem;
    run->shopResult = ShopReaderResult::AddressInvalid;
    {
        std::lock_guard lock(run->mutex);
        run->shopReaderActive = false;
    }
    // After Start has returned, as a reader's end would come.
    run->Post(ShopReaderEnded{ShopReaderResult::AddressInvalid, false, problem}, true);
}

std::string HarvestRun::RecordRunStart(const RunSettings& settings) {
    // Workers on other machines sharing the database take SIDs from their own
    // clocks: the unique SID of the run's row decides, and a run that finds
    // its SID taken takes the next millisecond's.
    constexpr int kAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        std::string sid = NextSid();
        try {
            if (RunInfoStore(db_).StartRun(sid, settings, NowDateTime()) || attempt == kAttempts)
                return sid;
        } catch (const std::exception& error) {
            emit errorOccurred(Q(error.what()));
            return sid;
        }
    }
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
    if (!onCaller_) {
        if (running)
            deliverTimer_.start();
        else
            deliverTimer_.stop();
    }
    emit runningChanged(running);
}

QString HarvestRun::RunSID() const {
    return current_ ? Q(current_->sid) : QString();
}

QString HarvestRun::InputText() const {
    return current_ ? Q(current_->inputText) : QString();
}

QStringList HarvestRun::PendingItems() const {
    QStringList out;
    if (!current_) return out;
    std::lock_guard lock(current_->mutex);
    for (const auto& id : current_->pending) out.append(Q(id));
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
    return current_ && !current_->ended;
}

std::optional<RunStatus> HarvestRun::EndStatus() const {
    return current_ ? current_->status : std::nullopt;
}

bool HarvestRun::event(QEvent* e) {
    // A wake was made on the worker that posted it.
    SanitizerAcquire(e);
    if (e->type() == DeliverType()) {
        DeliverEvents();
        return true;
    }
    return QObject::event(e);
}

void HarvestRun::DeliverEvents() {
    for (;;) {
        if (delivering_.empty()) {
            delivering_ = events_->Take();
            if (delivering_.empty()) return;
        }
        RunMessage message = std::move(delivering_.front());
        delivering_.pop_front();
        Handle(message);
    }
}

void HarvestRun::Handle(RunMessage& message) {
    if (std::holds_alternative<WorkerEnded>(message.what)) {
        if (--activeWorkers_ == 0) emit workersFinished();
        return;
    }
    if (std::holds_alternative<ControlEnded>(message.what)) {
        // The control thread's end counts as a download's, as it always has.
        {
            std::lock_guard lock(message.run->mutex);
            --message.run->runningDownloads;
            message.run->changed.notify_all();
        }
        TestCompletion(message.run);
        return;
    }
    HandleRunEvent(message.run, std::get<RunEvent>(message.what));
}

void HarvestRun::HandleRunEvent(const std::shared_ptr<RunState>& run, RunEvent& event) {
    // Lines of any run (and of the worker group) reach the log, as they always have.
    if (const auto* line = std::get_if<LogLine>(&event)) {
        AddLog(Q(line->text));
    } else if (const auto* started = std::get_if<ItemStarted>(&event)) {
        AddLog(QStringLiteral("正在读取 ") + Q(started->itemId) + QStringLiteral("..."));
    } else if (const auto* error = std::get_if<RunError>(&event)) {
        emit errorOccurred(Q(error->message));
    }
    if (!run) return;
    if (const auto* ended = std::get_if<ShopReaderEnded>(&event)) {
        EndShopReader(run, *ended);
    } else if (const auto* ended = std::get_if<RunEnded>(&event)) {
        EndRun(run, *ended);
        return;
    }
    if (run == current_) emit runEvent(event);
    // An item's end may complete the run (and tells of a lost database server).
    if (std::holds_alternative<ItemEnded>(event)) TestCompletion(run);
}

void HarvestRun::EndShopReader(const std::shared_ptr<RunState>& run, const ShopReaderEnded& ended) {
    run->shopResult = ended.result;
    run->shopBlocked = ended.blocked;
    run->shopProblem = ended.problem;
    {
        std::lock_guard lock(run->mutex);
        run->shopReaderActive = false;
        run->changed.notify_all();
    }
    if (run == current_) emit shopReaderDone(ended.result);
    // Also here, so that a run whose last download ended while the reader
    // was still reading list pages completes.
    TestCompletion(run);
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
    RecordEnd(run);
}

void HarvestRun::RecordEnd(const std::shared_ptr<RunState>& run) {
    // What only this thread keeps travels with the worker that writes the end.
    const RunEndFacts facts{run->shopResult, run->shopBlocked, run->shopProblem, run->serverLost};
    // The end's writes and the checks against the last snapshot run beside
    // the window, which never waits for the database during a run.
    if (SpawnWorker([run, facts] { run->Post(RecordRunEnd(*run, facts), true); })) return;
    // No thread for it (the run object is closing, or the system refused):
    // written here, so that the run still ends.
    EndRun(run, RecordRunEnd(*run, facts));
}

void HarvestRun::EndRun(const std::shared_ptr<RunState>& run, const RunEnded& ended) {
    run->ended = true;
    run->status = ended.status;
    if (!ended.error.empty()) emit errorOccurred(Q(ended.error));
    // A run that a later Start has replaced ends quietly.
    if (run != current_) return;
    for (const std::string& line : ended.lines) AddLog(Q(line));
    AddLog(QStringLiteral("程序执行完成!"));
    SetRunning(false);
    emit runEvent(ended);
    emit runCompleted(Q(run->sid));
}

}  // namespace vekt
