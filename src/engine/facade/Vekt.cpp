/*
 * Puts the engine behind plain standard types: arguments are converted to the engine's types, the
 * engine does the work, and its results are converted back. Report reads go through
 * `Database::Impl::Reading`, which opens a store for one call and turns store failures into
 * `Error`. A harvest is driven by its caller: `Next` pumps the run, whose signals fill a queue,
 * and hands out one event per call. The run's end is held back until no worker is active, so that
 * it closes the queue. `Stop` leaves an atomic flag for `Next` to act on, as the other harvest
 * state has no lock.
 */
#include "Vekt.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <regex>
#include <utility>

#include "Version.h"
#include "harvest/HarvestRun.h"
#include "harvest/RunEvent.h"
#include "net/HostSettings.h"
#include "report/History.h"
#include "report/ItemDefaults.h"
#include "report/ReportTables.h"
#include "report/ReportWriters.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"
#include "store/RunStatus.h"

namespace vekt::api {

namespace {

// The upper bound that the `Harvest` constructor accepts: 30 passes, 31 is refused with this
// number in the message.
constexpr int kMaxThreads = 30;
// How long one wait for the run's events lasts, so that a Stop from another
// thread and the end of the last worker are seen soon.
constexpr std::chrono::milliseconds kPumpSlice{100};

// A value outside the cases becomes Incomplete, which `Succeeded` refuses, so an unknown state
// does not pass for a good run.
RunStatus ToApi(vekt::RunStatus status) {
    switch (status) {
        case vekt::RunStatus::Running:
            return RunStatus::Running;
        case vekt::RunStatus::Complete:
            return RunStatus::Complete;
        case vekt::RunStatus::Stopped:
            return RunStatus::Stopped;
        case vekt::RunStatus::Incomplete:
            return RunStatus::Incomplete;
        case vekt::RunStatus::Blocked:
            return RunStatus::Blocked;
    }
    return RunStatus::Incomplete;
}

// The way back, needed by `RunStatusName`, which leaves the spelling to the engine. A new state
// needs a case in both directions.
vekt::RunStatus FromApi(RunStatus status) {
    switch (status) {
        case RunStatus::Running:
            return vekt::RunStatus::Running;
        case RunStatus::Complete:
            return vekt::RunStatus::Complete;
        case RunStatus::Stopped:
            return vekt::RunStatus::Stopped;
        case RunStatus::Incomplete:
            return vekt::RunStatus::Incomplete;
        case RunStatus::Blocked:
            return vekt::RunStatus::Blocked;
    }
    return vekt::RunStatus::Incomplete;
}

ItemEnd ToApi(vekt::ItemEnd end) {
    switch (end) {
        case vekt::ItemEnd::Read:
            return ItemEnd::Read;
        case vekt::ItemEnd::Partial:
            return ItemEnd::Partial;
        case vekt::ItemEnd::Failed:
            return ItemEnd::Failed;
        case vekt::ItemEnd::Blocked:
            return ItemEnd::Blocked;
        case vekt::ItemEnd::Stopped:
            return ItemEnd::Stopped;
    }
    return ItemEnd::Failed;
}

// The same mapping for the shop reader; a value without a case counts as an unexpected error, not
// as a list that was read.
ShopResult ToApi(ShopReaderResult result) {
    switch (result) {
        case ShopReaderResult::ReadOk:
            return ShopResult::ReadOk;
        case ShopReaderResult::ProfileFailed:
            return ShopResult::ProfileFailed;
        case ShopReaderResult::IdentityBlank:
            return ShopResult::IdentityBlank;
        case ShopReaderResult::FirstListFailed:
            return ShopResult::FirstListFailed;
        case ShopReaderResult::Exception:
            return ShopResult::Exception;
        case ShopReaderResult::AddressInvalid:
            return ShopResult::AddressInvalid;
    }
    return ShopResult::Exception;
}

RunCounts ToApi(const vekt::RunCounts& counts) {
    // Filled by position: the order must stay that of the facade's `RunCounts`. Two counts swapped
    // here would still compile.
    return {counts.listed, counts.read, counts.failed, counts.blocked, counts.stopped};
}

// Takes the fields by value so that their strings can be moved out; the overload for the other
// direction copies, as the caller keeps its report.
std::vector<Field> ToApi(std::vector<ReportField> fields) {
    std::vector<Field> out;
    out.reserve(fields.size());
    for (ReportField& f : fields) out.push_back({std::move(f.name), std::move(f.label)});
    return out;
}

std::vector<ReportField> FromApi(const std::vector<Field>& fields) {
    std::vector<ReportField> out;
    out.reserve(fields.size());
    for (const Field& f : fields) out.push_back({f.name, f.label});
    return out;
}

// The engine's cells and ours are one type: rows move across as they are.
static_assert(std::is_same_v<Cell, ReportCell>);

// Goes member by member, so a member added to `ReportTable` must be added here and in `FromApi`,
// or it is lost between the read and `Write`.
Report ToApi(ReportTable table) {
    Report r;
    r.command = std::move(table.command);
    r.fields = ToApi(std::move(table.fields));
    r.rows = std::move(table.rows);
    r.peopleTexts = std::move(table.peopleTexts);
    r.summaryFields = ToApi(std::move(table.summaryFields));
    r.summary = std::move(table.summary);
    return r;
}

// Copies everything, so one report can be written several times, once as csv and once as json,
// say.
ReportTable FromApi(const Report& report) {
    ReportTable t;
    t.command = report.command;
    t.fields = FromApi(report.fields);
    t.rows = report.rows;
    t.peopleTexts = report.peopleTexts;
    t.summaryFields = FromApi(report.summaryFields);
    t.summary = report.summary;
    return t;
}

SnapshotInfo ToApi(StoredSnapshot s) {
    SnapshotInfo out{std::move(s.sid),   std::move(s.seller), std::move(s.shopUrl),
                     std::move(s.added), s.itemCount,         std::nullopt};
    // The moves above took other members of `s`, so `run` is still whole here. Without a recorded
    // run, `out.run` stays empty, which differs from a run with zero counts.
    if (s.run) {
        const StoredRun& run = *s.run;
        out.run = SnapshotInfo::Run{
            ToApi(run.status),
            {run.itemsListed, run.itemsRead, run.itemsFailed, run.itemsBlocked, run.itemsStopped},
            run.maxBuyers,
            run.endedAt,
            run.detailsRemovedAt};
    }
    return out;
}

// The folder of the running program, ending with '/': where the programs
// look for their database file first.
std::string ProgramFolder() {
    // With the error code, a link that cannot be read gives an empty folder instead of an
    // exception. The link names the executable itself, so the working directory plays no part:
    // /opt/tools/report gives "/opt/tools/".
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string() + '/';
}

// The database of an empty `where`, as vekt-harvest (ReadWrite: the chosen
// file is made when the lookup says so) and vekt-report (ReadOnly) choose it.
std::string ChooseDatabase(Database::Access access) {
    // A setting wins outright: no lookup is made and no file is created for it.
    if (std::string setting = DatabaseAddressSetting(); !setting.empty()) return setting;
    const DatabaseChoice choice = ChooseDatabaseFile(ProgramFolder(), UserDataFolder());
    // Skipped for ReadOnly, so choosing a database to read from makes no file here.
    if (access == Database::Access::ReadWrite) CreateChosenDatabase(choice);
    return choice.path;
}

// The two forms vekt-report takes for --since.
bool WellFormedSince(const std::string& text) {
    // Built once, on the first call. The pattern checks only the shape: month 13 fits its digits,
    // so `ParseDbDateTime` must accept the text too. The parsed value is dropped, since the caller
    // passes the text on.
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?$)");
    DateTime parsed = 0;
    return std::regex_match(text, form) && ParseDbDateTime(text, parsed);
}

[[noreturn]] void Refuse(const std::string& message) {
    throw Error(Error::Kind::BadRequest, message);
}

// Called inside `Reading`, which lets it through with its kind unchanged.
[[noreturn]] void NoSnapshot(const std::string& sid) {
    throw Error(Error::Kind::UnknownSnapshot, "no snapshot with the SID " + sid);
}

}  // namespace

std::string Version() {
    return kVersionText;
}

Error::Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

std::string RunStatusName(RunStatus status) {
    return vekt::RunStatusName(FromApi(status));
}

// The ends other than Read take their text from the engine's issue kinds, so both share one
// spelling.
std::string ItemEndName(ItemEnd end) {
    switch (end) {
        case ItemEnd::Read:
            return "read";
        case ItemEnd::Partial:
            return IssueKindName(IssueKind::Partial);
        case ItemEnd::Failed:
            return IssueKindName(IssueKind::Failed);
        case ItemEnd::Blocked:
            return IssueKindName(IssueKind::Blocked);
        case ItemEnd::Stopped:
            return IssueKindName(IssueKind::Stopped);
    }
    return IssueKindName(IssueKind::Failed);
}

std::string ShopResultName(ShopResult result) {
    switch (result) {
        case ShopResult::ReadOk:
            return "read_ok";
        case ShopResult::ProfileFailed:
            return "profile_failed";
        case ShopResult::IdentityBlank:
            return "identity_blank";
        case ShopResult::FirstListFailed:
            return "first_list_failed";
        case ShopResult::Exception:
            return "exception";
        case ShopResult::AddressInvalid:
            return "address_invalid";
    }
    return "exception";
}

std::string Write(const Report& report, Format format) {
    const ReportTable table = FromApi(report);
    switch (format) {
        case Format::Csv:
            return WriteReportCsv(table);
        case Format::Json:
            return WriteReportJson(table);
        case Format::Table:
            // Leaves the switch for the text writer below, which also serves a value outside the
            // enum.
            break;
    }
    return WriteReportText(table);
}

// ---- the database and its reports ----

struct Database::Impl {
    // On the heap, so its address stays the same when the facade's `Database` is moved; a running
    // harvest holds a reference to it.
    std::unique_ptr<vekt::Database> db;
    // Kept from `Open` so that the `Harvest` constructor can refuse a ReadOnly database before it
    // starts anything.
    Access access = Access::ReadWrite;

    // Runs one read of the reports; a store failure becomes the message
    // vekt-report prints for it.
    template <typename Read>
    auto Reading(Read read) -> decltype(read(std::declval<ReportStore&>())) {
        try {
            // The store lives only for this call, so `read` must return finished values and
            // nothing that points into the store.
            ReportStore store(*db);
            return read(store);
        } catch (const Error&) {
            // `Error` is itself a `std::exception`: without this rethrow an UnknownSnapshot would
            // be caught below and come out as a Database failure.
            throw;
        } catch (const std::exception& e) {
            throw Error(Error::Kind::Database, "cannot read the database " + db->DisplayName() +
                                                   ": " + MaskSecrets(e.what(), db->Path()));
        }
    }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where `Impl` is complete, because `unique_ptr` needs that to delete it. A
// moved-from object has no `impl_` and may only be assigned to or destroyed.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database Database::Open(const std::string& where, Access access) {
    std::string path = where;
    auto impl = std::make_unique<Impl>();
    impl->access = access;
    try {
        // Inside the try, so a failed lookup or file creation is reported as a Database error as
        // well. Storing the choice in `path` lets a later failure name the chosen file.
        if (path.empty()) path = ChooseDatabase(access);
        impl->db = access == Access::ReadOnly
                       ? std::make_unique<vekt::Database>(path, vekt::Database::ReadOnly{})
                       : std::make_unique<vekt::Database>(path);
    } catch (const std::exception& e) {
        throw Error(Error::Kind::Database, DatabaseOpenFailureMessage(path, e.what()));
    }
    return Database(std::move(impl));
}

void Database::CreateFile(const std::string& path) {
    try {
        vekt::Database::CreateFile(path);
    } catch (const std::exception& e) {
        throw Error(Error::Kind::Database,
                    "cannot create the database " + path + ": " + std::string(e.what()));
    }
}

std::string Database::DisplayName() const {
    return impl_->db->DisplayName();
}

std::vector<SnapshotInfo> Database::Snapshots(const std::optional<std::string>& seller) {
    return impl_->Reading([&](ReportStore& store) {
        std::vector<SnapshotInfo> out;
        for (StoredSnapshot& s : store.Snapshots(seller)) out.push_back(ToApi(std::move(s)));
        return out;
    });
}

Report Database::SnapshotsReport(const std::optional<std::string>& seller) {
    return impl_->Reading(
        [&](ReportStore& store) { return ToApi(SnapshotsTable(store.Snapshots(seller))); });
}

Report Database::ItemsReport(const std::string& sid) {
    return impl_->Reading([&](ReportStore& store) {
        // Asked before the items are read, so an unknown SID ends as an error and is not mistaken
        // for a snapshot without items.
        if (!store.Snapshot(sid)) NoSnapshot(sid);
        return ToApi(ItemsTable(store.Items(sid), SnapshotDefaults(store, sid)));
    });
}

Report Database::DiffReport(const std::string& oldSid, const std::string& newSid) {
    // Refused before `Reading`, so the database is not touched for it.
    if (oldSid == newSid) Refuse("diff needs two different snapshots, not " + oldSid + " twice");
    return impl_->Reading([&](ReportStore& store) {
        DiffResult result = DiffSnapshots(store, oldSid, newSid);
        // Must come before `diff` is dereferenced; `unknown` carries whichever of the two SIDs was
        // not found.
        if (result.unknown) NoSnapshot(result.unknown->sid);
        return ToApi(DiffTable(*result.diff));
    });
}

Report Database::HistoryReport(const std::string& seller,
                               const std::optional<std::string>& itemId) {
    if (seller.empty()) Refuse("history needs the seller's nick");
    // No item id means the seller's totals; an id that is present but empty is refused rather than
    // taken for that.
    if (itemId && itemId->empty()) Refuse("the item's history needs an item id");
    return impl_->Reading([&](ReportStore& store) {
        if (itemId) return ToApi(ItemHistoryTable(ItemHistory(store, seller, *itemId)));
        return ToApi(ShopHistoryTable(SellerHistory(store, seller)));
    });
}

Report Database::AlertsReport(const std::string& since) {
    // Empty text skips the check and goes to the store as it is. A time without seconds (HH:MM) is
    // refused.
    if (!since.empty() && !WellFormedSince(since))
        Refuse("since takes \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", not \"" + since + "\"");
    return impl_->Reading(
        [&](ReportStore& store) { return ToApi(AlertsTable(store.Alerts(since))); });
}

// ---- the harvest ----

struct Harvest::Impl {
    vekt::Database& db;
    std::deque<HarvestEvent> events;
    // Set by `Stop`, perhaps on another thread, and cleared by `Next`.
    std::atomic<bool> stopAsked{false};
    // The database may have counted give-ups before this harvest, so only a change from this
    // number counts against the run.
    std::uint64_t giveUpsAtStart = 0;
    ShopReaderResult shopResult = ShopReaderResult::ReadOk;
    // The run's end, held until its last worker has ended: by then the shop
    // reader's end has come, and nothing follows it.
    std::optional<event::RunEnded> heldEnd;
    bool over = false;
    // Last, so that it goes first: its end (which stops the workers) may
    // still hand a line to the members above.
    HarvestRun run;

    explicit Impl(vekt::Database& database) : db(database), run(database, ProcessHostSettings()) {
        // No event loop is asked of the caller: Next takes the events itself.
        run.DeliverOnCaller();
        // With `run` as the context object, the handlers run on the thread `run` lives in, which
        // is why `events` needs no lock. They are connected before `Start`, so its first lines are
        // not lost.
        QObject::connect(&run, &HarvestRun::logLine, &run,
                         [this](const QString& line) { events.push_back(event::Log{Utf8(line)}); });
        QObject::connect(&run, &HarvestRun::errorOccurred, &run, [this](const QString& message) {
            events.push_back(event::Error{Utf8(message)});
        });
        QObject::connect(&run, &HarvestRun::runEvent, &run, [this](const RunEvent& e) { Take(e); });
    }

    static std::string Utf8(const QString& text) { return text.toStdString(); }

    // The run's typed events; its log lines and errors come through their
    // own signals, in the same order.
    void Take(const RunEvent& e) {
        // Kinds of event not named in this chain are dropped.
        if (const auto* started = std::get_if<vekt::ItemStarted>(&e)) {
            events.push_back(event::ItemStarted{started->itemId});
        } else if (const auto* listed = std::get_if<vekt::ItemsListed>(&e)) {
            events.push_back(event::ItemsListed{listed->count, listed->listed, listed->seller});
        } else if (const auto* ended = std::get_if<vekt::ItemEnded>(&e)) {
            events.push_back(event::ItemEnded{ended->itemId, ToApi(ended->end)});
        } else if (const auto* reader = std::get_if<vekt::ShopReaderEnded>(&e)) {
            // Kept besides the event, because `Succeeded` needs it after the caller may have taken
            // that event.
            shopResult = reader->result;
            events.push_back(
                event::ShopReaderEnded{ToApi(reader->result), reader->blocked, reader->problem});
        } else if (const auto* end = std::get_if<vekt::RunEnded>(&e)) {
            // Not queued yet: `succeeded` is false only until `ReleaseEnd` works it out.
            heldEnd = event::RunEnded{run.RunSID().toStdString(), ToApi(end->status),
                                      ToApi(end->counts), false};
        }
    }

    // vekt-harvest's exit 0: the shop reader read the list (to its end or
    // to a Stop), the run did not end blocked or incomplete, and the
    // database server stayed.
    bool Succeeded(RunStatus status) const {
        // With 2 give-ups at the start, a Stopped run whose list was read succeeds if the count is
        // still 2 and fails if it is 3.
        return shopResult == ShopReaderResult::ReadOk && status != RunStatus::Blocked &&
               status != RunStatus::Incomplete && db.ServerGiveUps() == giveUpsAtStart;
    }

    void ReleaseEnd() {
        // Tried again on each turn of `Next`, as an active worker may still send events that
        // belong before the end.
        if (!heldEnd || run.ActiveWorkers() > 0) return;
        // Judged now rather than when the end arrived, so a server give-up while the workers
        // finished still counts.
        heldEnd->succeeded = Succeeded(heldEnd->status);
        events.push_back(std::move(*heldEnd));
        // Moving from the optional leaves it engaged; without the reset the end would be queued
        // again on the next turn.
        heldEnd.reset();
        over = true;
    }

    std::optional<HarvestEvent> Next(std::chrono::milliseconds upTo) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + upTo;
        // The first turn pumps even when `upTo` is 0, so a caller that only polls still gets what
        // is waiting. With 250 ms and no event, the waits are about 100, 100 and 50 ms, then the
        // result is empty.
        for (bool first = true;; first = false) {
            // The exchange clears the request as it reads it, so it is carried out once, and on
            // the harvest's own thread.
            if (stopAsked.exchange(false)) run.Stop();
            ReleaseEnd();
            // Looked at before the deadline: an event that came in during the last wait is still
            // handed out.
            if (!events.empty()) {
                HarvestEvent next = std::move(events.front());
                events.pop_front();
                return next;
            }
            if (over) return std::nullopt;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!first && left.count() <= 0) return std::nullopt;
            // On the first turn `left` may already be below zero; the clamp makes that a pump
            // without waiting.
            run.PumpEvents(std::clamp(left, std::chrono::milliseconds(0), kPumpSlice));
        }
    }
};

Harvest::Harvest(Database& db, const std::string& shopAddress, const HarvestSettings& settings) {
    if (db.impl_->access == Database::Access::ReadOnly)
        Refuse("a harvest needs a database opened for writing");
    // Trimmed only for this check; `Start` gets the address as it was given.
    if (QString::fromStdString(shopAddress).trimmed().isEmpty()) Refuse("no shop address given");
    if (settings.threads < 1 || settings.threads > kMaxThreads)
        Refuse("threads takes 1 to " + std::to_string(kMaxThreads) + ", not " +
               std::to_string(settings.threads));
    // Zero is allowed for both limits.
    if (settings.maxBuyers < 0 || settings.maxReviews < 0)
        Refuse("the deal-record and review limits cannot be negative");
    impl_ = std::make_unique<Impl>(*db.impl_->db);
    // Taken before `Start`, so a give-up during the start counts against this run.
    impl_->giveUpsAtStart = db.impl_->db->ServerGiveUps();
    if (!impl_->run.Start(QString::fromStdString(shopAddress), settings.threads, settings.maxBuyers,
                          settings.maxReviews))
        Refuse("the harvest could not start");
}

Harvest::~Harvest() = default;

std::string Harvest::Sid() const {
    return impl_->run.RunSID().toStdString();
}

std::optional<HarvestEvent> Harvest::Next(std::chrono::milliseconds upTo) {
    return impl_->Next(upTo);
}

event::RunEnded Harvest::Follow(const std::function<void(const HarvestEvent&)>& onEvent) {
    // Returned as it stands, with an empty SID and Incomplete, when the harvest was already over
    // before the call.
    event::RunEnded end;
    while (!Over()) {
        std::optional<HarvestEvent> next = Next(std::chrono::seconds(1));
        // A second without an event is no end: the loop asks `Over` again.
        if (!next) continue;
        if (const auto* e = std::get_if<event::RunEnded>(&*next)) end = *e;
        // Runs on the calling thread between two calls of `Next`, so a `Stop` made inside it takes
        // effect on the next turn.
        if (onEvent) onEvent(*next);
    }
    return end;
}

bool Harvest::Over() const {
    // `over` is set when the end is queued, so the queue must be empty too, or `Follow` would
    // leave before taking the end.
    return impl_->over && impl_->events.empty();
}

void Harvest::Stop() {
    // The flag goes first, so that `Next` finds the request once `Interrupt` has acted.
    // `run.Stop()` itself is called only by `Next`, so the caller must go on taking events after a
    // `Stop`.
    impl_->stopAsked = true;
    impl_->run.Interrupt();
}

}  // namespace vekt::api
