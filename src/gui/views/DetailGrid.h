#pragma once

#include <QObject>
#include <QString>

#include "store/SnapshotStore.h"

class QLabel;
class QTableView;
class QWidget;

namespace vekt {

class Database;
class DetailTableModel;

// Sets up one read-only detail grid (whole-row selection, column titles and
// widths, no cell editing) and gives it the one change it allows: Ctrl+Del
// asks "Delete record?" (OK / Cancel) and, on OK, deletes the focused
// record from its table (`kind`) and from the grid.
class DetailGrid : public QObject {
    Q_OBJECT
public:
    DetailGrid(QTableView* view, DetailTableModel* model, Database& db, DetailKind kind,
               QWidget* dialogOwner, QObject* parent = nullptr);

    // Deletes the focused row after asking; true when a record was deleted.
    bool DeleteFocusedRecord();

    // A line shown across the empty grid instead of rows (the records of a
    // thinned snapshot are gone, say); an empty text takes it away.
    void SetNotice(const QString& text);
    QString Notice() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitFigureColumns();
    void PlaceNotice();

    QTableView* view_;
    // The view's viewport, kept: the filter compares with it without asking
    // the view, which Qt may be deleting (the main window's panels go before
    // the item view that owns this grid).
    QWidget* viewport_;
    DetailTableModel* model_;
    Database& db_;
    DetailKind kind_;
    QWidget* dialogOwner_;
    bool columnsFitted_ = false;
    QLabel* notice_ = nullptr;  // made when first needed
};

}  // namespace vekt
