#pragma once

#include <QList>
#include <QSplitter>
#include <QSplitterHandle>

class QToolButton;

namespace vekt {

// A splitter whose 7-pixel handles may each carry a small hot spot: a click
// on it collapses one chosen panel next to the handle, a second click brings
// the panel back at the size it had. Dragging the handle resizes as usual.
class CollapsibleSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CollapsibleSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The handle in front of widget `handleIndex` (1 = between widgets 0 and
    // 1) gets a hot spot that collapses widget `panelIndex`, which must be
    // handleIndex - 1 or handleIndex.
    void SetCollapsiblePanel(int handleIndex, int panelIndex);

    bool IsPanelCollapsed(int panelIndex) const;
    // What the hot spot does: collapse the panel, or restore it when collapsed.
    void TogglePanel(int panelIndex);

protected:
    QSplitterHandle* createHandle() override;
};

// The handle with its hot-spot button in the middle.
class CollapsibleSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    CollapsibleSplitterHandle(Qt::Orientation orientation, QSplitter* parent);

    void SetPanel(int panelIndex, bool panelBefore);
    int Panel() const { return panel_; }
    QToolButton* HotSpot() const { return hotSpot_; }
    void UpdateArrow();

protected:
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* hotSpot_;
    int panel_ = -1;
    bool panelBefore_ = true;
    int savedSize_ = 0;
    friend class CollapsibleSplitter;
};

}  // namespace vekt
