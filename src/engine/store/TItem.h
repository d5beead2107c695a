#pragma once

#include <cstdint>
#include <string>

#include "store/DateTime.h"

namespace vekt {

// One stored item (an ItemList row) as the item list holds it. Each row of
// the list owns its TItem; texts are UTF-8 as the store gives them.
struct TItem {
    std::string Sid;
    std::string ItemID;
    std::string Title;
    double Price = 0;
    std::int32_t SellCount = 0;
    std::int32_t AllowQuantity = 0;
    std::int32_t CommentCount = 0;
    std::int32_t PV = 0;
    std::int32_t ShareCount = 0;
    std::int32_t FavCount = 0;
    double SellAmount = 0;
    DateTime UpdateTime = 0;
};

}  // namespace vekt
