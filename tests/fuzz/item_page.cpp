// The fields of an item page, and a counters answer.
#include "FuzzInput.h"
#include "harvest/DownloadItemThr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(vekt::fuzz::AsText(data, size));
    vekt::ReadItemTitle(page);
    vekt::ReadItemPrice(page);
    vekt::ReadItemStock(page);
    vekt::ReadSoldBlock(page);
    std::int32_t views = -1, shares = -1, favourites = -1;
    vekt::ApplyCounterAnswer(page, views, shares, favourites);
    vekt::fuzz::Require(views == -1 || page.find("ICVT_") != std::string::npos,
                        "page views change only for an ICVT_ key");
    return 0;
}
