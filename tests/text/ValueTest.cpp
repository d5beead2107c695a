#include <gtest/gtest.h>

#include <cmath>

#include "text/TBTools.h"

namespace vekt {
namespace {

TEST(Trim, RemovesBlanksAndControlsAtBothEnds) {
    EXPECT_EQ(Trim("  \t\r\n value \x01"), "value");
    EXPECT_EQ(Trim("a b"), "a b");
    EXPECT_EQ(Trim(" \n "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\xB5\xEA "), "\xB5\xEA");  // GBK bytes are no blanks
}

TEST(ReadWholeNumber, Cases) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"42", 42},
        {"  42", 42},
        {"-7", -7},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"99999999999999999999", -1},
        {"42 ", -1},
        {"4x", -1},
        {"", -1},
        {"-", -1},
        {"1.5", -1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ReadWholeNumber(text, -1), value) << text;
    EXPECT_EQ(ReadWholeNumber("junk"), 0);
}

TEST(ReadDecimal, Cases) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"12.50", 12.5}, {" 3 ", 3},  {"-0.5", -0.5}, {"+2", 2},  {".5", 0.5},
        {"1e3", 1000},   {"1,5", 0},  {"", 0},        {"abc", 0}, {"inf", 0},
        {"nan", 0},      {"0x10", 0}, {"1.2.3", 0},   {"--1", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ReadDecimal(text), value) << text;
}

TEST(ReplaceAll, Cases) {
    EXPECT_EQ(ReplaceAll("a,showBuyerList", ",showBuyerList", "&callback=x"), "a&callback=x");
    EXPECT_EQ(ReplaceAll("a\\/b\\/c", "\\", ""), "a/b/c");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("ABC", "abc", "x"), "ABC");  // letter case counts
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("showContent=1", "showContent=1", "showContent="), "showContent=");
}

}  // namespace
}  // namespace vekt
