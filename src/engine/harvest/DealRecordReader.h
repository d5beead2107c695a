#pragma once

#include <string_view>

#include "harvest/ItemReadContext.h"

namespace vekt {

// A page of the deal-record service holds at most this many rows; a full
// page leads to the next one.
inline constexpr int kDealRowsPerPage = 15;

// Hands the rows of one deal-record answer to the sink and returns how many
// it kept; sets ctx.lastSellTime from the first row kept from page 1. Each
// row is added to `stored` as soon as it is posted, so when the page fails
// half-way (it throws) the rows it did keep are still counted.
int ReadDealPage(ItemReadContext& ctx, int pageNumber, std::string_view answer, int& stored);

}  // namespace vekt
