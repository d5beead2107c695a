#pragma once

// The engine as another front end sees it: open a database, harvest a shop
// and follow the run through its events, and read the reports that
// vekt-report prints. Only standard types cross this header, so a front end
// needs neither Qt nor the engine's own headers; every call but
// Harvest::Stop belongs to the thread that made the object.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vekt::api {

// The program version ("2.11.5").
std::string Version();

// What a call of this header throws. The message is the one the programs
// print (Chinese for a database that does not open), passwords masked.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Database,         // the database cannot be opened, read or written
        UnknownSnapshot,  // no snapshot with the SID asked for
        BadRequest,       // an argument the call cannot take
    };
    Error(Kind kind, const std::string& message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// How a harvest run stands or ended (RunInfo.Status).
enum class RunStatus { Running, Complete, Stopped, Incomplete, Blocked };
// "running", "complete", ...: the stored text, as csv and json show it.
std::string RunStatusName(RunStatus status);

// How the reading of one listed item ended.
enum class ItemEnd {
    Read,     // stored
    Partial,  // stored, with a figure not read or a list cut short
    Failed,   // not stored: its page could not be read
    Blocked,  // not stored: the marketplace kept answering as to a robot
    Stopped,  // not stored: Stop came first
};
// "read", "partial", "failed", ...
std::string ItemEndName(ItemEnd end);

// How the shop reader (shop page and item list) ended.
enum class ShopResult {
    ReadOk,           // the list was read to its end, or stopped
    ProfileFailed,    // the shop page could not be fetched
    IdentityBlank,    // the shop page named no seller, user or shop id
    FirstListFailed,  // the first list page could not be fetched
    Exception,        // an unexpected error (a database error, say)
    AddressInvalid,   // the text is not a web address: nothing was fetched
};
// "read_ok", "profile_failed", ...
std::string ShopResultName(ShopResult result);

// The items of a run by how they ended; listed = read + failed + blocked + stopped.
struct RunCounts {
    std::int64_t listed = 0, read = 0, failed = 0, blocked = 0, stopped = 0;
};

// The events of a harvest, in the order the run sent them.
namespace event {
// A line of the run log, "hh:mm:ss text" as vekt-harvest prints it.
struct Log {
    std::string line;
};
// A downloader began to read an item.
struct ItemStarted {
    std::string itemId;
};
// The shop reader listed `count` more items, `listed` so far, of `seller`.
struct ItemsListed {
    std::int64_t count = 0, listed = 0;
    std::string seller;
};
struct ItemEnded {
    std::string itemId;
    ItemEnd end = ItemEnd::Failed;
};
// `problem` says why the shop was not read; empty when it was.
struct ShopReaderEnded {
    ShopResult result = ShopResult::Exception;
    bool blocked = false;  // the shop page or the first list page stayed blocked
    std::string problem;
};
// The run's end is written: the last event of a harvest.
struct RunEnded {
    std::string sid;
    RunStatus status = RunStatus::Incomplete;
    RunCounts counts;
    // What vekt-harvest exits 0 for: the shop's list was read (to its end,
    // or up to a Stop), and the run neither stayed blocked nor lost a list
    // page, a host or the database server.
    bool succeeded = false;
};
// A database error that no reader handles (the run goes on where it can).
struct Error {
    std::string message;
};
}  // namespace event

using HarvestEvent =
    std::variant<event::Log, event::ItemStarted, event::ItemsListed, event::ItemEnded,
                 event::ShopReaderEnded, event::RunEnded, event::Error>;

// One value of a report: null (not read, or none), whole number, number,
// true/false or text (date-times as their stored text).
using Cell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

// A column: its machine name (csv header, json key) and its Chinese label.
struct Field {
    std::string name, label;
};

// A report as vekt-report prints it, before it is written out.
struct Report {
    std::string command;  // "snapshots", "items", "diff", "history", "alerts"
    std::vector<Field> fields;
    std::vector<std::vector<Cell>> rows;
    // By row, then field: what the table for people shows in place of the
    // value (a run state in words); empty shows the value.
    std::vector<std::vector<std::string>> peopleTexts;
    std::vector<Field> summaryFields;
    std::vector<Cell> summary;
};

enum class Format { Table, Csv, Json };
// The report as vekt-report writes it in that format, byte for byte.
std::string Write(const Report& report, Format format);

// One snapshot, with how its run ended (none for a snapshot made before
// runs were recorded).
struct SnapshotInfo {
    std::string sid, seller, shopUrl, added;  // added: the stored AddTime text
    std::int64_t itemCount = 0;               // distinct items stored
    struct Run {
        RunStatus status = RunStatus::Running;
        RunCounts counts;
        std::int64_t maxBuyers = 0;  // 0: every deal record was read
        std::string endedAt;
        std::string detailsRemovedAt;  // empty while the deal records and reviews are kept
    };
    std::optional<Run> run;
};

// An open database: an SQLite file or a PostgreSQL server.
class Database {
public:
    enum class Access {
        ReadWrite,  // harvests may write it (vekt-harvest)
        ReadOnly,   // never changed, nothing added (vekt-report)
    };
    // `where` is a file path or a server address ("postgresql://user@host/name").
    // Empty: VEKT_DATABASE_URL when it is set, else the file the programs look
    // up (beside the program, then the per-user data folder), made there for
    // ReadWrite when the lookup says so. Throws Error (Database) when it
    // cannot be opened or is some other program's file.
    static Database Open(const std::string& where, Access access = Access::ReadWrite);
    // Makes a new, empty database file; throws Error when it exists or cannot be made.
    static void CreateFile(const std::string& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    // The file path, or the server address with its password masked.
    std::string DisplayName() const;

    // The reads of the reports. They throw Error: Database when the database
    // cannot be read, UnknownSnapshot for a SID it lacks, BadRequest for an
    // argument vekt-report refuses.
    std::vector<SnapshotInfo> Snapshots(const std::optional<std::string>& seller = {});
    Report SnapshotsReport(const std::optional<std::string>& seller = {});
    Report ItemsReport(const std::string& sid);
    Report DiffReport(const std::string& oldSid, const std::string& newSid);
    // The seller's totals per snapshot, or one item's figures per snapshot.
    Report HistoryReport(const std::string& seller, const std::optional<std::string>& itemId = {});
    // `since`: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; empty for every alert.
    Report AlertsReport(const std::string& since = {});

private:
    struct Impl;
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class Harvest;
};

// What a harvest reads (vekt-harvest's --threads, --max-buyers, --max-reviews).
struct HarvestSettings {
    int threads = 6;       // 1 to 30
    int maxBuyers = 300;   // deal records per item
    int maxReviews = 300;  // reviews per item
};

// One harvest of a shop. It starts when made and keeps the real pauses
// between requests; the marketplace hosts are those of the VEKT_* settings,
// as for vekt-harvest. Its events wait until Next takes them, on the
// thread that made it.
class Harvest {
public:
    // Starts the run of `shopAddress` on `db`, which must outlive it. Throws
    // Error (BadRequest) for a blank address or a database opened ReadOnly.
    // Text that is not a web address still makes a run, which ends at once
    // with ShopResult::AddressInvalid.
    Harvest(Database& db, const std::string& shopAddress, const HarvestSettings& settings = {});
    // Ends the fetches of a run still going and waits for its threads.
    ~Harvest();
    Harvest(const Harvest&) = delete;
    Harvest& operator=(const Harvest&) = delete;

    // The run's snapshot id.
    std::string Sid() const;
    // The next event, waiting up to `upTo` for it; none when the wait ran
    // out or the harvest is over.
    std::optional<HarvestEvent> Next(std::chrono::milliseconds upTo);
    // Calls `onEvent` for every event until the harvest is over; returns the end.
    event::RunEnded Follow(const std::function<void(const HarvestEvent&)>& onEvent);
    // The run has ended, its threads too, and every event has been taken.
    bool Over() const;
    // Asks the run to stop (no further page or item; what was read stays):
    // it ends as RunStatus::Stopped. Safe from any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekt::api
