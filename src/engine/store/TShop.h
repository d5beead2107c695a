#pragma once

#include <cstdint>
#include <string>

#include "store/DateTime.h"

namespace vekt {

// One stored snapshot (a ShopList row) as the snapshot tree holds it. Each
// tree node owns its TShop; texts are UTF-8.
struct TShop {
    std::string Sid;
    std::string WWName;
    std::string OwnerID;
    std::string ShopURL;
    std::int32_t ItemCount = 0;
    std::int32_t ReadType = 0;
    DateTime AddTime = 0;
};

}  // namespace vekt
