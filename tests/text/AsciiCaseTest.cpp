#include <gtest/gtest.h>

#include <clocale>

#include "text/AsciiCase.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

TEST(AsciiCase, ChangesAsciiLettersOnly) {
    // "店" in GBK is 0xB5 0xEA; bytes above 0x7F never change, whatever the locale.
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(AsciiLower("HTTP://Shop42.TaoBao.com/\xB5\xEA"), "http://shop42.taobao.com/\xB5\xEA");
    EXPECT_EQ(AsciiUpper("http://a-z@[`{\xB5\xEA"), "HTTP://A-Z@[`{\xB5\xEA");
    EXPECT_EQ(AsciiLower("@[`{"), "@[`{");
    EXPECT_EQ(AsciiUpper(""), "");
    std::setlocale(LC_ALL, "C");
}

TEST(AsciiCase, EqualityIgnoresAsciiCaseOnly) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Vekt-2.1", "vEKT-2.1"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("vekt", "vekt "));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60 are no letters
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xB5\xEA", "\x95\xCA"));
}

TEST(Contains, FindsThePartWithItsCase) {
    EXPECT_TRUE(Contains("a.tmall.com/x", "tmall.com"));
    EXPECT_FALSE(Contains("a.TMALL.com/x", "tmall.com"));
    EXPECT_FALSE(Contains("short", "longer than the text"));
    // An empty part is found in every text, as std::string::find has it.
    EXPECT_TRUE(Contains("text", ""));
    EXPECT_TRUE(Contains("", ""));
}

}  // namespace
}  // namespace vekt
