// A shop or item page read for the seller's identity.
#include "FuzzInput.h"
#include "text/ShopProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vekt::ShopProfile profile = vekt::ParseShopProfile(vekt::fuzz::AsText(data, size));
    vekt::fuzz::Require(profile.userId.size() <= size && profile.shopId.size() <= size,
                        "the ids are cut out of the page");
    return 0;
}
