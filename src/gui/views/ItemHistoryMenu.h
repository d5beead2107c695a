#pragma once

#include <QString>
#include <functional>

class QAbstractItemView;
class QMenu;

namespace vekt {

// Gives a list the popup menu with its one entry "宝贝历史": a right click
// on a row makes it the current row and offers the entry, which calls
// `showHistory`. The action carries `actionName` so tests find it. The menu
// belongs to the list.
QMenu* AddItemHistoryMenu(QAbstractItemView* list, const QString& actionName,
                          std::function<void()> showHistory);

}  // namespace vekt
