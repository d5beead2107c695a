#pragma once

#include "demo/DemoMarket.h"

namespace vekt::testing {

// The items of the demo shop that the facade's tests harvest.
inline constexpr int kFacadeShopItems = 6;

// The demo marketplace of the test program, started by its main.
const demo::DemoMarket& FacadeMarket();

}  // namespace vekt::testing
