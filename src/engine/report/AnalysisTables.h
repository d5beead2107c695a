#pragma once

#include <vector>

#include "report/BestSellers.h"
#include "report/Overview.h"
#include "report/PriceEffects.h"
#include "report/ReportTable.h"

namespace vekt {

// The analysis reports as tables with their fixed field names (csv header,
// json keys) and Chinese labels. A figure that is missing or was not read
// is null (empty in csv, "-" for people), never 0.
ReportTable OverviewTable(const Overview& overview);
ReportTable BestSellersTable(const BestSellerList& list);
ReportTable PriceEffectsTable(const std::string& seller, int days,
                              const std::vector<PriceEffectRow>& rows);

}  // namespace vekt
