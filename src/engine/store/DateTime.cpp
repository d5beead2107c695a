#include "store/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace vekt {

namespace {

// Day 0 of the date-time scale (1899-12-30) counted from 1970-01-01.
constexpr long kEpochOffsetDays = -25569;
constexpr double kMsPerDay = 86400000.0;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, DateTime& out) {
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
        p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
        return false;
    const long days =
        DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
        kEpochOffsetDays;
    const double ms = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
    // Before day 0 the fraction counts away from zero, as the scale has always done.
    const auto whole = static_cast<double>(days);
    out = days >= 0 ? whole + ms / kMsPerDay : whole - ms / kMsPerDay;
    return true;
}

DateTime EncodeDateTime(const DateTimeParts& parts) {
    DateTime value = 0;
    if (!TryEncodeDateTime(parts, value)) throw std::invalid_argument("invalid date or time");
    return value;
}

DateTimeParts DecodeDateTime(DateTime value) {
    DateTimeParts p;
    if (!std::isfinite(value)) return p;
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    long long ms = std::llround(frac * kMsPerDay);
    if (ms >= 86400000LL) {  // rounding reached the next day
        ms -= 86400000LL;
        whole += value >= 0 ? 1 : -1;
    }
    CivilFromDays(static_cast<long>(whole) + kEpochOffsetDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

DateTime ToDateTime(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    DateTimeParts p{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    std::min(local.tm_sec, 59),
                    static_cast<int>(ms % 1000)};
    DateTime value = 0;
    TryEncodeDateTime(p, value);
    return value;
}

DateTime NowDateTime() {
    return ToDateTime(std::chrono::system_clock::now());
}

namespace {

// Writes `value` as `width` digits at `out`.
char* PutDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

}  // namespace

std::string FormatDbDateTime(DateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    // Every stored row has times: the usual ones are written digit by
    // digit, which costs a small part of formatting them.
    const auto fits = [](int v, int limit) { return v >= 0 && v < limit; };
    if (fits(p.year, 10000) && fits(p.month, 100) && fits(p.day, 100) && fits(p.hour, 100) &&
        fits(p.minute, 100) && fits(p.second, 100) && fits(p.millisecond, 1000)) {
        std::string text(23, ' ');
        char* out = text.data();
        out = PutDigits(out, p.year, 4);
        *out++ = '-';
        out = PutDigits(out, p.month, 2);
        *out++ = '-';
        out = PutDigits(out, p.day, 2);
        ++out;  // the blank
        out = PutDigits(out, p.hour, 2);
        *out++ = ':';
        out = PutDigits(out, p.minute, 2);
        *out++ = ':';
        out = PutDigits(out, p.second, 2);
        *out++ = '.';
        PutDigits(out, p.millisecond, 3);
        return text;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
    return buf;
}

bool ParseDbDateTime(std::string_view text, DateTime& out) {
    DateTimeParts p;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    if (!ReadDigits(text, 0, 4, p.year) || !ReadDigits(text, 5, 2, p.month) ||
        !ReadDigits(text, 8, 2, p.day))
        return false;
    p.hour = p.minute = p.second = p.millisecond = 0;
    std::size_t pos = 10;
    if (pos < text.size()) {
        if ((text[pos] != ' ' && text[pos] != 'T') || !ReadDigits(text, pos + 1, 2, p.hour) ||
            pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !ReadDigits(text, pos + 4, 2, p.minute))
            return false;
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !ReadDigits(text, pos + 1, 2, p.second)) return false;
            pos += 3;
            if (pos < text.size()) {
                if (text[pos] != '.') return false;
                std::size_t digits = text.size() - pos - 1;
                if (digits < 1 || digits > 3 || !ReadDigits(text, pos + 1, digits, p.millisecond))
                    return false;
                for (std::size_t i = digits; i < 3; ++i) p.millisecond *= 10;
            }
        }
    }
    return TryEncodeDateTime(p, out);
}

DateTime DateOf(DateTime value) {
    DateTimeParts p = DecodeDateTime(value);
    p.hour = p.minute = p.second = p.millisecond = 0;
    DateTime day = 0;
    TryEncodeDateTime(p, day);
    return day;
}

std::string MakeSid(DateTime moment) {
    const DateTimeParts p = DecodeDateTime(moment);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
    return buf;
}

DateTime StoredDateTime(std::string_view text) {
    DateTime out = 0;
    return ParseDbDateTime(text, out) ? out : 0;
}

}  // namespace vekt
