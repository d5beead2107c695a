#pragma once

#include <stdexcept>
#include <string>

namespace vekt {

// A real deal-record page holds 15 rows and a review page 20. An answer with
// more rows than this is no page (a broken or hostile server) and is refused
// whole: one answer could otherwise fill the database far past the item's
// limits, which are only checked between pages.
inline constexpr int kMaxRowsPerAnswer = 1000;

// The reason a parser gives for such an answer.
inline std::string TooManyRowsText() {
    return "答复超过" + std::to_string(kMaxRowsPerAnswer) + "行,不是真实的页面,已拒绝";
}

// Thrown by the readers for a refused answer, after they have logged it.
class RefusedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vekt
