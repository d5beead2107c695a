#pragma once

#include <cstdint>
#include <string>

namespace vekt {

// One stored item (an ItemList row): what the item downloader gathers and
// stores, what the item list shows (each row of the list owns its TItem),
// and what the reports and the comparison read. Each member has the type of
// its column: whole numbers are 64-bit as the table keeps them, and the
// date-times stay the stored text ("YYYY-MM-DD HH:MM:SS.SSS" as the harvest
// writes them; a file from elsewhere may hold another form, or nothing), so
// a report shows them as stored. Texts are UTF-8. The reports' field name of
// each member is in report/ItemFields.cpp.
struct TItem {
    std::int64_t ID = 0;  // the row's ID; 0 until it is stored
    std::string Sid;
    std::string ItemID;
    std::string Title;
    double Price = 0;
    std::int64_t SellCount = 0;      // sales of the last 30 days
    std::int64_t AllowQuantity = 0;  // stock
    std::int64_t CommentCount = 0;
    std::int64_t PV = 0;  // page views
    std::int64_t ShareCount = 0;
    std::int64_t FavCount = 0;    // favourites
    std::int64_t BuyerCount = 0;  // deal records stored for the item
    double SellAmount = 0;
    std::string UpdateTime;   // when the row was stored
    std::string LastSell;     // the newest deal record's buy time
    std::string LastComment;  // the newest review's date
};

}  // namespace vekt
