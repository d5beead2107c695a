#pragma once

#include <string_view>

#include "harvest/ItemReadContext.h"

namespace vekt {

// A page of the review list holds this many reviews; a page with as many
// leads to the next one.
inline constexpr int kReviewsPerPage = 20;
// Later review pages that may fail in a row before the reading gives up.
inline constexpr int kReviewFailuresInRow = 3;

// Hands the reviews of one review-list answer to the sink and returns how
// many it kept (0 at once when the answer's "pages" value is below the page
// number); sets ctx.lastCommentTime from the first review kept from page 1.
// Each review is added to `stored` as soon as it is posted, so when the page
// fails half-way (it throws) the reviews it did keep are still counted.
int ReadReviewPage(ItemReadContext& ctx, int pageNumber, std::string_view answer, int& stored);

}  // namespace vekt
