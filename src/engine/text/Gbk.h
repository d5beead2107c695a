#pragma once

#include <string>
#include <string_view>

namespace vekt {

// Conversions between the marketplace's code page (GBK, read as GB18030,
// its lossless superset) and UTF-8. Invalid input bytes never throw: an
// undecodable byte becomes U+FFFD (GbkToUtf8) or "?" (Utf8ToGbk).
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace vekt
