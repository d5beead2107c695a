#pragma once

#include <QStyledItemDelegate>

namespace vekt {

// Paints cells as usual and, when a cell's text does not fit its column,
// shows the whole text as the cell's tooltip. Cells with a tooltip of their
// own keep it.
class CutTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // True when the cell's text needs more room than `option.rect` gives it.
    bool IsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace vekt
