#include <gtest/gtest.h>

#include <random>

#include "text/TBTools.h"

namespace vekt {
namespace {

struct Case {
    std::string text, start, end, expected;
};

TEST(ExtractBetween, Cases) {
    const std::vector<Case> cases = {
        {"<TITLE>Shop</TITLE>", "<title>", "</title>", "Shop"},
        // Markers ignore letter case; the value keeps the case of the page.
        {"<DIV ID=\"Nick\">AbC</DIV>", "<div id=\"nick\">", "</div>", "AbC"},
        {"a[1]b[2]", "[", "]", "1"},  // the first start marker counts
        {"]x[abc", "[", "]", ""},     // the end marker only before the start
        {"[abc", "[", "]", ""},       // no end marker: empty, not the rest
        {"abc]", "[", "]", ""},       // no start marker
        {"abc", "", "c", ""},         // an empty start marker counts as missing
        {"[abc", "[", "", ""},        // an empty end marker follows at once
        {"[]", "[", "]", ""},         // the end marker right after the start
        {"", "[", "]", ""},
        {"x", "xyz", "z", ""},  // a marker longer than the text
        {"\"userId\":\"42\"", "\"USERID\":\"", "\"", "42"},
        // Only a..z fold, byte by byte, trail bytes of GBK characters included.
        {"x\x81\x41zzy",
         "\x81"
         "a",
         "y", "zz"},
        {"\xB5\xEA\xD6\xF7:v;", "\xB5\xEA\xD6\xF7:", ";", "v"},
        {"\xE1:v;", "\xC1:", ";", ""},  // bytes above 127 never fold
        // Markers longer than the readers' own are folded the same way.
        {"<" + std::string(120, 'a') + ">v;", "<" + std::string(120, 'A') + ">", ";", "v"},
        {"<v" + std::string(120, 'B') + ">", "<", std::string(120, 'b') + ">", "v"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.expected)
            << c.text << " | " << c.start << " | " << c.end;
}

// The plain algorithm: fold copies, search, cut from the original.
std::string Reference(const std::string& text, const std::string& start, const std::string& end) {
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    const std::string t = fold(text);
    if (start.empty()) return {};
    const size_t s = t.find(fold(start));
    if (s == std::string::npos) return {};
    const size_t e = t.find(fold(end), s + start.size());
    if (e == std::string::npos) return {};
    return text.substr(s + start.size(), e - s - start.size());
}

TEST(ExtractBetween, AgreesWithThePlainAlgorithmOnRandomTexts) {
    std::mt19937 random(7);
    const std::string alphabet = "aAbB[]<>\x81\xC1\xE1 ";
    auto draw = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = draw(random() % 200);
        const std::string start = draw(random() % 4);
        const std::string end = draw(random() % 4);
        ASSERT_EQ(ExtractBetween(text, start, end), Reference(text, start, end))
            << text << " | " << start << " | " << end;
    }
}

}  // namespace
}  // namespace vekt
