#include "views/ItemListView.h"

// Placeholder until the item list lands: shows nothing.
namespace vekt {

ItemListView::ItemListView(QWidget* mainWindow, Database* db, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), db_(db) {}

ItemListView::~ItemListView() = default;

void ItemListView::ShowShop(const TShop*) {}

}  // namespace vekt
