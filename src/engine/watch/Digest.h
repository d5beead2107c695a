#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/ReportTable.h"
#include "report/SnapshotDiff.h"
#include "store/WatchStore.h"
#include "watch/ChannelConfig.h"
#include "watch/ChannelMessage.h"

namespace vekt {

// At most this many alert lines in one digest; the rest are counted in "还有 N 条".
inline constexpr std::size_t kDigestLines = 30;

// Which way an alert moves a price or sales figure: red for up and green for
// down where the service can colour text.
enum class AlertDirection { Up, Down, None };
AlertDirection DirectionOfKind(const std::string& kind);

// The money an alert stands for, in yuan over 30 days, to put the largest
// first: a price change times the item's 30-day sales, a new, removed or
// sold-out item's price times its sales, a sales jump's extra units times the
// price; none when a figure it needs was not read (those come last). This is
// the one place that ranks alerts, built from the comparison the alerts came
// from.
std::optional<double> MoneyEffect(const AlertLogRow& alert, const DiffRow* row);

// One digest: a watched run of one shop (or the alerts of one snapshot over
// a span), its state line, then its alerts, largest money effect first.
struct ShopDigest {
    std::string seller, sid, oldSid, group;
    std::string stateLine;                       // "采集完成：..." as the run log says it
    std::string time;                            // the alerts' time (stored text)
    std::vector<AlertLogRow> alerts;             // ordered
    std::vector<std::optional<double>> effects;  // by alert
};

// Orders `alerts` (one snapshot's) by MoneyEffect against `diff` (may be
// null: the order stays), unknown effects last, ties in stored order.
ShopDigest BuildShopDigest(std::string seller, std::string sid, std::string stateLine,
                           std::vector<AlertLogRow> alerts, const SnapshotDiff* diff);

// The digest as one message for a channel of `kind`: the title, the state
// line, at most kDigestLines alert lines and "还有 N 条"; `lineAlerts` says
// which alert IDs each line stands for (the last line also the ones not
// shown), so that a message cut in parts marks each row when its part is
// taken. A webhook's message is the JSON of the alerts rows the digest shows,
// with "more": the number left out (vekt-report alerts lists them all).
struct DigestMessage {
    ChannelText text;
    std::vector<std::vector<std::int64_t>> lineAlerts;
};
DigestMessage DigestForChannel(const ShopDigest& digest, ChannelKind kind);

// Several digests in one message (the daily digest): each shop's state line
// and its largest alerts, kDigestLines alert lines in all, largest first.
ChannelText CombinedDigest(const std::string& title, const std::vector<ShopDigest>& digests,
                           ChannelKind kind);

// The digests of a span as vekt-report digest prints them for people:
// markdown, or plain text, as a channel would show them.
std::string FormatDigests(const std::vector<ShopDigest>& digests, bool markdown);
// The same as rows for csv and json: one row per alert, in digest order
// (rank, state, the alert fields, and whether the digest shows it or counts
// it in "还有 N 条").
ReportTable DigestTable(const std::vector<ShopDigest>& digests);

}  // namespace vekt
