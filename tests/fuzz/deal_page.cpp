// One answer of the deal-record service, either layout.
#include "FuzzInput.h"
#include "harvest/DealPageParser.h"
#include "net/HostSettings.h"
#include "text/RegexMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vekt::HostSettings hosts = vekt::HostSettings::Defaults();
    static vekt::RegexMatcher regex(true);
    const vekt::DealPage page = vekt::ParseDealPage(vekt::fuzz::AsText(data, size), hosts, regex);
    vekt::fuzz::Require(page.rows.size() <= size, "every row is cut out of the answer");
    return 0;
}
