#pragma once

#include <string>
#include <string_view>

namespace vekt {

// The seller's identity as a shop or item page gives it (GBK); a value the
// page lacks stays empty. ReadShopProfile fetches the page and reads it so.
struct ShopProfile {
    std::string nick;
    std::string userId;
    std::string shopId;
};
ShopProfile ParseShopProfile(std::string_view page);

}  // namespace vekt
