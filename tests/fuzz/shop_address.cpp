// Normalising a shop address: the address, then the shop host id after a NUL.
#include "FuzzInput.h"
#include "harvest/ReadShopInfoThr.h"
#include "net/HostSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vekt::HostSettings hosts = vekt::HostSettings::Defaults();
    const auto parts = vekt::fuzz::SplitAtNul(vekt::fuzz::AsText(data, size), 2);
    const std::string address =
        vekt::NormaliseShopAddress(std::string(parts[0]), std::string(parts[1]), hosts);
    const bool https = address.starts_with("https://");
    vekt::fuzz::Require((https || address.starts_with("http://")) && address.ends_with("/"),
                        "a normalised address is http://host/ or https://host/");
    // Shop host ids are decimal digits on every real page; with such an id
    // the address names a shop's root: no path, no second slash.
    const bool digits = parts[1].find_first_not_of("0123456789") == std::string_view::npos;
    if (digits)
        vekt::fuzz::Require(address.find('/', https ? 8 : 7) == address.size() - 1,
                            "a normalised address has no path");
    return 0;
}
