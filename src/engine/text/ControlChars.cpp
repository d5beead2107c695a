#include "text/ControlChars.h"

#include <cstdio>

namespace vekt {
namespace {

bool IsBreak(unsigned char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// What to do with one control character found: `code` is its value
// (0..0x1F, 0x7F, 0x80..0x9F); `bytes` its UTF-8 form.
using OnControl = void (*)(std::string& out, unsigned code, std::string_view bytes);

std::string Filter(std::string_view text, OnControl onControl) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            onControl(out, c, text.substr(i, 1));
            continue;
        }
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                onControl(out, next, text.substr(i, 2));
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Drop(std::string_view text, bool keepBreaks) {
    if (keepBreaks)
        return Filter(text, [](std::string& out, unsigned code, std::string_view bytes) {
            if (IsBreak(static_cast<unsigned char>(code))) out += bytes;
        });
    return Filter(text, [](std::string&, unsigned, std::string_view) {});
}

}  // namespace

std::string DropControlChars(std::string_view text) {
    return Drop(text, false);
}

std::string DropControlCharsKeepBreaks(std::string_view text) {
    return Drop(text, true);
}

std::string EscapeControlChars(std::string_view text) {
    return Filter(text, [](std::string& out, unsigned code, std::string_view) {
        switch (code) {
            case '\t':
                out += "\\t";
                return;
            case '\r':
                out += "\\r";
                return;
            case '\n':
                out += "\\n";
                return;
            default:
                break;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, code < 0x80 ? "\\x%02x" : "\\u%04x", code);
        out += escape;
    });
}

}  // namespace vekt
