#include "report/ThinnedBetween.h"

#include <algorithm>

#include "store/DateTime.h"

namespace vekt {

namespace {

struct Window {
    std::string olderDay, newerDay, lastDay;
};

bool ReadWholeList(const TItem& item, const DiffSide& newer,
                   const std::unordered_set<std::string>& partial) {
    if (!newer.snapshot.run || partial.count(item.ItemID)) return false;
    const std::int64_t limit = newer.snapshot.run->maxBuyers;
    return limit == 0 || item.BuyerCount < limit;
}

// The sums of one item's rows (`first` to `last`, all of that item).
DealSplit SplitOf(const std::vector<const DaySalesRow*>& rows, const Window& w,
                  const std::string& newerSid, bool reached) {
    DealSplit split;
    bool exact = reached && !w.olderDay.empty() && !w.newerDay.empty();
    double amount = 0;
    for (const DaySalesRow* row : rows) {
        const bool newerDays = row->day >= w.newerDay;
        // NOLINTNEXTLINE(bugprone-branch-clone): two cases, in order, that end exactness.
        if (row->day == w.olderDay) {
            // The older harvest's day: what sold after its AddTime is unknown
            // (the same day as the newer harvest's is cut the same way).
            exact = false;
        } else if (!newerDays) {
            // A whole day between the harvests: every sale of it belongs to
            // the sum; a row that is not complete holds some of them.
            split.unitsAfter += row->units;
            amount += row->amount;
            if (!row->complete) exact = false;
        } else if (row->sid == newerSid) {
            split.unitsAfter += row->units;
            amount += row->amount;
        } else {
            exact = false;  // another snapshot's row: the newer one's own was replaced
        }
    }
    split.amountAfter = amount;
    split.exact = exact;
    return split;
}

}  // namespace

std::string LastDayRead(const StoredSnapshot& newer) {
    const std::string harvestDay = DayOfStoredTime(newer.added);
    const std::string endDay = newer.run ? DayOfStoredTime(newer.run->endedAt) : std::string();
    DateTime last = 0;
    if (!ParseDbDateTime(std::max(harvestDay, endDay), last)) return {};
    return FormatDbDateTime(last + 1).substr(0, 10);
}

std::unordered_map<std::string, DealSplit> BetweenFromDailySales(
    const DiffSide& older, const DiffSide& newer, const std::vector<DaySalesRow>& days,
    const std::unordered_set<std::string>& reachedBefore) {
    Window w;
    w.olderDay = DayOfStoredTime(older.snapshot.added);
    w.newerDay = DayOfStoredTime(newer.snapshot.added);
    w.lastDay = LastDayRead(newer.snapshot);
    std::unordered_set<std::string> partial;
    for (const StoredIssue& issue : newer.issues)
        if (issue.kind == IssueKind::Partial) partial.insert(issue.itemId);
    std::unordered_map<std::string, std::vector<const DaySalesRow*>> byItem;
    for (const DaySalesRow& row : days)
        if (row.day >= w.olderDay && (row.day <= w.lastDay || row.sid == newer.snapshot.sid))
            byItem[row.itemId].push_back(&row);

    std::unordered_map<std::string, DealSplit> out;
    static const std::vector<const DaySalesRow*> kNone;
    for (const TItem& item : newer.items) {
        if (out.count(item.ItemID)) continue;  // the lowest-ID row decides
        const bool reached =
            ReadWholeList(item, newer, partial) || reachedBefore.count(item.ItemID) > 0;
        const auto found = byItem.find(item.ItemID);
        out.emplace(item.ItemID, SplitOf(found == byItem.end() ? kNone : found->second, w,
                                         newer.snapshot.sid, reached));
    }
    return out;
}

}  // namespace vekt
