/*
 * Builds digests from stored alerts, either for one run or for a span. DigestsSince filters the
 * span's alerts by group, drops repeats and sorts them into one pile per snapshot, then hands each
 * pile to DigestOfRun. That compares the pile's old and new snapshots again and passes the result
 * to BuildShopDigest for ranking, with RunStateLine supplying the state line.
 */
#include "watch/DigestSource.h"

#include <map>
#include <set>
#include <tuple>

#include "harvest/RunTally.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/ReportStore.h"
#include "store/RunInfoStore.h"
#include "store/StoreError.h"

namespace vekt {

std::string RunStateLine(Database& db, const std::string& sid) {
    const std::optional<RunRecord> run = RunInfoStore(db).Run(sid);
    if (!run) return {};
    std::string line = "采集结果：" + RunStateText(run->status, run->counts) + "，读到 " +
                       std::to_string(run->counts.read) + " 个宝贝";
    if (!run->endedAt.empty()) line += "（" + run->endedAt.substr(0, 16) + "）";
    return line;
}

// The seller and the old snapshot are read from the first alert alone, so the rows must come from
// one comparison. Both are copied out before `alerts` is moved into BuildShopDigest. Without
// alerts there is no comparison and only the state line has something to tell.
ShopDigest DigestOfRun(Database& db, const std::string& sid, std::vector<AlertLogRow> alerts) {
    std::string seller = alerts.empty() ? std::string() : alerts.front().seller;
    std::optional<SnapshotDiff> diff;
    const std::string oldSid = alerts.empty() ? std::string() : alerts.front().oldSid;
    if (!oldSid.empty()) {
        try {
            ReportStore reports(db);
            diff = DiffSnapshots(reports, oldSid, sid).diff;
        } catch (const StoreError&) {
            // Without the comparison the alerts keep the order they were raised in.
        }
    }
    return BuildShopDigest(std::move(seller), sid, RunStateLine(db, sid), std::move(alerts),
                           diff ? &*diff : nullptr);
}

std::vector<ShopDigest> DigestsSince(Database& db, const std::string& since,
                                     const std::string& group) {
    WatchStore store(db);
    std::set<std::string> inGroup;
    if (!group.empty())
        for (const WatchEntry& entry : store.Entries())
            if (entry.groupName == group && !entry.seller.empty()) inGroup.insert(entry.seller);
    std::vector<std::string> order;
    std::map<std::string, std::vector<AlertLogRow>> bySid;
    // One row per alert: a row sent to two channels is one alert.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    for (AlertLogRow& row : store.Alerts(since)) {
        if (!group.empty() && !inGroup.count(row.seller)) continue;
        // The key is copied here, before the row is moved into its pile below.
        if (!seen.insert({row.sid, row.itemId, row.kind, row.text}).second) continue;
        auto [it, added] = bySid.try_emplace(row.sid);
        // `bySid` sorts by snapshot number, so `order` keeps the sequence in which snapshots first
        // appear.
        if (added) order.push_back(row.sid);
        it->second.push_back(std::move(row));
    }
    std::vector<ShopDigest> digests;
    for (const std::string& sid : order) {
        ShopDigest digest = DigestOfRun(db, sid, std::move(bySid[sid]));
        digest.group = group;
        digests.push_back(std::move(digest));
    }
    return digests;
}

}  // namespace vekt
