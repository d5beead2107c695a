#include "harvest/PositionalDate.h"

#include "text/TBTools.h"

namespace vekt {

DateTime DateTimeFromPositions(std::string_view text) {
    // Like taking a substring that may run past the end (or start beyond it).
    auto field = [text](size_t firstPos, size_t length, int fallback) {
        const size_t at = firstPos - 1;
        if (at >= text.size()) return fallback;
        return static_cast<int>(ReadWholeNumber(text.substr(at, length), fallback));
    };
    DateTimeParts parts;
    parts.year = field(1, 4, 1900);
    parts.month = field(6, 2, 1);
    parts.day = field(9, 2, 1);
    parts.hour = field(12, 2, 0);
    parts.minute = field(15, 2, 0);
    parts.second = field(18, 2, 0);
    parts.millisecond = 0;
    return EncodeDateTime(parts);
}

}  // namespace vekt
