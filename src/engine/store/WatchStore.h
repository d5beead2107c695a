#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/RunStatus.h"

namespace vekt {

class Database;

// How a watched run ended (WatchList.LastStatus): as its harvest run ended,
// or failed when the shop could not be read; not run before its first run.
enum class WatchStatus { NotRun, Complete, Stopped, Incomplete, Blocked, Failed };
// A harvest run's end as a watched run's (a run still going reads as incomplete).
WatchStatus WatchStatusOf(RunStatus status);
// The harvest run's end a watched run came to; none when it failed or never ran.
std::optional<RunStatus> RunStatusOf(WatchStatus status);
// The LastStatus text of a state ("" before the first run, "failed", or a
// RunInfo status) and back; a text that names none reads as failed.
const char* WatchStatusName(WatchStatus status);
WatchStatus WatchStatusFromName(std::string_view name);

// One WatchList row: a shop harvested on a schedule. Date-times are the
// stored text ("YYYY-MM-DD HH:MM:SS.SSS", local time); empty means never.
struct WatchEntry {
    std::int64_t id = 0;
    std::string shopUrl;   // as typed
    std::string seller;    // filled in after the first run that read the shop
    std::string schedule;  // "every N hours" or "daily HH:MM" (WatchSchedule.h)
    int threads = 6;
    int maxBuyers = 300;   // 0: all
    int maxReviews = 300;  // 0: all
    bool enabled = true;
    std::string nextRunAt, lastRunAt;
    std::string lastSid;
    WatchStatus lastStatus = WatchStatus::NotRun;
    int failures = 0;  // failed or blocked runs in a row
    std::string claimedBy, claimedUntil;
    std::string groupName;  // a client or category; empty: none
};

// One AlertRule row. No watchId: the rule holds for every watched shop.
// Empty itemId, groupName, channel: every item, every group, every channel.
struct AlertRuleRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> watchId;
    std::string kind;  // an AlertKindName (watch/AlertRules.h)
    double threshold =
        0;  // percent; yuan for price_below, units for stock_below, N for new_bestseller
    bool enabled = true;
    std::string itemId;
    std::string groupName;
    std::string channel;
    double minChange = 0;           // yuan a price alert also needs
    std::optional<double> minBase;  // sales_jump's least older figure; none: above 0
    double cooldownHours = 0;       // 0: no cooldown
};

// One AlertLog row.
struct AlertLogRow {
    std::int64_t id = 0;
    std::string time;  // stored text
    std::string sid, oldSid, seller, itemId, kind;
    std::string oldValue, newValue, text;
    std::string channel;  // the channel it goes to; empty: none
    std::string sentAt;   // when the channel took it; empty while it waits
};

// How a watched run ended, written back to its entry.
struct WatchOutcome {
    std::string seller;  // empty: the entry keeps the seller it has
    std::string sid;     // empty when no snapshot was made
    WatchStatus status = WatchStatus::Failed;
    int failures = 0;
    std::string lastRunAt, nextRunAt;
};

// What a change of many entries at once adds and edits (EditEntry's columns).
struct WatchEntryChanges {
    std::vector<WatchEntry> added, edited;
};

// The named reads and writes of the watch list, its alert rules and the alert
// log. A light handle on the shared connection, like RunInfoStore. Every value
// goes in as a bound parameter.
//
// Claims: a scheduler runs an entry only after Claim() has set ClaimedBy and
// ClaimedUntil in one conditional UPDATE, so that two schedulers on one
// database (in one process or two) never run the same entry at once; the
// claim ends with Finish() or Release(), or when ClaimedUntil has passed.
class WatchStore {
public:
    explicit WatchStore(Database& db) : db_(db) {}

    // Entries. Add returns the new ID; Edit writes the settings (address,
    // schedule, limits, enabled, next run) of the entry with that ID and
    // returns false when there is none.
    std::int64_t AddEntry(const WatchEntry& entry);
    bool EditEntry(const WatchEntry& entry);
    bool SetEnabled(std::int64_t id, bool enabled);
    // Removes the entry and the rules that name it; its alert log stays.
    bool RemoveEntry(std::int64_t id);
    std::optional<WatchEntry> Entry(std::int64_t id);
    std::vector<WatchEntry> Entries();  // by ID
    // Reads the entries, lets `plan` say what to add and edit, and writes that,
    // all in one write transaction: another program's change in between is
    // seen by `plan`, and when a write fails nothing of it is kept. `plan`
    // may run more than once (a server's connection broke) and must start
    // from what it is given each time.
    void ChangeEntries(
        const std::function<WatchEntryChanges(const std::vector<WatchEntry>&)>& plan);

    // The enabled entry that falls due first (claimed ones included: the
    // claim decides who runs it); none when no entry is enabled.
    std::optional<WatchEntry> NextDue();
    // Enabled entries with NextRunAt at or before `now`, soonest first,
    // claimed ones included (the caller tells a stale claim from a live one).
    std::vector<WatchEntry> DueEntries(const std::string& now);
    // Makes every enabled entry that is not claimed due at `now` (for "run
    // them all"), in one statement; returns how many changed.
    int MarkAllDue(const std::string& now);
    // Makes one entry due at `now` ("run now"); false when there is none.
    bool MarkDue(std::int64_t id, const std::string& now);
    // Writes a new NextRunAt (after the clock went back, say).
    bool SetNextRun(std::int64_t id, const std::string& nextRunAt);

    // Takes the entry for `claimer` until `until` when it is enabled, due at
    // `now`, and unclaimed, its claim expired, or claimed by `staleClaimer`
    // (a claimer known to be gone; empty for none). True when this call took it.
    bool Claim(std::int64_t id, const std::string& claimer, const std::string& now,
               const std::string& until, const std::string& staleClaimer = {});
    // Moves the end of a claim that `claimer` holds; false when it holds none.
    bool RenewClaim(std::int64_t id, const std::string& claimer, const std::string& until);
    // Claims the first due entry (by NextRunAt, then ID) that is unclaimed or
    // whose claim has run out, leaving out `skip`, in one short transaction;
    // returns its ID, or nothing when none is free. On a server the entries
    // other workers are claiming at the same moment are skipped, not waited
    // for (SELECT ... FOR UPDATE SKIP LOCKED): any number of workers share one
    // list and never take the same entry.
    std::optional<std::int64_t> ClaimNextDue(const std::string& claimer, const std::string& now,
                                             const std::string& until,
                                             const std::set<std::int64_t>& skip = {});
    // Ends the claim and leaves the entry as it was (the run did not happen).
    bool Release(std::int64_t id, const std::string& claimer);
    // Writes the outcome of a run and ends the claim.
    bool Finish(std::int64_t id, const std::string& claimer, const WatchOutcome& outcome);

    // Alert rules.
    std::int64_t AddRule(const AlertRuleRow& rule);
    bool EditRule(const AlertRuleRow& rule);
    bool RemoveRule(std::int64_t id);
    std::vector<AlertRuleRow> Rules();  // by ID
    // True when a stored snapshot holds the item (for a rule that names one).
    bool HasItem(const std::string& itemId);
    // The enabled rules that hold for the entry (its own and the general ones).
    std::vector<AlertRuleRow> RulesFor(std::int64_t watchId);

    // Alert log. AddAlerts writes all rows in one transaction and returns their IDs.
    std::vector<std::int64_t> AddAlerts(const std::vector<AlertLogRow>& rows);
    // Rows at or after `since` (stored text; empty for all), oldest first.
    std::vector<AlertLogRow> Alerts(const std::string& since = {});
    // The rows that wait for their channel (a channel named, SentAt empty), by ID.
    std::vector<AlertLogRow> UndeliveredAlerts();
    // Sets SentAt of the rows that still wait; returns how many changed.
    int MarkAlertsSent(const std::vector<std::int64_t>& ids, const std::string& sentAt);

private:
    Database& db_;
};

}  // namespace vekt
