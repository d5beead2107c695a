#include "net/PublishedBuild.h"

#include <exception>

#include "net/PageFetcher.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// A decimal integer with an optional sign after any leading spaces; 0 for
// anything else (trailing blanks included) or a number beyond 32 bits.
std::int32_t ToBuild(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return 0;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ParsePublishedBuild(std::string_view body, std::string_view softName) {
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t end = body.find_first_of("\r\n", pos);
        std::string_view line =
            body.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && EqualsIgnoringAsciiCase(line.substr(0, eq), softName))
            return ToBuild(line.substr(eq + 1));
        if (end == std::string_view::npos) break;
        pos = end + 1;
        if (body[end] == '\r' && pos < body.size() && body[pos] == '\n') ++pos;
    }
    return 0;
}

std::int32_t FetchPublishedBuild(PageFetcher& fetcher, const std::string& versionInfoHost,
                                 const std::string& softName) {
    try {
        std::string body = fetcher.Get(versionInfoHost + "/download/down.asp?softname=" + softName);
        return ParsePublishedBuild(body, softName);
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace vekt
