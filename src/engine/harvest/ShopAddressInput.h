#pragma once

#include <string>
#include <string_view>

namespace vekt {

// The address typed for a harvest, made ready before the run starts: trimmed,
// and with "http://" in front when it names no scheme ("shop123.taobao.com/"
// is what people copy). http:// and https:// addresses are taken as typed;
// any other scheme is refused. When it is still not a web address that the harvest
// can read, `address` is empty and `problem` says why (UTF-8, for the run log
// and RunInfo.Note).
struct ShopAddressInput {
    std::string address;
    std::string problem;
};

ShopAddressInput CheckShopAddress(std::string_view input);

}  // namespace vekt
