#include "app/WindowLayout.h"

#include <QAbstractItemView>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>
#include <QVariantList>
#include <QWidget>

namespace vekt {

namespace {

QHeaderView* ColumnHeader(QAbstractItemView* view) {
    if (auto* tree = qobject_cast<QTreeView*>(view)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(view)) return table->horizontalHeader();
    return nullptr;
}

QVariantList Widths(const QHeaderView& header) {
    QVariantList widths;
    for (int c = 0; c < header.count(); ++c) widths.append(header.sectionSize(c));
    return widths;
}

// Only a list of as many widths as the view has columns is taken: a layout
// kept by another version of the window is ignored, column by column.
void ApplyWidths(QHeaderView& header, const QVariantList& widths) {
    if (widths.size() != header.count()) return;
    for (int c = 0; c < header.count(); ++c) {
        bool ok = false;
        const int width = widths[c].toInt(&ok);
        if (ok && width > 0 && width < 4000) header.resizeSection(c, width);
    }
}

// A sort kept as [column, order]; one the view cannot take is ignored.
void ApplySort(QTreeView& view, const QVariantList& sort) {
    bool columnOk = false, orderOk = false;
    const int column = sort[0].toInt(&columnOk);
    const int order = sort[1].toInt(&orderOk);
    if (!columnOk || !orderOk || column < 0 || column >= view.header()->count()) return;
    if (order != Qt::AscendingOrder && order != Qt::DescendingOrder) return;
    view.sortByColumn(column, static_cast<Qt::SortOrder>(order));
}

// Children of `window` itself, not of the windows opened from it (they
// reuse names such as "lst").
template <typename T>
QList<T*> OwnChildren(const QWidget& window) {
    QList<T*> own;
    for (T* child : window.findChildren<T*>())
        if (child->window() == &window && !child->objectName().isEmpty()) own.append(child);
    return own;
}

}  // namespace

QString DefaultLayoutFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vekt/layout.conf");
}

void SaveWindowLayout(const QWidget& window, const QString& file) {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(window.objectName());
    settings.setValue(QStringLiteral("geometry"), window.saveGeometry());
    for (const QSplitter* splitter : OwnChildren<QSplitter>(window))
        settings.setValue(QStringLiteral("splitter/") + splitter->objectName(),
                          splitter->saveState());
    for (QAbstractItemView* view : OwnChildren<QAbstractItemView>(window)) {
        const QHeaderView* header = ColumnHeader(view);
        if (header && header->count() > 0)
            settings.setValue(QStringLiteral("columns/") + view->objectName(), Widths(*header));
        // A list sorted by a click on its header stays sorted that way.
        auto* tree = qobject_cast<QTreeView*>(view);
        if (tree && tree->isSortingEnabled())
            settings.setValue(QStringLiteral("sort/") + view->objectName(),
                              QVariantList{header->sortIndicatorSection(),
                                           static_cast<int>(header->sortIndicatorOrder())});
    }
    settings.endGroup();
}

bool RestoreWindowLayout(QWidget& window, const QString& file) {
    if (!QFile::exists(file)) return false;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(window.objectName());
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    if (geometry.isEmpty() || !window.restoreGeometry(geometry)) return false;
    for (QSplitter* splitter : OwnChildren<QSplitter>(window)) {
        const QVariant state = settings.value(QStringLiteral("splitter/") + splitter->objectName());
        if (state.isValid()) splitter->restoreState(state.toByteArray());
    }
    for (QAbstractItemView* view : OwnChildren<QAbstractItemView>(window)) {
        QHeaderView* header = ColumnHeader(view);
        const QVariant widths = settings.value(QStringLiteral("columns/") + view->objectName());
        auto* tree = qobject_cast<QTreeView*>(view);
        const QVariantList sort =
            settings.value(QStringLiteral("sort/") + view->objectName()).toList();
        if (tree && tree->isSortingEnabled() && sort.size() == 2) ApplySort(*tree, sort);
        if (header && widths.isValid()) ApplyWidths(*header, widths.toList());
    }
    settings.endGroup();
    return true;
}

bool ResetWindowLayouts(const QString& file) {
    return !QFile::exists(file) || QFile::remove(file);
}

}  // namespace vekt
