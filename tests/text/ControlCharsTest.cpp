#include <gtest/gtest.h>

#include <string>

#include "text/ControlChars.h"

namespace vekt {
namespace {

TEST(ControlChars, DropsControlsAndKeepsEverythingElse) {
    struct Case {
        std::string in, single, multiLine;
    };
    const Case cases[] = {
        {std::string("a\0b", 3), "ab", "ab"},
        {"\x01\x1f"
         "x\x7f",
         "x", "x"},
        {"tab\tcr\rlf\n", "tabcrlf", "tab\tcr\rlf\n"},
        // C1 controls in UTF-8 (U+0080, U+009F) go; U+00A0 and CJK stay.
        {"\xc2\x80"
         "好\xc2\x9f"
         "\xc2\xa0",
         "好\xc2\xa0", "好\xc2\xa0"},
        // Bytes that are not UTF-8 pass as they are, a lone C2 at the end too.
        {"\xff\xfe\xc2", "\xff\xfe\xc2", "\xff\xfe\xc2"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropControlChars(c.in), c.single);
        EXPECT_EQ(DropControlCharsKeepBreaks(c.in), c.multiLine);
    }
    // Every C0 control but the three breaks, between letters.
    std::string all;
    for (int c = 1; c < 0x20; ++c) all += "x" + std::string(1, static_cast<char>(c));
    EXPECT_EQ(DropControlChars(all), std::string(31, 'x'));
    EXPECT_EQ(DropControlCharsKeepBreaks(all), "xxxxxxxxx\tx\nxxx\r" + std::string(18, 'x'));
}

TEST(ControlChars, EscapesShowControlsForOneLineOfALog) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"http://shop1.taobao.com/\r\nX-Evil: 1", "http://shop1.taobao.com/\\r\\nX-Evil: 1"},
        {"a\tb", "a\\tb"},
        {std::string("a\0b\x1b[31m\x7f", 9), "a\\x00b\\x1b[31m\\x7f"},
        {"\xc2\x85"
         "好\xc2\xa0",
         "\\u0085好\xc2\xa0"},
        {"\xff\xc2", "\xff\xc2"},
        {"平常的一行", "平常的一行"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeControlChars(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace vekt
