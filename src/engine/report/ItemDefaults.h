#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vekt {

class ReportStore;
struct StoredIssue;

// The figures of a stored item that a `partial` issue can name as defaults:
// its service failed, so the row holds the described 0 in their place. Such
// a figure was never read; it is never shown, summed or sent as a number.
enum class ItemFigure : unsigned {
    Title,
    Price,
    Sales30d,
    SalesAmount,
    Stock,
    Reviews,
    Views,
    Shares,
    Favourites,
    DealRecords,
};

// A set of item figures.
class FigureSet {
public:
    bool Has(ItemFigure figure) const { return (bits_ & Bit(figure)) != 0; }
    void Add(ItemFigure figure) { bits_ |= Bit(figure); }
    bool Empty() const { return bits_ == 0; }
    FigureSet& operator|=(FigureSet other) {
        bits_ |= other.bits_;
        return *this;
    }
    bool operator==(const FigureSet&) const = default;

private:
    static unsigned Bit(ItemFigure figure) { return 1u << static_cast<unsigned>(figure); }
    unsigned bits_ = 0;
};

// The figures that an issue's Detail names as defaults. Detail names them by
// their report names (sales_30d, views, ...) or by their ItemList columns
// (sellcount, pv, ...), separated by anything that is not part of a name
// ("defaults: sales_30d, views; cut: review_pages (failed)"). A sales default
// takes the sales amount with it: the amount is computed from the sales.
FigureSet DefaultFields(const std::string& detail);

// The figures not read of each item of a snapshot, from its partial issues;
// items without any are absent.
using ItemDefaults = std::unordered_map<std::string, FigureSet>;
ItemDefaults DefaultsByItem(const std::vector<StoredIssue>& issues);
// The same from one read of the snapshot's issues.
ItemDefaults SnapshotDefaults(ReportStore& store, const std::string& sid);

// Why a figure was not read, for people ("未读到：浏览量服务失败"), UTF-8.
std::string NotReadText(ItemFigure figure);

}  // namespace vekt
