#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekt {

// The text of an HTML fragment without an HTML parser, in one pass: tags
// dropped, comments and the content of script, style and the like skipped,
// character references decoded, white space collapsed, block tags and <br>
// as line breaks, trimmed. Close to what HtmlToText renders for ordinary
// markup, but nesting, tables and <pre> are not understood. Time and memory
// grow only with the input's length, so it stands in for the parser on
// input too large or too deeply tagged to parse safely. UTF-8 in and out.
std::string StripTags(std::string_view html);

// The value of a numeric character reference whose digits start at `i`
// (just after "&#"; hexadecimal when they begin with x or X). Moves `i` past
// the digits. Past the last code point the value only stays invalid, so no
// digit run can wrap it back into range. `hasDigits` is false when none follow.
struct NumericReference {
    std::uint32_t code = 0;
    bool hasDigits = false;
};
NumericReference ReadNumericReference(std::string_view html, std::size_t& i);

}  // namespace vekt
