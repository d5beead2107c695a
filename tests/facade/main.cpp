// The facade's tests run as a front end does: no QCoreApplication, no event
// loop. One demo marketplace on 127.0.0.1 serves the whole program; the
// harvests find it through the VEKT_* host settings, as vekt-harvest would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "FacadeMarket.h"
#include "net/HostSettings.h"

namespace vekt::testing {

namespace {
std::unique_ptr<demo::DemoMarket> market;
}

const demo::DemoMarket& FacadeMarket() {
    return *market;
}

}  // namespace vekt::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    using vekt::testing::market;
    vekt::demo::DemoOptions options;
    options.items = vekt::testing::kFacadeShopItems;
    options.seed = 7;
    options.maxDealRecordsPerItem = 20;
    options.maxReviewsPerItem = 25;
    market = std::make_unique<vekt::demo::DemoMarket>(options);
    market->Start();
    // Before the first harvest reads them (once per process).
    const vekt::HostSettings hosts = market->Hosts();
    for (const vekt::HostVariable& v : vekt::HostVariables())
        if (v.address) ::setenv(v.name, (hosts.*v.field).c_str(), 1);
    const int result = RUN_ALL_TESTS();
    market.reset();
    return result;
}
