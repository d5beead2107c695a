#pragma once

#include <QObject>
#include <string>

class QTableView;
class QWidget;

namespace vekt {

class Database;
class DetailTableModel;

// Sets up one read-only detail grid (whole-row selection, column titles and
// widths, no cell editing) and gives it the one change it allows: Ctrl+Del
// asks "Delete record?" (OK / Cancel) and, on OK, deletes the focused
// record from its table and from the grid.
class DetailGrid : public QObject {
    Q_OBJECT
public:
    DetailGrid(QTableView* view, DetailTableModel* model, Database* db, std::string table,
               QWidget* dialogOwner, QObject* parent = nullptr);

    // Deletes the focused row after asking; true when a record was deleted.
    bool DeleteFocusedRecord();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* view_;
    DetailTableModel* model_;
    Database* db_;
    std::string table_;
    QWidget* dialogOwner_;
};

}  // namespace vekt
