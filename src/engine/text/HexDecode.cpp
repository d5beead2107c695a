#include "text/Gbk.h"
#include "text/TBTools.h"

namespace vekt {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int HexByteValue(std::string_view text) {
    if (text.size() != 2) return -1;  // longer, or a missing digit
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

std::string HexUtf8Decode(std::string_view hexPairs) {
    // Each pair is one byte; a bad pair (or a lone last digit) gives -1,
    // which as a byte is 255 and never valid UTF-8, so it decodes to "?".
    std::string bytes;
    bytes.reserve(hexPairs.size() / 2 + 1);
    for (size_t at = 0; at < hexPairs.size(); at += 2)
        bytes.push_back(static_cast<char>(HexByteValue(hexPairs.substr(at, 2)) & 0xFF));
    return Utf8ToGbk(bytes);
}

std::string PercentUtf8Decode(std::string_view text) {
    // A group is three percent-encoded bytes, "%E5%BA%97": the digits sit at
    // offsets 1, 2, 4, 5, 7 and 8 after the first "%". A "%" without eight
    // more characters behind it is copied as it stands, with the rest.
    std::string result;
    result.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '%' || text.size() - at < 9) {
            result.push_back(text[at]);
            ++at;
            continue;
        }
        const char digits[6] = {text[at + 1], text[at + 2], text[at + 4],
                                text[at + 5], text[at + 7], text[at + 8]};
        result.append(HexUtf8Decode(std::string_view(digits, 6)));
        at += 9;
    }
    return result;
}

}  // namespace vekt
