#pragma once

#include <QObject>

class QWidget;

namespace vekt {

class Database;
struct TShop;

// The centre of the main window: the item list of the current snapshot with
// its footer, the period buttons, the two detail grids and their count
// lines, and the export and selection buttons of the right panel. It finds
// its controls in the main window by object name and works them from there.
class ItemListView : public QObject {
    Q_OBJECT
public:
    ItemListView(QWidget* mainWindow, Database* db, QObject* parent = nullptr);
    ~ItemListView() override;

    // Shows the items of `shop` for all data (period kind 0); null shows none.
    // The main window calls this at start-up and on every snapshot-chosen notice.
    void ShowShop(const TShop* shop);

private:
    QWidget* mainWindow_;
    Database* db_;
};

}  // namespace vekt
