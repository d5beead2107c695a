#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/DealRow.h"

namespace vekt {

struct HostSettings;
class RegexMatcher;

// The rows of one deal-record answer in page order, texts already UTF-8.
// When a row fails (an impossible buy time), `rows` holds the rows before it
// and `error` says why; the rows after it are not read.
struct DealPage {
    std::vector<DealRow> rows;
    std::string error;
    // More rows than a page can hold (kMaxRowsPerAnswer): no row is kept.
    bool refused = false;
    bool Failed() const { return !error.empty(); }
};

// Cuts the rows out of one answer of the deal-record service (GBK bytes,
// HTML escaped inside a JSON string). The tabled layout is chosen when the
// answer holds "<tbody>", the plain one otherwise. Rows without a buyer and a
// price are passed over. An answer of more than kMaxRowsPerAnswer rows is
// refused whole. The matcher is the caller's (dot matches breaks).
DealPage ParseDealPage(std::string_view answer, const HostSettings& hosts, RegexMatcher& regex);

}  // namespace vekt
