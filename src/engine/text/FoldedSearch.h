#pragma once

#include <string>
#include <string_view>

namespace vekt {

// Search that ignores the case of ASCII letters, over the original bytes:
// only "a".."z" fold to capitals (AsciiUpper), every other byte (double-byte
// GBK characters included) must match exactly. The text is never copied.

// The first position at or after `from` where `text` matches `folded` (a
// needle already folded with AsciiUpper); npos when there is none. An empty
// needle matches at `from` (when `from` lies within the text).
size_t FindFolded(std::string_view text, std::string_view folded, size_t from);

}  // namespace vekt
