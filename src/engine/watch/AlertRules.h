#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/SnapshotDiff.h"
#include "store/WatchStore.h"

namespace vekt {

// The kinds of alert a rule can ask for.
enum class AlertKind {
    PriceDrop,
    PriceRise,
    NewItem,
    RemovedItem,
    SoldOut,
    SalesJump,
    PriceBelow,
    StockBelow,
    NewBestseller,
    RunProblem,
};

// "price_drop", "price_rise", "new_item", "removed_item", "sold_out",
// "sales_jump", "price_below", "stock_below", "new_bestseller", "run_problem".
const char* AlertKindName(AlertKind kind);
std::optional<AlertKind> ParseAlertKind(std::string_view name);
// Every kind, in the order above.
const std::vector<AlertKind>& AllAlertKinds();
// The names of every kind, "a, b, … or z", for messages.
std::string AlertKindList();

// What a rule's Threshold counts for its kind.
enum class ThresholdUnit { None, Percent, Yuan, Units, Places };
ThresholdUnit ThresholdUnitOf(AlertKind kind);
// The kinds whose rule takes a threshold.
bool KindTakesThreshold(AlertKind kind);
// The kinds MinChange (yuan) applies to: the price kinds.
bool KindTakesMinChange(AlertKind kind);
// Why a rule cannot be stored (unknown kind; a threshold that is negative,
// not a number, given to a kind that takes none or missing where one is
// needed; an item for run_problem; MinChange, MinBase or CooldownHours
// negative, not a number or given to a kind they do not apply to); empty
// when it can.
std::string CheckRule(const AlertRuleRow& rule);

// The watched shop a comparison or a run belongs to.
struct RuleScope {
    std::string seller;
    std::string groupName;  // the watch list entry's group; empty: none
};

// One rule's alert, before alerts of one kind and item are made one: which
// rule raised it, where the rule sends it and how long it then holds back.
struct RuleMatch {
    std::int64_t ruleId = 0;
    std::string channel;  // the rule's Channel; empty: every channel
    double cooldownHours = 0;
    AlertLogRow alert;
};

// Applies the enabled rules that hold for the scope (GroupName empty or the
// scope's group; ItemID empty or the row's item) to a comparison of the
// seller's previous complete snapshot (older) with the new one:
//  - price_drop / price_rise: the price fell / rose by at least the threshold
//    in percent (a threshold of 0: any change); not for an old price of 0;
//  - price_below: the price went from the threshold (yuan) or more to below it;
//  - MinChange: the price kinds also need a change of at least that many yuan;
//  - new_item / removed_item: the item is new / removed (never unread);
//  - sold_out: the stock was above 0 and is 0;
//  - stock_below: the stock went from the threshold (units) or more to below it;
//  - sales_jump: the 30-day sales grew by at least the threshold in percent
//    from an older figure of at least MinBase; with no MinBase the older
//    figure must be above 0, and only a MinBase of 0 counts a rise from 0;
//  - new_bestseller: the item is among the first `threshold` by revenue in
//    the new snapshot and was not in the older (BestsellerRanks.h).
// Unread items and figures without a delta raise nothing. Matches come out by
// row in the comparison's order, then by kind, then by rule ID; each alert's
// time is left empty for the writer.
std::vector<RuleMatch> MatchRules(const SnapshotDiff& diff, const std::vector<AlertRuleRow>& rules,
                                  const RuleScope& scope);

// How a watched run ended, for run_problem rules.
struct RunProblemFacts {
    std::string sid;  // the run's snapshot; empty when none was made
    WatchStatus status = WatchStatus::Complete;
    std::int64_t itemsNotRead = 0;  // listed items that were tried and not read
    std::string problem;            // why the shop could not be read, when it could not
};
// True when the run ended blocked, incomplete or failed, or left items not read.
bool IsRunProblem(const RunProblemFacts& facts);
// The run_problem matches of a run (ItemID empty): one per rule that holds.
std::vector<RuleMatch> MatchRunProblem(const RunProblemFacts& facts,
                                       const std::vector<AlertRuleRow>& rules,
                                       const RuleScope& scope);

// One alert per kind and item (the first match), in the matches' order.
std::vector<AlertLogRow> OneAlertPerKindAndItem(const std::vector<RuleMatch>& matches);

// MatchRules for a seller outside any group, made one per kind and item.
std::vector<AlertLogRow> EvaluateRules(const SnapshotDiff& diff,
                                       const std::vector<AlertRuleRow>& rules,
                                       const std::string& seller);

}  // namespace vekt
