#include "watch/WatchSchedule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

#include "text/AsciiCase.h"

namespace vekt {

namespace {

constexpr double kMinute = 1.0 / (24 * 60);

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

ScheduleParse Refuse(std::string message) {
    return {std::nullopt, std::move(message)};
}

// A whole number of digits only, or nothing (too long to hold counts as too large).
std::optional<long> WholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::string WatchSchedule::Text() const {
    if (kind == Kind::Daily) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "daily %02d:%02d", hour, minute);
        return buffer;
    }
    return "every " + std::to_string(hours) + (hours == 1 ? " hour" : " hours");
}

double WatchSchedule::IntervalDays() const {
    return kind == Kind::Daily ? 1.0 : hours / 24.0;
}

namespace {

// The first HH:MM strictly after `after`.
DateTime NextDailyTime(int hour, int minute, DateTime after) {
    DateTime at = DateOf(after) + (hour * 60 + minute) * kMinute;
    // Half a millisecond of slack, so a time read back from its stored text
    // (rounded to the millisecond) does not count as still before it.
    while (at <= after + 0.5 / 86400000.0) at += 1.0;
    return at;
}

}  // namespace

DateTime WatchSchedule::NextRun(DateTime start, DateTime end) const {
    if (kind == Kind::Daily) return NextDailyTime(hour, minute, end);
    return std::max(start + IntervalDays(), end);
}

DateTime WatchSchedule::FirstRun(DateTime now) const {
    if (kind == Kind::Daily) return NextDailyTime(hour, minute, now);
    return now;
}

ScheduleParse EveryHoursSchedule(std::string_view hoursText) {
    const std::string text = Trimmed(hoursText);
    const auto hours = WholeNumber(text);
    if (!hours)
        return Refuse("\"" + text + "\" is not a whole number of hours (1 to " +
                      std::to_string(WatchSchedule::kMaxEveryHours) + ")");
    if (*hours < 1 || *hours > WatchSchedule::kMaxEveryHours)
        return Refuse("every " + text + " hours: the hours must be 1 to " +
                      std::to_string(WatchSchedule::kMaxEveryHours));
    WatchSchedule s;
    s.kind = WatchSchedule::Kind::EveryHours;
    s.hours = static_cast<int>(*hours);
    return {s, {}};
}

ScheduleParse DailySchedule(std::string_view hhmm) {
    const std::string text = Trimmed(hhmm);
    static const std::regex shape(R"((\d{1,2}):(\d{2}))");
    std::smatch m;
    if (!std::regex_match(text, m, shape))
        return Refuse("\"" + text + "\" is not a time of day HH:MM");
    const int hour = std::stoi(m[1]);
    const int minute = std::stoi(m[2]);
    if (hour > 23 || minute > 59)
        return Refuse("\"" + text + "\" is not a time of day: 00:00 to 23:59");
    WatchSchedule s;
    s.kind = WatchSchedule::Kind::Daily;
    s.hour = hour;
    s.minute = minute;
    return {s, {}};
}

ScheduleParse ParseSchedule(std::string_view input) {
    const std::string text = AsciiLower(Trimmed(input));
    static const std::regex every(R"(every\s+(\S+)\s+hours?)");
    static const std::regex daily(R"(daily\s+(\S+))");
    std::smatch m;
    if (std::regex_match(text, m, every)) return EveryHoursSchedule(m[1].str());
    if (std::regex_match(text, m, daily)) return DailySchedule(m[1].str());
    return Refuse("\"" + Trimmed(input) +
                  "\" is not a schedule: write \"every N hours\" or \"daily HH:MM\"");
}

namespace {

// Full-width digits and colon (U+FF10..U+FF1A, as a Chinese input method
// types them) as ASCII; every other byte as it is.
std::string HalfWidth(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        if (i + 2 < text.size() && b(i) == 0xEF && b(i + 1) == 0xBC && b(i + 2) >= 0x90 &&
            b(i + 2) <= 0x9A) {
            out += static_cast<char>('0' + (b(i + 2) - 0x90));  // 0x9A: ':' follows '9'
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

ScheduleParse ParseScheduleAsTyped(std::string_view input) {
    const std::string text = AsciiLower(Trimmed(HalfWidth(input)));
    static const std::regex hours(
        R"((?:every\s*|每\s*)?(\d+)\s*(?:h|hrs?|hours?|(?:个)?\s*小时)?)");
    static const std::regex daily(R"((?:daily|每天|每日)?\s*(\d{1,2}:\d{2}))");
    std::smatch m;
    if (std::regex_match(text, m, hours)) return EveryHoursSchedule(m[1].str());
    if (std::regex_match(text, m, daily)) return DailySchedule(m[1].str());
    return ParseSchedule(input);
}

std::string NextRunAfterNewSchedule(const WatchSchedule& schedule, const std::string& lastRunAt,
                                    const std::string& nextRunAt, DateTime now) {
    DateTime last = 0;
    if (ParseDbDateTime(lastRunAt, last)) return FormatDbDateTime(schedule.NextRun(last, last));
    if (schedule.kind == WatchSchedule::Kind::Daily)
        return FormatDbDateTime(schedule.FirstRun(now));
    return nextRunAt;
}

DateTime RetryAfterFailure(const WatchSchedule& schedule, int failuresBefore, DateTime now) {
    // 30 minutes doubled per failure in a row; past 2^10 the interval is
    // smaller in any case, and the exponent stays small.
    const int exponent = std::clamp(failuresBefore, 0, 10);
    const double wait = std::min(schedule.IntervalDays(), 30 * kMinute * std::ldexp(1.0, exponent));
    return now + wait;
}

bool ClockWentBack(const WatchSchedule& schedule, DateTime nextRun, DateTime now) {
    return nextRun > now + schedule.IntervalDays() + kMinute;
}

}  // namespace vekt
