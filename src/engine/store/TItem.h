#pragma once

#include <cstdint>
#include <string>

#include "store/DateTime.h"

namespace vekt {

// One stored item (an ItemList row): what the item downloader gathers and
// stores, and what the item list shows (each row of the list owns its TItem).
// Texts are UTF-8.
struct TItem {
    std::string Sid;
    std::string ItemID;
    std::string Title;
    double Price = 0;
    std::int32_t SellCount = 0;      // sales of the last 30 days
    std::int32_t AllowQuantity = 0;  // stock
    std::int32_t CommentCount = 0;
    std::int32_t PV = 0;  // page views
    std::int32_t ShareCount = 0;
    std::int32_t FavCount = 0;    // favourites
    std::int32_t BuyerCount = 0;  // deal records stored for the item
    double SellAmount = 0;
    DateTime UpdateTime = 0;   // when the row was stored
    DateTime LastSell = 0;     // the newest deal record's buy time
    DateTime LastComment = 0;  // the newest review's date
};

}  // namespace vekt
