#include "harvest/RunLimits.h"

#include "text/TBTools.h"

namespace vekt {

std::optional<int> ParseRecordLimit(std::string_view typed) {
    const std::string text = Trim(typed);
    if (text.empty()) return kDefaultRecordLimit;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMaxRecordLimit) return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace vekt
