#include "text/TBTools.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "text/AsciiCase.h"
#include "text/FoldedSearch.h"

namespace vekt {

namespace {

// A marker upper-cased for FindFolded. The readers cut every value of every
// row between two markers, and theirs are short: those are folded on the
// stack, longer ones into a string.
class FoldedMarker {
public:
    explicit FoldedMarker(std::string_view marker) {
        if (marker.size() > sizeof small_) {
            large_ = AsciiUpper(marker);
            view_ = large_;
            return;
        }
        for (size_t i = 0; i < marker.size(); ++i)
            small_[i] = static_cast<char>(AsciiUpper(static_cast<unsigned char>(marker[i])));
        view_ = std::string_view(small_, marker.size());
    }
    FoldedMarker(const FoldedMarker&) = delete;
    FoldedMarker& operator=(const FoldedMarker&) = delete;
    std::string_view View() const { return view_; }

private:
    char small_[96];
    std::string large_;
    std::string_view view_;
};

}  // namespace

std::string_view ViewBetween(std::string_view text, std::string_view start, std::string_view end) {
    if (start.empty()) return {};
    const size_t startAt = FindFolded(text, FoldedMarker(start).View(), 0);
    if (startAt == std::string_view::npos) return {};
    const size_t valueAt = startAt + start.size();
    const size_t endAt = FindFolded(text, FoldedMarker(end).View(), valueAt);
    if (endAt == std::string_view::npos) return {};
    return text.substr(valueAt, endAt - valueAt);
}

std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
    return std::string(ViewBetween(text, start, end));
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view TrimmedView(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    return text.substr(first, last - first);
}

std::string Trim(std::string_view text) {
    return std::string(TrimmedView(text));
}

std::int32_t ReadWholeNumber(std::string_view text, std::int32_t fallback) {
    size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) return fallback;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return fallback;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min())
        return fallback;
    return static_cast<std::int32_t>(value);
}

double ReadDecimal(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    std::string_view number = text.substr(first, last - first);
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    // Only digits, one point and an exponent: from_chars alone would also
    // take "inf", "nan" and hexadecimal forms.
    if (number.empty() || number.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return 0.0;
    if (number[0] == '+' || number[0] == '-') return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::general);
    if (error != std::errc() || end != number.data() + number.size()) return 0.0;
    return negative ? -value : value;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty() || text.size() < from.size()) return text;
    std::string result;
    result.reserve(text.size());
    size_t at = 0;
    while (true) {
        const size_t found = text.find(from, at);
        if (found == std::string::npos) break;
        result.append(text, at, found - at);
        result.append(to);
        at = found + from.size();
    }
    if (at == 0) return text;
    result.append(text, at, std::string::npos);
    return result;
}

}  // namespace vekt
