#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vekt {

// One column value as the store reads or writes it: NULL, integer, floating
// point or UTF-8 text. Date-times travel as text (see DateTime.h).
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

}  // namespace vekt
