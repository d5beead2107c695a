#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/SnapshotDiff.h"
#include "store/WatchStore.h"

namespace vekt {

// The kinds of alert a rule can ask for.
enum class AlertKind { PriceDrop, PriceRise, NewItem, RemovedItem, SoldOut, SalesJump };

// "price_drop", "price_rise", "new_item", "removed_item", "sold_out", "sales_jump".
const char* AlertKindName(AlertKind kind);
std::optional<AlertKind> ParseAlertKind(std::string_view name);
// The kinds whose rule takes a threshold in percent.
bool KindTakesThreshold(AlertKind kind);
// Why a rule cannot be stored (unknown kind, a threshold that is negative,
// not a number or given to a kind that takes none); empty when it can.
std::string CheckRule(const AlertRuleRow& rule);

// Applies the rules to a comparison of the seller's previous complete snapshot
// (older) with the new one:
//  - price_drop / price_rise: the price fell / rose by at least the threshold
//    in percent (a threshold of 0: any change); not for an old price of 0;
//  - new_item / removed_item: the item is new / removed (never unread);
//  - sold_out: the stock was above 0 and is 0;
//  - sales_jump: the 30-day sales grew by at least the threshold in percent
//    (from 0 to any sales counts as a jump).
// Unread items and figures without a delta raise nothing. Several rules of one
// kind give one alert per item: the lowest threshold decides. Rows come out in
// the comparison's order; each row's time is left empty for the writer.
std::vector<AlertLogRow> EvaluateRules(const SnapshotDiff& diff,
                                       const std::vector<AlertRuleRow>& rules,
                                       const std::string& seller);

}  // namespace vekt
