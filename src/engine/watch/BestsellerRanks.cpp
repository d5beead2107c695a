#include "watch/BestsellerRanks.h"

#include <optional>
#include <vector>

#include "report/BestSellers.h"

namespace vekt {

namespace {

// The side's 30-day revenue of a row (its SellAmount), as the best-seller
// list counts it: none where the item is not on that side or its sales or
// revenue were not read there.
std::optional<double> RevenueOf(const DiffRow& row, RankedSide side) {
    const bool older = side == RankedSide::Older;
    const std::optional<TItem>& item = older ? row.older : row.newer;
    const FigureSet notRead = older ? row.olderDefaults : row.newerDefaults;
    if (!item || row.change == DiffChange::Unread) return std::nullopt;
    if (notRead.Has(ItemFigure::SalesAmount) || notRead.Has(ItemFigure::Sales30d))
        return std::nullopt;
    return item->SellAmount;
}

}  // namespace

std::unordered_map<std::string, int> RevenueRanks(const SnapshotDiff& diff, RankedSide side,
                                                  int top) {
    std::vector<std::optional<double>> revenues;
    revenues.reserve(diff.rows.size());
    for (const DiffRow& row : diff.rows) revenues.push_back(RevenueOf(row, side));
    const RevenueRanking ranking = RankByRevenue(revenues);
    std::unordered_map<std::string, int> ranks;
    for (std::size_t i = 0; i < diff.rows.size(); ++i) {
        const std::optional<std::int64_t>& rank = ranking.items[i].rank;
        if (rank && *rank <= top) ranks.emplace(diff.rows[i].itemId, static_cast<int>(*rank));
    }
    return ranks;
}

}  // namespace vekt
