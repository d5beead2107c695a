#pragma once

#include <QPainter>

#include "views/CutTextDelegate.h"

namespace vekt {

// Paints the cells as usual and adds grid lines both ways (a tree view draws
// none of its own); cut text shows in a tooltip.
class GridLineDelegate : public CutTextDelegate {
public:
    using CutTextDelegate::CutTextDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        CutTextDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

}  // namespace vekt
