#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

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

// A view is read where it lies: the matches point into the caller's text,
// whose megabytes are never copied. An empty subject is no error.
TEST(RegexMatcher, ViewSubjectIsReadInPlace) {
    const std::string text = "<tr>a</tr><tr>b</tr>";
    RegexMatcher matcher;
    matcher.SetPattern("<tr>.*?</tr>");
    matcher.SetSubject("<tr>copy</tr>");
    matcher.SetSubjectView(text);
    ASSERT_TRUE(matcher.Next());
    EXPECT_EQ(matcher.Match().data(), text.data());
    ASSERT_TRUE(matcher.Next());
    EXPECT_EQ(matcher.Match().data(), text.data() + 10);
    EXPECT_FALSE(matcher.Next());
    EXPECT_FALSE(matcher.LimitReached());
    matcher.ClearSubject();
    EXPECT_FALSE(matcher.Next());
    EXPECT_FALSE(matcher.LimitReached());
}

// A search the engine gives up on (its match limit, or more backtracking
// room than the interpreter may take) ends the loop as no match does, and
// says so; the next subject starts clean.
TEST(RegexMatcher, ALimitOfTheEngineIsToldApartFromNoMatch) {
    const std::string runaway = std::string(40, 'a') + "b";
    const std::string deep = "<li>" + std::string(1000000, 'a') + "</li>";
    struct Case {
        const char* pattern;
        const std::string& subject;
    } cases[] = {{"(a+)+$", runaway}, {"<li>(?:a|b)*</li>", deep}};
    for (const Case& c : cases) {
        RegexMatcher matcher;
        matcher.SetPattern(c.pattern);
        matcher.SetSubjectView(c.subject);
        EXPECT_FALSE(matcher.Next()) << c.pattern;
        EXPECT_TRUE(matcher.LimitReached()) << c.pattern;
        matcher.SetSubjectView("x");
        EXPECT_FALSE(matcher.Next());
        EXPECT_FALSE(matcher.LimitReached()) << c.pattern;
    }
}

// Compiled patterns are kept and shared: the options belong to the pattern
// (the same text, with and without multi-line, are two patterns), a pattern
// set again restarts the search, and matchers on several threads share one
// compiled pattern safely.
TEST(RegexMatcher, KeptPatternsStayCorrect) {
    RegexMatcher plain;
    RegexMatcher multiLine(true);
    for (int round = 0; round < 2; ++round) {
        plain.SetPattern("^b.");
        plain.SetSubject("a\nbc");
        EXPECT_FALSE(plain.Next()) << round;
        multiLine.SetPattern("^b.");
        multiLine.SetSubject("a\nbc");
        ASSERT_TRUE(multiLine.Next()) << round;
        EXPECT_EQ(multiLine.Match(), "bc");
    }

    RegexMatcher again;
    again.SetSubject("<p>1</p><p>2</p>");
    again.SetPattern("<p>.*?</p>");
    ASSERT_TRUE(again.Next());
    again.SetPattern("<p>.*?</p>");  // unchanged text: the search starts over
    EXPECT_EQ(AllMatches(again), (std::vector<std::string>{"<p>1</p>", "<p>2</p>"}));
    again.SetPattern("<p>2");
    EXPECT_EQ(AllMatches(again), std::vector<std::string>{"<p>2"});

    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&counts, t] {
            for (int i = 0; i < 200; ++i) {
                RegexMatcher matcher;
                matcher.SetPattern("<tr.*?</tr>");
                matcher.SetSubject("<tr>a</tr>\n<tr>b\n</tr><tr>");
                while (matcher.Next()) ++counts[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t count : counts) EXPECT_EQ(count, 400u);
}

}  // namespace
}  // namespace vekt
