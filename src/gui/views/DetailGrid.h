#pragma once

#include <QObject>

#include "store/SnapshotStore.h"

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
    DetailGrid(QTableView* view, DetailTableModel* model, Database* db, DetailKind kind,
               QWidget* dialogOwner, QObject* parent = nullptr);

    // Deletes the focused row after asking; true when a record was deleted.
    bool DeleteFocusedRecord();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitFigureColumns();

    QTableView* view_;
    DetailTableModel* model_;
    Database* db_;
    DetailKind kind_;
    QWidget* dialogOwner_;
    bool columnsFitted_ = false;
};

}  // namespace vekt
