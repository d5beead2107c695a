#pragma once

#include <string>
#include <string_view>

namespace vekt {

// Letter case of ASCII only: "A".."Z" and "a".."z" change, every other byte
// stays as it is. Marketplace text is GBK, whose double-byte characters
// must never be touched, and the result must not depend on the process
// locale, so nothing here uses std::tolower or std::toupper.

constexpr unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Whether `a` and `b` are the same text when ASCII letter case is ignored.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace vekt
