#pragma once

#include <cstdint>
#include <string>

#include "store/DateTime.h"

namespace vekt {

// One deal record (a BuyerList row): a purchase as the deal-record service
// lists it. Texts are UTF-8.
struct DealRow {
    std::int64_t rowId = 0;  // the row's ID in the store; 0 before it is stored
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

}  // namespace vekt
