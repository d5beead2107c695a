#include "app/CollapsibleSplitter.h"

#include <QMoveEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>

namespace vekt {

namespace {
constexpr int kHandleWidth = 7;
constexpr int kHotSpotLength = 40;
}  // namespace

CollapsibleSplitter::CollapsibleSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    setHandleWidth(kHandleWidth);
    setChildrenCollapsible(true);
}

QSplitterHandle* CollapsibleSplitter::createHandle() {
    return new CollapsibleSplitterHandle(orientation(), this);
}

void CollapsibleSplitter::SetCollapsiblePanel(int handleIndex, int panelIndex) {
    auto* h = qobject_cast<CollapsibleSplitterHandle*>(handle(handleIndex));
    if (!h) return;
    h->SetPanel(panelIndex, panelIndex < handleIndex);
}

bool CollapsibleSplitter::IsPanelCollapsed(int panelIndex) const {
    QList<int> s = sizes();
    return panelIndex >= 0 && panelIndex < s.size() && s[panelIndex] == 0;
}

void CollapsibleSplitter::TogglePanel(int panelIndex) {
    CollapsibleSplitterHandle* owner = nullptr;
    for (int i = 1; i < count(); ++i) {
        auto* h = qobject_cast<CollapsibleSplitterHandle*>(handle(i));
        if (h && h->Panel() == panelIndex) owner = h;
    }
    if (!owner) return;
    QList<int> s = sizes();
    // The widget on the far side of the handle gives or takes the space.
    const int neighbour = owner->panelBefore_ ? panelIndex + 1 : panelIndex - 1;
    if (neighbour < 0 || neighbour >= s.size()) return;

    if (s[panelIndex] > 0) {
        owner->savedSize_ = s[panelIndex];
        s[neighbour] += s[panelIndex];
        s[panelIndex] = 0;
    } else {
        const QSize hint = widget(panelIndex)->sizeHint();
        int wanted = owner->savedSize_ > 0
                         ? owner->savedSize_
                         : (orientation() == Qt::Horizontal ? hint.width() : hint.height());
        wanted = std::min(wanted, std::max(0, s[neighbour] - 20));
        s[neighbour] -= wanted;
        s[panelIndex] = wanted;
    }
    setSizes(s);
    owner->UpdateArrow();
}

CollapsibleSplitterHandle::CollapsibleSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent), hotSpot_(new QToolButton(this)) {
    hotSpot_->setAutoRaise(true);
    hotSpot_->setCursor(Qt::PointingHandCursor);
    hotSpot_->setFocusPolicy(Qt::NoFocus);
    hotSpot_->setStyleSheet(
        "QToolButton { border: none; background: #b8c4d8; padding: 0; margin: 0; }"
        "QToolButton:hover { background: #8fa3c4; }");
    hotSpot_->hide();
    connect(hotSpot_, &QToolButton::clicked, this, [this] {
        if (auto* s = qobject_cast<CollapsibleSplitter*>(splitter())) s->TogglePanel(panel_);
    });
    connect(parent, &QSplitter::splitterMoved, this, [this] { UpdateArrow(); });
}

void CollapsibleSplitterHandle::SetPanel(int panelIndex, bool panelBefore) {
    panel_ = panelIndex;
    panelBefore_ = panelBefore;
    hotSpot_->setObjectName(QStringLiteral("hotSpot"));
    hotSpot_->show();
    UpdateArrow();
    resizeEvent(nullptr);
}

void CollapsibleSplitterHandle::UpdateArrow() {
    if (panel_ < 0) return;
    auto* s = qobject_cast<CollapsibleSplitter*>(splitter());
    bool collapsed = s && s->IsPanelCollapsed(panel_);
    // The arrow points the way the handle will move.
    bool towardsPanel = !collapsed;
    Qt::ArrowType arrow;
    if (orientation() == Qt::Horizontal)
        arrow = (panelBefore_ == towardsPanel) ? Qt::LeftArrow : Qt::RightArrow;
    else
        arrow = (panelBefore_ == towardsPanel) ? Qt::UpArrow : Qt::DownArrow;
    hotSpot_->setArrowType(arrow);
    hotSpot_->setToolTip(collapsed ? QStringLiteral("展开面板") : QStringLiteral("收起面板"));
}

void CollapsibleSplitterHandle::moveEvent(QMoveEvent* event) {
    QSplitterHandle::moveEvent(event);
    // The handle moves whenever the panel sizes change, by a drag, by code
    // (setSizes at start-up, a restored layout) or by the window's resize:
    // the arrow follows every one of them, not only drags.
    UpdateArrow();
}

void CollapsibleSplitterHandle::showEvent(QShowEvent* event) {
    QSplitterHandle::showEvent(event);
    UpdateArrow();
}

void CollapsibleSplitterHandle::resizeEvent(QResizeEvent* event) {
    if (event) {
        QSplitterHandle::resizeEvent(event);
        UpdateArrow();
    }
    if (orientation() == Qt::Horizontal)
        hotSpot_->setGeometry(0, (height() - kHotSpotLength) / 2, width(), kHotSpotLength);
    else
        hotSpot_->setGeometry((width() - kHotSpotLength) / 2, 0, kHotSpotLength, height());
}

}  // namespace vekt
