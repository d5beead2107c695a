#include "watch/AlertCooldown.h"

#include <algorithm>

namespace vekt {

namespace {

constexpr double kHoursPerDay = 24.0;
// Stored times keep milliseconds; a little slack keeps "24 hours later" out
// of a 24-hour cooldown whatever the rounding.
constexpr double kSlackDays = 0.5 / 86400000.0;

}  // namespace

std::string AlertCooldown::KeyOf(const AlertLogRow& alert) {
    std::string key;
    key.reserve(alert.kind.size() + alert.seller.size() + alert.itemId.size() + 2);
    key.append(alert.kind).push_back('\x1f');
    key.append(alert.seller).push_back('\x1f');
    key.append(alert.itemId);
    return key;
}

void AlertCooldown::Note(const AlertLogRow& alert, DateTime at) {
    auto [it, added] = last_.emplace(KeyOf(alert), at);
    if (!added) it->second = std::max(it->second, at);
}

std::vector<RuleMatch> AlertCooldown::Apply(std::vector<RuleMatch> matches, DateTime at) {
    // Matches of one moment are judged against the times before it, so that
    // two rules of one kind on one item both pass; then the kept ones are noted.
    std::vector<RuleMatch> kept;
    kept.reserve(matches.size());
    for (RuleMatch& m : matches) {
        if (m.cooldownHours > 0) {
            const auto it = last_.find(KeyOf(m.alert));
            if (it != last_.end() && at < it->second + m.cooldownHours / kHoursPerDay - kSlackDays)
                continue;
        }
        kept.push_back(std::move(m));
    }
    for (const RuleMatch& m : kept) Note(m.alert, at);
    return kept;
}

}  // namespace vekt
