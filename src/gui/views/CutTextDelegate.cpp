#include "views/CutTextDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace vekt {

bool CutTextDelegate::IsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(Qt::DisplayRole).toString().isEmpty()) return false;
    // The size hint is the width the cell needs in full: text, margins,
    // check box and icon, in the view's font.
    return sizeHint(option, index).width() > option.rect.width();
}

bool CutTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip &&
        !index.data(Qt::ToolTipRole).isValid() && IsCut(option, index)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(),
                           view->viewport(), option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vekt
