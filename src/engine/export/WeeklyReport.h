#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/BestSellers.h"
#include "report/Overview.h"
#include "store/ReportStore.h"

namespace vekt {

// Which sellers the owner's weekly report covers: one seller (by its nick),
// or the sellers of one watch group.
struct WeeklySelection {
    enum class Kind { Seller, Group };
    Kind kind = Kind::Seller;
    std::string name;
    static WeeklySelection Seller(std::string nick) { return {Kind::Seller, std::move(nick)}; }
    static WeeklySelection Group(std::string group) { return {Kind::Group, std::move(group)}; }
};

// The most weeks a report goes back (ten years).
constexpr int kMaxReportWeeks = 520;

// One calendar week, Monday to Sunday ("YYYY-MM-DD").
struct ReportWeek {
    std::string monday, sunday;
};

// A seller's figures in one week: those of the week's last complete
// snapshot, as the overview gives a snapshot alone. A week without a
// complete snapshot has no figures (missing, never 0); `incompleteOnly` says
// that it had snapshots, none of them complete.
struct WeeklyPoint {
    ReportWeek week;
    std::optional<OverviewRow> figures;  // items, sales30d, revenue30d, itemsLeftOut, top10Share
    std::optional<StoredRun> run;        // the chosen snapshot's run, when it has a record
    bool incompleteOnly = false;
};

// Items not read against items listed of one run; `share` none when the run
// listed no item (a run blocked before its list, a run without a record).
struct NotReadShare {
    std::optional<std::int64_t> notRead, listed;
    std::optional<double> share;  // percent, two decimals
};
NotReadShare NotReadShareOf(const std::optional<StoredRun>& run);

struct WeeklySeller {
    // The seller's last run (state, reason, items not read) and the changes of
    // the last week: the newest complete snapshot against the last complete
    // one before the last week began (none before it: the first complete one
    // of the last week; none either: every change figure none).
    OverviewRow changes;
    NotReadShare lastRunNotRead;
    std::vector<WeeklyPoint> weeks;     // oldest first
    std::optional<BestSellerList> top;  // the first 10 of the newest complete snapshot
};

struct WeeklyReport {
    WeeklySelection selection;
    std::vector<ReportWeek> weeks;      // oldest first; the last holds the newest snapshot
    std::vector<WeeklySeller> sellers;  // by name
};

// The report over the last `weeks` weeks (1 to kMaxReportWeeks): the weeks
// end with the week of the newest snapshot of the selected sellers (today's
// week when they have none), so that the same database always gives the
// same report. Sellers with no snapshot and no watch entry are left out: a
// seller nick that names none gives no seller. Store failures throw
// StoreError.
WeeklyReport BuildWeeklyReport(ReportStore& store, const WeeklySelection& selection, int weeks);

// The Monday of a "YYYY-MM-DD..." day, and the weeks ending with its week.
std::string MondayOf(const std::string& day);
std::vector<ReportWeek> WeeksEndingAt(const std::string& day, int weeks);

}  // namespace vekt
