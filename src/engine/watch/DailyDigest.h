#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/DateTime.h"
#include "watch/ChannelMessage.h"

namespace vekt {

class Database;

// A digest sent every day at a set time to one channel: the alerts of the
// 24 hours before it, of every shop or of one watch-list group. The list
// lives in the database (Setting "DailyDigests"), so that every program on
// it sends the same; a digest is marked sent for the day only once the
// channel took it, so one missed by a quit goes at the next start.
struct DailyDigestEntry {
    std::string time;         // "HH:MM", local time
    std::string channel;      // a channels.conf name
    std::string group;        // empty: every shop
    std::string lastSentDay;  // "YYYY-MM-DD"; empty: never
};

inline constexpr const char* kDailyDigestsSetting = "DailyDigests";

// Why an entry cannot be stored (time not HH:MM, no channel); empty when it can.
std::string CheckDailyDigest(const DailyDigestEntry& entry);
std::vector<DailyDigestEntry> DailyDigests(Database& db);
// Adds the entry, or replaces the one of the same time, channel and group.
void AddDailyDigest(Database& db, const DailyDigestEntry& entry);
// Removes the entry at `index` of DailyDigests(); false when there is none.
bool RemoveDailyDigest(Database& db, std::size_t index);
void MarkDailyDigestSent(Database& db, const DailyDigestEntry& entry, const std::string& day);

// The moment today's digest of `entry` falls due, and whether it is due at
// `now` (the time has passed and today's has not been sent).
DateTime DailyDigestDueAt(const DailyDigestEntry& entry, DateTime now);
bool DailyDigestDue(const DailyDigestEntry& entry, DateTime now);

// The message of the entry at `now`: the alerts since 24 hours before.
ChannelText DailyDigestText(Database& db, const DailyDigestEntry& entry, ChannelKind kind,
                            DateTime now);

}  // namespace vekt
