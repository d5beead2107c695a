/*
 * Replays the enabled alert rules over stored snapshots and reports what they would have raised.
 * BacktestRules picks one watch entry per seller, and BacktestSeller walks that seller's
 * snapshots, testing each ended run for problems and each complete snapshot against the complete
 * one before it. Both kinds of match pass through Keep, which applies the seller's cooldown and
 * collects the rest in a shared result. The walk relies on snapshots arriving oldest first; the
 * matches of different sellers are merged by time only at the end.
 */
#include "watch/RuleBacktest.h"

#include <algorithm>
#include <set>

#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"
#include "store/WatchStore.h"
#include "watch/AlertCooldown.h"

namespace vekt {

namespace {

// The rules a watched entry's runs apply: its own and the general ones.
std::vector<AlertRuleRow> RulesOfEntry(const std::vector<AlertRuleRow>& all,
                                       const WatchEntry& entry) {
    std::vector<AlertRuleRow> rules;
    // A rule without a watchId is a general one and applies to every entry.
    for (const AlertRuleRow& rule : all)
        if (rule.enabled && (!rule.watchId || *rule.watchId == entry.id)) rules.push_back(rule);
    return rules;
}

// A snapshot without a run record was made before runs were recorded: it
// counts as complete, as the watched runs count it.
bool IsComplete(const StoredSnapshot& s) {
    return !s.run || s.run->status == RunStatus::Complete;
}

RunProblemFacts FactsOf(const StoredSnapshot& s) {
    RunProblemFacts facts;
    facts.sid = s.sid;
    // Without a run record the facts hold only the snapshot number and their default values.
    if (!s.run) return facts;
    facts.status = WatchStatusOf(s.run->status);
    facts.itemsNotRead = s.run->ItemsNotStored();
    return facts;
}

void Keep(BacktestResult& result, AlertCooldown& cooldown, std::vector<RuleMatch> matches,
          const StoredSnapshot& s) {
    if (matches.empty()) return;
    const std::size_t found = matches.size();
    // `matches` is emptied by the move, hence the count taken beforehand. The cooldown is measured
    // at the snapshot's own time, not the present: 5 found and 3 kept adds 2 to heldBack.
    std::vector<RuleMatch> kept = cooldown.Apply(std::move(matches), StoredDateTime(s.added));
    result.heldBack += static_cast<std::int64_t>(found - kept.size());
    for (RuleMatch& m : kept) {
        m.alert.time = s.added;
        result.matches.push_back(std::move(m));
    }
}

void BacktestSeller(ReportStore& reports, const WatchEntry& entry,
                    const std::vector<AlertRuleRow>& rules, const std::string& since,
                    BacktestResult& result) {
    const RuleScope scope{entry.seller, entry.groupName};
    // One cooldown serves the whole walk, so a match in one snapshot can hold back a later one of
    // the same seller, but not of another seller.
    AlertCooldown cooldown;
    std::string previousComplete;
    for (const StoredSnapshot& s : reports.Snapshots(entry.seller)) {
        // Runs still going have not ended: nothing to judge yet.
        if (s.run && s.run->status == RunStatus::Running) continue;
        // Times are compared as stored text; an empty `since` sorts before everything and so takes
        // in all snapshots.
        const bool inSpan = s.added >= since;
        if (inSpan) Keep(result, cooldown, MatchRunProblem(FactsOf(s), rules, scope), s);
        if (!IsComplete(s)) continue;
        if (inSpan && !previousComplete.empty()) {
            const DiffResult diff = DiffSnapshots(reports, previousComplete, s.sid);
            ++result.comparisons;
            if (diff.diff) Keep(result, cooldown, MatchRules(*diff.diff, rules, scope), s);
        }
        // This also runs for snapshots before the span, so the first complete one inside it still
        // has something to be compared with. Incomplete runs were skipped above and do not become
        // a baseline.
        previousComplete = s.sid;
    }
}

}  // namespace

BacktestResult BacktestRules(Database& db, const std::string& since) {
    BacktestResult result;
    if (!db.HasTable("WatchList") || !db.HasTable("AlertRule")) return result;
    WatchStore store(db);
    const std::vector<AlertRuleRow> all = store.Rules();
    ReportStore reports(db);
    std::set<std::string> done;
    for (const WatchEntry& entry : store.Entries()) {
        // The first entry of a seller wins: its rules and group are used, and later entries are
        // passed over. The seller is counted even when no rule applies to it.
        if (entry.seller.empty() || !done.insert(entry.seller).second) continue;
        ++result.sellers;
        const std::vector<AlertRuleRow> rules = RulesOfEntry(all, entry);
        if (rules.empty()) continue;
        BacktestSeller(reports, entry, rules, since, result);
    }
    // Matches were gathered seller by seller. The stable sort keeps that order for equal times,
    // and within one snapshot leaves run problems ahead of comparison alerts.
    std::stable_sort(
        result.matches.begin(), result.matches.end(),
        [](const RuleMatch& a, const RuleMatch& b) { return a.alert.time < b.alert.time; });
    return result;
}

ReportTable BacktestTable(const BacktestResult& result) {
    ReportTable t;
    t.command = "rules";
    t.fields = {{"time", "时间"},    {"rule_id", "规则ID"}, {"kind", "类型"},
                {"channel", "通道"}, {"seller", "卖家"},    {"item_id", "宝贝ID"},
                {"old", "原值"},     {"new", "新值"},       {"old_sid", "旧快照号"},
                {"sid", "快照号"},   {"text", "说明"}};
    for (const RuleMatch& m : result.matches) {
        const AlertLogRow& a = m.alert;
        // The cells must stay in the order of `fields` above.
        t.rows.push_back({a.time, ReportCell(m.ruleId), a.kind, m.channel, a.seller, a.itemId,
                          a.oldValue, a.newValue, a.oldSid, a.sid, a.text});
    }
    t.summaryFields = {{"alerts", "提醒数"},
                       {"sellers", "卖家数"},
                       {"comparisons", "对比次数"},
                       {"held_back", "冷却中未提醒"}};
    t.summary = {ReportCell(static_cast<std::int64_t>(result.matches.size())),
                 ReportCell(result.sellers), ReportCell(result.comparisons),
                 ReportCell(result.heldBack)};
    return t;
}

}  // namespace vekt
