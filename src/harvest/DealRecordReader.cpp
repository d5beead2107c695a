#include "harvest/ItemReadContext.h"

// Placeholder until the deal-record reader lands: stores nothing.
namespace vekt {
int ReadDealRecords(ItemReadContext&) { return 0; }
}  // namespace vekt
