#pragma once

#include <QString>

#include "store/TShop.h"

namespace vekt {

// How a snapshot is named to the user: the tree node's text ("青柠阁13
// [60个宝贝]") and, where one snapshot must be told from the others of its
// seller, that text followed by the harvest time ("青柠阁13 [60个宝贝]
// 2027-01-02 08:30"). Built from the snapshot itself, so the name stays the
// same however the tree arranges its nodes.
QString SnapshotNodeText(const TShop& shop);
QString SnapshotTitle(const TShop& shop);

}  // namespace vekt
