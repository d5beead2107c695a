/*
 * Keeps the daily digests as one JSON array in a single setting, tells when an entry is due, and
 * composes its message. Each change reads the whole list, edits it and writes it back. Sending
 * happens elsewhere: after it, MarkDailyDigestSent must record the day, or DailyDigestDue stays
 * true until midnight.
 */
#include "watch/DailyDigest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "store/DatabaseSetting.h"
#include "watch/ChannelConfig.h"
#include "watch/Digest.h"
#include "watch/DigestSource.h"

namespace vekt {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void Write(Database& db, const std::vector<DailyDigestEntry>& entries) {
    QJsonArray list;
    for (const DailyDigestEntry& e : entries)
        list.append(QJsonObject{{"time", Q(e.time)},
                                {"channel", Q(e.channel)},
                                {"group", Q(e.group)},
                                {"last_sent_day", Q(e.lastSentDay)}});
    SettingStore(db).Set(kDailyDigestsSetting,
                         QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

// Time, channel and group identify an entry. The last sent day is left out, so an entry is still
// found after that day has changed.
bool Same(const DailyDigestEntry& a, const DailyDigestEntry& b) {
    return a.time == b.time && a.channel == b.channel && a.group == b.group;
}

}  // namespace

std::string CheckDailyDigest(const DailyDigestEntry& entry) {
    // Borrows the quiet-hours parser by making a span with equal ends, such as "08:30-08:30". The
    // length of 5 guarantees the fixed positions DailyDigestDueAt cuts at.
    const auto quiet = ParseQuietHours(entry.time + "-" + entry.time);
    if (entry.time.size() != 5 || !quiet) return "每日摘要的时间应写作 HH:MM，例如 08:30";
    if (entry.channel.empty()) return "每日摘要需要一个通道名（--channel NAME）";
    return {};
}

std::vector<DailyDigestEntry> DailyDigests(Database& db) {
    std::vector<DailyDigestEntry> entries;
    const std::optional<std::string> text = SettingStore(db).Get(kDailyDigestsSetting);
    if (!text) return entries;
    for (const auto& value : QJsonDocument::fromJson(QByteArray::fromStdString(*text)).array()) {
        const QJsonObject o = value.toObject();
        DailyDigestEntry e{
            o["time"].toString().toStdString(), o["channel"].toString().toStdString(),
            o["group"].toString().toStdString(), o["last_sent_day"].toString().toStdString()};
        // Entries that fail the check are skipped, so the next write drops them from the setting
        // too. Indexes for RemoveDailyDigest count in this filtered list.
        if (CheckDailyDigest(e).empty()) entries.push_back(std::move(e));
    }
    return entries;
}

void AddDailyDigest(Database& db, const DailyDigestEntry& entry) {
    std::vector<DailyDigestEntry> entries = DailyDigests(db);
    bool replaced = false;
    for (DailyDigestEntry& e : entries)
        if (Same(e, entry)) {
            // The last sent day is replaced as well: adding an entry again with that day empty
            // makes it due again today if its time has passed.
            e = entry;
            replaced = true;
        }
    if (!replaced) entries.push_back(entry);
    Write(db, entries);
}

bool RemoveDailyDigest(Database& db, std::size_t index) {
    std::vector<DailyDigestEntry> entries = DailyDigests(db);
    if (index >= entries.size()) return false;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    Write(db, entries);
    return true;
}

void MarkDailyDigestSent(Database& db, const DailyDigestEntry& entry, const std::string& day) {
    std::vector<DailyDigestEntry> entries = DailyDigests(db);
    for (DailyDigestEntry& e : entries)
        if (Same(e, entry)) e.lastSentDay = day;
    Write(db, entries);
}

DateTime DailyDigestDueAt(const DailyDigestEntry& entry, DateTime now) {
    // Needs an entry that passed CheckDailyDigest, as std::stoi throws on text without digits.
    const int hour = std::stoi(entry.time.substr(0, 2));
    const int minute = std::stoi(entry.time.substr(3, 2));
    // A DateTime counts in days: "08:30" is 510 minutes, 510 / 1440.0 = about 0.354 of a day. An
    // integer divisor would give 0.
    return DateOf(now) + (hour * 60 + minute) / 1440.0;
}

bool DailyDigestDue(const DailyDigestEntry& entry, DateTime now) {
    const std::string today = FormatDbDateTime(now).substr(0, 10);
    // Days are compared as text, and an empty last day sorts before any other, so a new entry can
    // be due at once. A digest for 08:30 not yet sent at 11:00 is still due; past midnight it
    // waits for the next 08:30.
    return now >= DailyDigestDueAt(entry, now) && entry.lastSentDay < today;
}

ChannelText DailyDigestText(Database& db, const DailyDigestEntry& entry, ChannelKind kind,
                            DateTime now) {
    const std::vector<ShopDigest> digests =
        DigestsSince(db, FormatDbDateTime(now - 1.0), entry.group);
    const std::string title = "Vekt 每日摘要 " + FormatDbDateTime(now).substr(0, 10) +
                              (entry.group.empty() ? "" : "（" + entry.group + "）");
    return CombinedDigest(title, digests, kind);
}

}  // namespace vekt
