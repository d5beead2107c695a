#pragma once

#include <string>
#include <string_view>

namespace vekt {

// Text cut out of a page goes into the database without control characters:
// a NUL or an escape byte in a buyer's name is no part of the name, breaks
// the text for tools that stop at NUL, and windows draw them as boxes.
// Dropped are U+0000 to U+001F, U+007F and U+0080 to U+009F. UTF-8 in and
// out; bytes that are not UTF-8 pass unchanged.
std::string DropControlChars(std::string_view text);

// The same for multi-line text (review texts): tab, CR and LF stay.
std::string DropControlCharsKeepBreaks(std::string_view text);

// Text for one line of a log: the same characters written as visible
// escapes ("\r", "\n", "\t", "\x1b", "\u0085") instead of dropped, so that
// a typed address with a line break neither splits its line in two nor
// hides what was refused. UTF-8 in and out.
std::string EscapeControlChars(std::string_view text);

}  // namespace vekt
