#pragma once

#include <cstdint>
#include <string>

#include "store/DateTime.h"

namespace vekt {

// One review (a RateList row) as the review list gives it. Texts are UTF-8.
struct ReviewRow {
    std::int64_t rowId = 0;  // the row's ID in the store; 0 before it is stored
    std::string text;        // exactly as in the JSON, escapes not decoded
    int vipLevel = 0;
    std::string nick;
    std::string id;  // the marketplace's own id of the review (CommentID)
    std::string ratePic;
    DateTime date = 0;
    int rateSum = 0;  // the value of "dispalyRateSum"
};

}  // namespace vekt
