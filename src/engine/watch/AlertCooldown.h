#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "store/DateTime.h"
#include "watch/AlertRules.h"

namespace vekt {

// Holds back the alerts of a rule with CooldownHours for an item that raised
// an alert of the same kind (the same seller and item; the whole run for
// run_problem) less than that long before. The alert log keeps one row per
// kind and item, not the rule that raised it, so the last time is kept per
// kind, seller and item: for one rule of a kind that is the rule's own time.
class AlertCooldown {
public:
    // Notes an alert raised at `at`.
    void Note(const AlertLogRow& alert, DateTime at);
    // The matches raised at `at` whose rule is not held back; each kept one is
    // noted, so that a later call in the same moment sees it.
    std::vector<RuleMatch> Apply(std::vector<RuleMatch> matches, DateTime at);

private:
    static std::string KeyOf(const AlertLogRow& alert);
    std::unordered_map<std::string, DateTime> last_;
};

}  // namespace vekt
