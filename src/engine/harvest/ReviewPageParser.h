#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/ReviewRow.h"

namespace vekt {

class RegexMatcher;

// The reviews of one answer in page order, texts already UTF-8. When a
// review fails (an impossible date), `rows` holds the reviews before it and
// `error` says why.
struct ReviewPage {
    int pages = 0;  // the answer's "pages" value (0 when absent)
    std::vector<ReviewRow> rows;
    std::string error;
    // More reviews than a page can hold (kMaxRowsPerAnswer): none is kept.
    bool refused = false;
    bool Failed() const { return !error.empty(); }
};

// The "pages" value of a review-list answer: the text between "\"pages\":"
// and ",", every "}" removed, read as a whole number (0 when it is not one).
int ReviewPagesValue(std::string_view answer);

// Cuts the reviews out of one review-list answer (GBK JSON text). Nothing is
// read when the answer's "pages" value is below `pageNumber`; an answer
// without a "pages" value is no review list and fails. Reviews without
// a nick and a text are passed over; an answer of more than
// kMaxRowsPerAnswer reviews is refused whole. The matcher is the caller's.
ReviewPage ParseReviewPage(int pageNumber, std::string_view answer, RegexMatcher& regex);

}  // namespace vekt
