#pragma once

#include <QIcon>
#include <QString>
#include <optional>

#include "store/RunInfoStore.h"
#include "store/TShop.h"

class QStyle;

namespace vekt {

// How a snapshot node of the tree shows how complete its snapshot is: an
// icon per end state of its run, and a tooltip with the harvest time, the
// state, the counts and the note. A snapshot made before runs were recorded
// keeps the plain snapshot icon.
QIcon SnapshotStateIcon(const std::optional<RunRecord>& run, const QStyle& style);
QString SnapshotToolTip(const TShop& shop, const std::optional<RunRecord>& run);

}  // namespace vekt
