#include "store/DatabaseAddress.h"

#include <cstdlib>
#include <vector>

#include "text/AsciiCase.h"

namespace vekt {

namespace {

constexpr std::string_view kMask = "***";

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool Empty() const { return end <= begin; }
};

std::size_t SchemeEnd(std::string_view target) {
    const auto pos = target.find("://");
    return pos == std::string_view::npos ? 0 : pos + 3;
}

// The password in the user part: between the first ':' and the last '@'
// before the path, the parameters or the end.
Span UserPassword(std::string_view target) {
    const std::size_t start = SchemeEnd(target);
    std::size_t stop = target.find('?', start);
    if (stop == std::string_view::npos) stop = target.size();
    const std::size_t at = target.rfind('@', stop);
    if (at == std::string_view::npos || at < start) return {};
    const std::size_t colon = target.find(':', start);
    if (colon == std::string_view::npos || colon > at) return {};
    return {colon + 1, at};
}

// Every "password=" parameter value after the '?'.
std::vector<Span> ParameterPasswords(std::string_view target) {
    std::vector<Span> spans;
    const std::size_t query = target.find('?', SchemeEnd(target));
    if (query == std::string_view::npos) return spans;
    std::size_t pos = query + 1;
    while (pos < target.size()) {
        std::size_t next = target.find('&', pos);
        if (next == std::string_view::npos) next = target.size();
        const std::string_view pair = target.substr(pos, next - pos);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && AsciiLower(pair.substr(0, equals)) == "password")
            spans.push_back({pos + equals + 1, next});
        pos = next + 1;
    }
    return spans;
}

std::vector<Span> PasswordSpans(std::string_view target) {
    std::vector<Span> spans;
    if (!NamesServer(target)) return spans;
    if (Span user = UserPassword(target); !user.Empty()) spans.push_back(user);
    for (const Span& s : ParameterPasswords(target))
        if (!s.Empty()) spans.push_back(s);
    return spans;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

}  // namespace

std::string DatabaseAddressSetting() {
    const char* value = std::getenv("VEKT_DATABASE_URL");
    return value ? value : "";
}

bool NamesServer(std::string_view target) {
    const std::string lower = AsciiLower(target.substr(0, 13));
    return lower.rfind("postgresql://", 0) == 0 || lower.rfind("postgres://", 0) == 0;
}

std::string MaskedAddress(std::string_view target) {
    std::string out(target);
    const std::vector<Span> spans = PasswordSpans(target);
    // From the back, so that earlier positions stay valid.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        out.replace(it->begin, it->end - it->begin, kMask);
    return out;
}

std::string PasswordBlanked(std::string_view target) {
    std::string out(target);
    for (const Span& s : PasswordSpans(target))
        out.replace(s.begin, s.end - s.begin, s.end - s.begin, '*');
    return out;
}

std::string MaskSecrets(std::string_view text, std::string_view target) {
    std::string out(text);
    if (!NamesServer(target)) return out;
    ReplaceAll(out, target, MaskedAddress(target));
    for (const Span& s : PasswordSpans(target)) {
        const std::string_view raw = target.substr(s.begin, s.end - s.begin);
        ReplaceAll(out, raw, kMask);
        ReplaceAll(out, PercentDecoded(raw), kMask);
    }
    return out;
}

}  // namespace vekt
