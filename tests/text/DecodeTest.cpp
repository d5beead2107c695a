#include <gtest/gtest.h>

#include "text/Gbk.h"
#include "text/TBTools.h"

namespace vekt {
namespace {

const std::string kShopGbk = "\xB5\xEA";  // 店

TEST(HexDigits, Values) {
    const std::vector<std::pair<char, int>> cases = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'f', 15},  {'F', 15},
        {'g', -1}, {'G', -1}, {' ', -1}, {'%', -1}, {'\0', -1}, {'\xB5', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << c;

    const std::vector<std::pair<std::string, int>> bytes = {
        {"ff", 255}, {"FF", 255}, {"0A", 10},  {"00", 0}, {"7f", 127},
        {"G0", -1},  {"1g", -1},  {"abc", -1}, {"a", -1}, {"", -1},
    };
    for (const auto& [text, value] : bytes) EXPECT_EQ(HexByteValue(text), value) << text;
}

TEST(HexUtf8Decode, Cases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"E5BA97", kShopGbk}, {"e5ba97", kShopGbk}, {"414243", "ABC"}, {"", ""},
        {"zz", "?"},       // a bad pair is the byte 255, never UTF-8
        {"E5BA", "??"},    // a character cut short
        {"E5BA9", "???"},  // a lone last digit counts as a bad pair
        {"C0AF", "??"},    // an overlong form
    };
    for (const auto& [hex, text] : cases) EXPECT_EQ(HexUtf8Decode(hex), text) << hex;
}

TEST(PercentUtf8Decode, Cases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%E5%BA%97", kShopGbk},
        {"a%E5%BA%97b", "a" + kShopGbk + "b"},
        {"%e5%ba%97%E4%B8%BB", kShopGbk + "\xD6\xF7"},
        {"%41%42%43", "ABC"},
        {"no groups", "no groups"},
        {"", ""},
        {"100%", "100%"},      // a "%" at the very end
        {"%E5%BA", "%E5%BA"},  // a group cut short is copied
        {"%E5%BA%97%", kShopGbk + "%"},
        {"%FF%FE%FD", "???"},  // not UTF-8
        {"%zz%zz%zz", "???"},
        {"%E5xBAy97", kShopGbk},  // the second and third "%" are not looked at
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(PercentUtf8Decode(text), decoded) << text;
}

TEST(Gbk, ConvertsBothWaysAndReplacesWhatDoesNotDecode) {
    EXPECT_EQ(Utf8ToGbk("店主"), "\xB5\xEA\xD6\xF7");
    EXPECT_EQ(GbkToUtf8("\xB5\xEA\xD6\xF7"), "店主");
    EXPECT_EQ(GbkToUtf8("plain ascii"), "plain ascii");
    EXPECT_EQ(GbkToUtf8(""), "");
    // ASCII, NUL and controls too, is the same text in both: alone, and
    // beside text that goes through the converter.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    EXPECT_EQ(GbkToUtf8(ascii), ascii);
    EXPECT_EQ(Utf8ToGbk(ascii), ascii);
    EXPECT_EQ(GbkToUtf8(ascii + "\xB5\xEA"), ascii + "店");
    EXPECT_EQ(Utf8ToGbk(ascii + "店"), ascii + "\xB5\xEA");
    // Characters that GBK lacks survive the round trip.
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk("€😀")), "€😀");
    EXPECT_EQ(GbkToUtf8("a\xB5"), "a\xEF\xBF\xBD");  // a lead byte at the very end
    EXPECT_EQ(GbkToUtf8("\xFF"
                        "b"),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf8ToGbk("a\xFF"
                        "b"),
              "a?b");
    EXPECT_EQ(Utf8ToGbk("\xE5\xBA"), "??");
    // Long and binary text.
    std::string binary;
    for (int i = 0; i < 300000; ++i) binary += static_cast<char>(i * 31);
    EXPECT_FALSE(GbkToUtf8(binary).empty());
    EXPECT_FALSE(Utf8ToGbk(binary).empty());
}

}  // namespace
}  // namespace vekt
