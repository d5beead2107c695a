#include "views/ItemHistoryMenu.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>

namespace vekt {

QMenu* AddItemHistoryMenu(QAbstractItemView* list, const QString& actionName,
                          std::function<void()> showHistory) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(list);
    QAction* history = menu->addAction(QStringLiteral("宝贝历史"));
    history->setObjectName(actionName);
    QObject::connect(history, &QAction::triggered, list, std::move(showHistory));
    QObject::connect(list, &QWidget::customContextMenuRequested, menu,
                     [list, menu](const QPoint& at) {
                         const QModelIndex under = list->indexAt(at);
                         if (!under.isValid()) return;
                         list->setCurrentIndex(under);
                         menu->popup(list->viewport()->mapToGlobal(at));
                     });
    return menu;
}

}  // namespace vekt
