#include "views/ListFooter.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

namespace vekt {

ListFooter::ListFooter(QTreeView* list, QWidget* parent) : QWidget(parent), list_(list) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHeaderView* header = list_->header();
    connect(header, &QHeaderView::sectionResized, this, [this] { update(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { update(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { update(); });
    connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

void ListFooter::SetProviders(TextProvider text, AlignmentProvider alignment) {
    text_ = std::move(text);
    alignment_ = std::move(alignment);
    update();
}

QString ListFooter::CellText(int column) const {
    return text_ ? text_(column) : QString();
}

QString ListFooter::CellToolTip(int column) const {
    return toolTip_ ? toolTip_(column) : QString();
}

int ListFooter::ColumnAt(const QPoint& point) const {
    const int columns = list_->model() ? list_->model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        if (CellRect(c).contains(point)) return c;
    return -1;
}

bool ListFooter::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int column = ColumnAt(help->pos());
    const QString tip = column < 0 ? QString() : CellToolTip(column);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, this, CellRect(column));
    }
    return true;
}

QSize ListFooter::sizeHint() const {
    return {100, fontMetrics().height() + 8};
}

QRect ListFooter::CellRect(int column) const {
    QHeaderView* header = list_->header();
    if (header->isSectionHidden(column)) return {};
    // The list's viewport origin, seen from here: the footer may sit in another parent.
    const QPoint origin = mapFromGlobal(list_->viewport()->mapToGlobal(QPoint(0, 0)));
    return QRect(origin.x() + header->sectionViewportPosition(column), 0,
                 header->sectionSize(column), height());
}

void ListFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    const QPoint origin = mapFromGlobal(list_->viewport()->mapToGlobal(QPoint(0, 0)));
    const int left = origin.x(), right = origin.x() + list_->viewport()->width();
    p.setClipRect(QRect(left, 0, right - left, height()));
    const int columns = list_->model() ? list_->model()->columnCount() : 0;
    QHeaderView* header = list_->header();
    for (int c = 0; c < columns; ++c) {
        QRect cell = CellRect(c);
        if (cell.isEmpty() || cell.right() < left || cell.left() > right) continue;
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    for (int c = 0; c < columns; ++c) {
        QRect cell = CellRect(c);
        const QString text = CellText(c);
        if (cell.isEmpty() || text.isEmpty()) continue;
        Qt::Alignment align = alignment_ ? alignment_(c) : Qt::AlignLeft;
        QRect inner = cell.adjusted(3, 0, -3, 0);
        // A text wider than its cell may take the empty cell on its left
        // (the label of the running numbers and the tick column); otherwise
        // it is elided like the list's own cells, never drawn over a neighbour.
        const int visual = header->visualIndex(c);
        if (p.fontMetrics().horizontalAdvance(text) > inner.width() && visual > 0) {
            const int before = header->logicalIndex(visual - 1);
            if (CellText(before).isEmpty() && !CellRect(before).isEmpty()) {
                inner.setLeft(CellRect(before).left() + 3);
                align = Qt::AlignRight;
            }
        }
        if (inner.right() < left || inner.left() > right) continue;
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(inner, int(align | Qt::AlignVCenter),
                   p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
    }
}

}  // namespace vekt
