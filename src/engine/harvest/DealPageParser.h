#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/DateTime.h"

namespace vekt {

struct HostSettings;
class RegexMatcher;

// One purchase of a deal-record answer, its texts already UTF-8.
struct DealRow {
    std::string buyer;
    int userType = 1;         // 1 named buyer, 0 anonymous
    std::string credit;       // credit-rank image file name
    std::string creditTitle;  // the image's title text
    std::string userClass;    // membership class text
    double price = 0;
    int amount = 0;
    DateTime buyTime = 0;
    std::string sku;  // the variant as plain text
};

// The rows of one deal-record answer in page order. When a row fails (an
// impossible buy time), `rows` holds the rows before it and `error` says why;
// the rows after it are not read.
struct DealPage {
    std::vector<DealRow> rows;
    std::string error;
    bool Failed() const { return !error.empty(); }
};

// Cuts the rows out of one answer of the deal-record service (GBK bytes,
// HTML escaped inside a JSON string). The tabled layout is chosen when the
// answer holds "<tbody>", the plain one otherwise. Rows without a buyer and a
// price are passed over. The matcher is the caller's (dot matches breaks).
DealPage ParseDealPage(std::string_view answer, const HostSettings& hosts, RegexMatcher& regex);

}  // namespace vekt
