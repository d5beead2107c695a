#include <gtest/gtest.h>

#include <stdexcept>

#include "text/RegexMatcher.h"

namespace vekt {
namespace {

std::vector<std::string> AllMatches(RegexMatcher& matcher) {
    std::vector<std::string> matches;
    while (matcher.Next()) matches.emplace_back(matcher.Match());
    return matches;
}

TEST(RegexMatcher, TakesNonOverlappingMatchesAcrossLineBreaks) {
    RegexMatcher matcher;
    matcher.SetSubject(
        "<dl class=\"item a\">\n1</dl> x <dl class=\"item b\">2\n</dl><DL class=\"item\">");
    matcher.SetPattern("<dl class=\"item.*?<\\/dl>");  // pattern after subject works too
    EXPECT_EQ(AllMatches(matcher), (std::vector<std::string>{"<dl class=\"item a\">\n1</dl>",
                                                             "<dl class=\"item b\">2\n</dl>"}));
    EXPECT_FALSE(matcher.Next());  // stays at the end

    matcher.SetSubject("<dl class=\"item\">again</dl>");  // a new subject starts over
    EXPECT_EQ(AllMatches(matcher), std::vector<std::string>{"<dl class=\"item\">again</dl>"});
}

TEST(RegexMatcher, MovesOneByteOnAfterAnEmptyMatch) {
    RegexMatcher matcher;
    matcher.SetPattern("x*");
    matcher.SetSubject("axb");
    EXPECT_EQ(AllMatches(matcher), (std::vector<std::string>{"", "x", "", ""}));
}

TEST(RegexMatcher, MultiLineOptionAndBadPatterns) {
    RegexMatcher plain;
    plain.SetPattern("^b");
    plain.SetSubject("a\nb");
    EXPECT_FALSE(plain.Next());
    RegexMatcher multiLine(true);
    multiLine.SetPattern("^b");
    multiLine.SetSubject("a\nb");
    EXPECT_TRUE(multiLine.Next());

    RegexMatcher bad;
    bad.SetPattern("(unclosed");
    bad.SetSubject("x");
    EXPECT_THROW(bad.Next(), std::runtime_error);

    // A long match that needs more backtracking memory than the JIT stack holds.
    RegexMatcher deep;
    deep.SetPattern("<li>(?:a|b)*</li>");
    deep.SetSubject("<li>" + std::string(200000, 'a') + "</li>");
    ASSERT_TRUE(deep.Next());
    EXPECT_EQ(deep.Match().size(), 200009u);

    // Bytes, not UTF-8: a GBK subject with invalid UTF-8 is fine.
    RegexMatcher bytes;
    bytes.SetPattern("\xB5\xEA.");
    bytes.SetSubject("\xFF\xB5\xEA\xD6");
    ASSERT_TRUE(bytes.Next());
    EXPECT_EQ(bytes.Match(), "\xB5\xEA\xD6");
}

}  // namespace
}  // namespace vekt
