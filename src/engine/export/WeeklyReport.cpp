#include "export/WeeklyReport.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <map>

namespace vekt {

namespace {

constexpr int kTopItems = 10;

QDate DayOf(const std::string& text) {
    return QDate::fromString(QString::fromStdString(text.substr(0, 10)), Qt::ISODate);
}

std::string DayText(const QDate& day) {
    return day.toString(Qt::ISODate).toStdString();
}

// The stored AddTime's day: its first ten characters ("YYYY-MM-DD").
std::string AddedDay(const StoredSnapshot& s) {
    return s.added.substr(0, 10);
}

// A seller's snapshots by harvest time, and its group.
struct SellerEntry {
    std::vector<const StoredSnapshot*> snapshots;
    std::optional<std::string> group;  // from its first watch entry
};

// The sellers the selection covers, by name; the group of each is that of
// its first watch entry, as the overview takes it.
std::map<std::string, SellerEntry> SelectedSellers(ReportStore& store,
                                                   const std::vector<StoredSnapshot>& all,
                                                   const WeeklySelection& selection) {
    std::map<std::string, SellerEntry> sellers;
    for (const StoredSnapshot& s : all) sellers[s.seller].snapshots.push_back(&s);
    for (const StoredWatchedShop& shop : store.WatchedShops()) {
        if (shop.seller.empty()) continue;  // never run: no seller known yet
        SellerEntry& entry = sellers[shop.seller];
        if (!entry.group) entry.group = shop.group;
    }
    for (auto it = sellers.begin(); it != sellers.end();) {
        const bool keep = selection.kind == WeeklySelection::Kind::Seller
                              ? it->first == selection.name
                              : it->second.group.value_or("") == selection.name;
        it = keep ? std::next(it) : sellers.erase(it);
    }
    return sellers;
}

// The week's last complete snapshot (nullptr: none), and whether the week had
// any snapshot at all.
std::pair<const StoredSnapshot*, bool> LastOfWeek(const std::vector<const StoredSnapshot*>& list,
                                                  const ReportWeek& week) {
    const StoredSnapshot* last = nullptr;
    bool any = false;
    for (const StoredSnapshot* s : list) {
        const std::string day = AddedDay(*s);
        if (day < week.monday || day > week.sunday) continue;
        any = true;
        if (IsCompleteSnapshot(*s)) last = s;
    }
    return {last, any};
}

// What the last week's changes compare the newest complete snapshot with:
// the last complete one before the week began, else the first complete one
// within it (when that is another).
const StoredSnapshot* WeekBaseline(const std::vector<const StoredSnapshot*>& list,
                                   const StoredSnapshot& newest, const ReportWeek& lastWeek) {
    const StoredSnapshot* before = nullptr;
    const StoredSnapshot* firstInWeek = nullptr;
    for (const StoredSnapshot* s : list) {
        if (s == &newest) break;
        if (!IsCompleteSnapshot(*s)) continue;
        if (AddedDay(*s) < lastWeek.monday)
            before = s;
        else if (!firstInWeek)
            firstInWeek = s;
    }
    return before ? before : firstInWeek;
}

WeeklySeller SellerOfReport(ReportStore& store, const std::string& seller, const SellerEntry& entry,
                            const std::vector<ReportWeek>& weeks) {
    const std::string group = entry.group.value_or("");
    const StoredSnapshot* lastRun = entry.snapshots.empty() ? nullptr : entry.snapshots.back();
    const StoredSnapshot* newest = nullptr;
    for (const StoredSnapshot* s : entry.snapshots)
        if (IsCompleteSnapshot(*s)) newest = s;

    WeeklySeller out;
    const StoredSnapshot* baseline =
        newest ? WeekBaseline(entry.snapshots, *newest, weeks.back()) : nullptr;
    out.changes = SellerOverviewRow(store, seller, group, lastRun, baseline, newest);
    if (lastRun) out.lastRunNotRead = NotReadShareOf(lastRun->run);
    for (const ReportWeek& week : weeks) {
        WeeklyPoint point;
        point.week = week;
        const auto [last, any] = LastOfWeek(entry.snapshots, week);
        if (last) {
            point.figures = SellerOverviewRow(store, seller, group, nullptr, nullptr, last);
            point.run = last->run;
        } else {
            point.incompleteOnly = any;
        }
        out.weeks.push_back(std::move(point));
    }
    if (newest) out.top = BestSellers(store, newest->sid, kTopItems);
    return out;
}

}  // namespace

NotReadShare NotReadShareOf(const std::optional<StoredRun>& run) {
    NotReadShare out;
    if (!run) return out;
    out.notRead = run->ItemsNotStored();
    out.listed = run->itemsListed;
    if (run->itemsListed > 0)
        out.share = std::round(static_cast<double>(*out.notRead) /
                               static_cast<double>(run->itemsListed) * 10000.0) /
                    100.0;
    return out;
}

std::string MondayOf(const std::string& day) {
    const QDate date = DayOf(day);
    if (!date.isValid()) return {};
    return DayText(date.addDays(1 - date.dayOfWeek()));
}

std::vector<ReportWeek> WeeksEndingAt(const std::string& day, int weeks) {
    std::vector<ReportWeek> out;
    const QDate lastMonday = DayOf(MondayOf(day));
    if (!lastMonday.isValid()) return out;
    for (int i = weeks - 1; i >= 0; --i) {
        const QDate monday = lastMonday.addDays(-7 * static_cast<qint64>(i));
        out.push_back({DayText(monday), DayText(monday.addDays(6))});
    }
    return out;
}

WeeklyReport BuildWeeklyReport(ReportStore& store, const WeeklySelection& selection, int weeks) {
    WeeklyReport report;
    report.selection = selection;
    weeks = std::clamp(weeks, 1, kMaxReportWeeks);
    const std::vector<StoredSnapshot> all = store.Snapshots(std::nullopt);
    const std::map<std::string, SellerEntry> sellers = SelectedSellers(store, all, selection);

    // A stored AddTime that is no date is passed over when finding the
    // newest; without any date the weeks end with today's.
    std::string newestDay;
    for (const auto& [name, entry] : sellers)
        for (const StoredSnapshot* s : entry.snapshots)
            if (DayOf(s->added).isValid()) newestDay = std::max(newestDay, AddedDay(*s));
    if (newestDay.empty()) newestDay = DayText(QDate::currentDate());
    report.weeks = WeeksEndingAt(newestDay, weeks);

    for (const auto& [name, entry] : sellers)
        report.sellers.push_back(SellerOfReport(store, name, entry, report.weeks));
    return report;
}

}  // namespace vekt
