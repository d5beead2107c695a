#include "text/TagStripper.h"

#include <gumbo.h>

#include <cstdint>

#include "text/HtmlTags.h"
#include "text/TextBuilder.h"

namespace vekt {
namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiAlnum(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Where `needle` (lower-case ASCII) occurs in `text` from `from` on,
// without regard to letter case; npos when it does not.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t at = from; at + needle.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < needle.size() && LowerAscii(text[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return at;
    }
    return std::string_view::npos;
}

// Elements whose content is text to a browser's parser and is not shown:
// everything up to their end tag is skipped, tags included.
bool SkipsContent(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

void AppendUtf8(std::uint32_t code, std::string& out) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

struct NamedReference {
    std::string_view name;
    std::uint32_t code;
};

// The references that marketplace texts use; others stay as they stand.
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"yen", 0xA5},     {"middot", 0xB7},
    {"times", 0xD7},   {"deg", 0xB0},     {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bull", 0x2022},  {"hellip", 0x2026},
};

// Decodes the character reference at `at` (an "&") into `out` and returns
// where the text goes on; a "&" that starts no known reference is text.
size_t DecodeReference(std::string_view html, size_t at, std::string& out) {
    size_t i = at + 1;
    if (i < html.size() && html[i] == '#') {
        ++i;
        const NumericReference reference = ReadNumericReference(html, i);
        if (!reference.hasDigits) {
            out += '&';
            return at + 1;
        }
        if (i < html.size() && html[i] == ';') ++i;
        AppendUtf8(reference.code, out);
        return i;
    }
    size_t end = i;
    while (end < html.size() && end - i < 8 && IsAsciiAlnum(html[end])) ++end;
    const std::string_view name = html.substr(i, end - i);
    for (const NamedReference& reference : kNamedReferences) {
        if (name != reference.name) continue;
        AppendUtf8(reference.code, out);
        return end < html.size() && html[end] == ';' ? end + 1 : end;
    }
    out += '&';
    return at + 1;
}

}  // namespace

NumericReference ReadNumericReference(std::string_view html, std::size_t& i) {
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    NumericReference reference;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        reference.hasDigits = true;
        if (reference.code <= 0x10FFFF)
            reference.code = reference.code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    return reference;
}

std::string StripTags(std::string_view html) {
    TextBuilder text;
    std::string run;  // text since the last tag, references decoded
    auto flushRun = [&] {
        text.Collapsible(run);
        run.clear();
    };
    size_t at = 0;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '&') {
            at = DecodeReference(html, at, run);
            continue;
        }
        if (c != '<') {
            const size_t next = html.find_first_of("<&", at);
            const size_t end = next == std::string_view::npos ? html.size() : next;
            run.append(html.substr(at, end - at));
            at = end;
            continue;
        }
        if (html.substr(at, 4) == "<!--") {
            flushRun();
            const size_t end = html.find("-->", at + 4);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const char after = at + 1 < html.size() ? html[at + 1] : '\0';
        const bool closing = after == '/';
        if (!IsAsciiLetter(after) && !closing && after != '!' && after != '?') {
            run += '<';  // a "<" that starts no tag is text
            ++at;
            continue;
        }
        flushRun();
        const size_t end = html.find('>', at);
        if (end == std::string_view::npos) break;  // an unfinished tag at the end is dropped
        size_t nameStart = at + (closing ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < end && IsAsciiAlnum(html[nameEnd])) ++nameEnd;
        const GumboTag tag = after == '!' || after == '?'
                                 ? GUMBO_TAG_UNKNOWN
                                 : gumbo_tagn_enum(html.data() + nameStart,
                                                   static_cast<unsigned>(nameEnd - nameStart));
        at = end + 1;
        if (tag == GUMBO_TAG_BR) {
            text.Literal("\n");
            continue;
        }
        text.Breaks(BlockBreaks(tag));
        if (!closing && SkipsContent(tag)) {
            std::string endTag = "</";
            for (size_t i = nameStart; i < nameEnd; ++i) endTag += LowerAscii(html[i]);
            const size_t close = FindNoCase(html, endTag, at);
            at = close == std::string_view::npos ? html.size() : close;
        }
    }
    flushRun();
    return text.Result();
}

}  // namespace vekt
