// The item ids of one item-list page.
#include "FuzzInput.h"
#include "harvest/ReadShopInfoThr.h"
#include "text/RegexMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vekt::RegexMatcher regex(true);
    const std::string page(vekt::fuzz::AsText(data, size));
    for (const std::string& id : vekt::ReadListPageIds(page, regex))
        vekt::fuzz::Require(id.size() <= size, "an id is cut out of the page");
    return 0;
}
