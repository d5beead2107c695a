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
// state, the counts and the note. A complete run that left items not read
// has an icon of its own, never the clean one. A snapshot made before runs
// were recorded keeps the plain snapshot icon.
//
// The icons are made once, when the set is made, and shared by every node.
class SnapshotStateIcons {
public:
    explicit SnapshotStateIcons(const QStyle& style);
    const QIcon& For(const std::optional<RunRecord>& run) const;

private:
    QIcon plain_, complete_, gap_, stopped_, incomplete_, blocked_, running_;
};

QString SnapshotToolTip(const TShop& shop, const std::optional<RunRecord>& run);

}  // namespace vekt
