#pragma once

#include <QWidget>
#include <functional>

class QTreeView;

namespace vekt {

// The summary row under a tree list: one cell under each column of the
// list, following the columns' widths, order and horizontal scrolling. The
// texts come from a provider, asked again on Refresh().
class ListFooter : public QWidget {
    Q_OBJECT
public:
    using TextProvider = std::function<QString(int column)>;
    using AlignmentProvider = std::function<Qt::Alignment(int column)>;

    ListFooter(QTreeView* list, QWidget* parent = nullptr);

    void SetProviders(TextProvider text, AlignmentProvider alignment);
    // The tooltip of each cell (a summary that leaves items out says so).
    void SetToolTipProvider(TextProvider toolTip) { toolTip_ = std::move(toolTip); }
    // The texts of the cells as last painted, by logical column (for tests and the export).
    QString CellText(int column) const;
    QString CellToolTip(int column) const;
    // The column whose cell holds the point, or -1.
    int ColumnAt(const QPoint& point) const;
    // Where the cell of a column lies, in this widget's coordinates.
    QRect CellRect(int column) const;
    void Refresh() { update(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QTreeView* list_;
    TextProvider text_;
    AlignmentProvider alignment_;
    TextProvider toolTip_;
};

}  // namespace vekt
