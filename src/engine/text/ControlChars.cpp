#include "text/ControlChars.h"

namespace vekt {
namespace {

bool IsBreak(unsigned char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

std::string Drop(std::string_view text, bool keepBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            if (keepBreaks && IsBreak(c)) out += text[i];
            continue;
        }
        if (c == 0x7F) continue;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string DropControlChars(std::string_view text) {
    return Drop(text, false);
}

std::string DropControlCharsKeepBreaks(std::string_view text) {
    return Drop(text, true);
}

}  // namespace vekt
