#include "watch/BestsellerRanks.h"

#include <algorithm>
#include <vector>

namespace vekt {

namespace {

struct Revenue {
    const std::string* itemId;
    double amount;
};

// The side's revenue of a row, when both figures were read there.
std::optional<double> RevenueOf(const DiffRow& row, RankedSide side) {
    const bool older = side == RankedSide::Older;
    if (row.change == DiffChange::Unread) return std::nullopt;
    if (older && row.change == DiffChange::New) return std::nullopt;
    if (!older && row.change == DiffChange::Removed) return std::nullopt;
    const auto& price = older ? row.priceOld : row.priceNew;
    const auto& sales = older ? row.sales30dOld : row.sales30dNew;
    if (!price || !sales) return std::nullopt;
    return *price * static_cast<double>(*sales);
}

}  // namespace

std::unordered_map<std::string, int> RevenueRanks(const SnapshotDiff& diff, RankedSide side,
                                                  int top) {
    std::vector<Revenue> revenues;
    revenues.reserve(diff.rows.size());
    for (const DiffRow& row : diff.rows)
        if (const auto amount = RevenueOf(row, side)) revenues.push_back({&row.itemId, *amount});
    const auto kept =
        std::min<std::size_t>(revenues.size(), static_cast<std::size_t>(std::max(0, top)));
    auto before = [](const Revenue& a, const Revenue& b) {
        if (a.amount != b.amount) return a.amount > b.amount;
        return *a.itemId < *b.itemId;
    };
    std::partial_sort(revenues.begin(), revenues.begin() + kept, revenues.end(), before);
    std::unordered_map<std::string, int> ranks;
    for (std::size_t i = 0; i < kept; ++i)
        ranks.emplace(*revenues[i].itemId, static_cast<int>(i) + 1);
    return ranks;
}

}  // namespace vekt
