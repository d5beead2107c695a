#include "harvest/ItemReadContext.h"

// Placeholder until the review reader lands: stores nothing.
namespace vekt {
int ReadReviews(ItemReadContext&) { return 0; }
}  // namespace vekt
