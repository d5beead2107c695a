#include "views/DetailGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "views/ColumnFit.h"
#include "views/DetailModels.h"

namespace vekt {

DetailGrid::DetailGrid(QTableView* view, DetailTableModel* model, Database& db, DetailKind kind,
                       QWidget* dialogOwner, QObject* parent)
    : QObject(parent),
      view_(view),
      viewport_(view->viewport()),
      model_(model),
      db_(db),
      kind_(kind),
      dialogOwner_(dialogOwner) {
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const auto& columns = model_->Columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        view_->setColumnWidth(c, columns[c].width);
    view_->installEventFilter(this);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { FitFigureColumns(); });
}

// The first rows loaded widen the money, count and date columns that would
// cut their values; later loads keep the widths the user has by then.
void DetailGrid::FitFigureColumns() {
    if (columnsFitted_ || model_->rowCount() == 0) return;
    QList<int> columns;
    const auto& all = model_->Columns();
    for (int c = 0; c < static_cast<int>(all.size()); ++c)
        if (all[c].kind != DetailColumn::Kind::Text) columns.append(c);
    WidenColumnsToContent(*view_, *view_->horizontalHeader(), columns);
    columnsFitted_ = true;
}

bool DetailGrid::DeleteFocusedRecord() {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return false;
    const int row = current.row();
    auto answer =
        ui::Ask(dialogOwner_, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return false;
    try {
        SnapshotStore(db_).DeleteDetailRow(kind_, model_->IdAt(row));
    } catch (const std::exception& e) {
        ShowStoreError(dialogOwner_, e);
        return false;
    }
    model_->RemoveRowAt(row);
    return true;
}

void DetailGrid::SetNotice(const QString& text) {
    if (text.isEmpty()) {
        if (notice_) notice_->hide();
        return;
    }
    if (!notice_) {
        notice_ = new QLabel(viewport_);
        notice_->setObjectName(QStringLiteral("lblDetailNotice"));
        notice_->setAlignment(Qt::AlignCenter);
        notice_->setWordWrap(true);
        notice_->setStyleSheet(QStringLiteral("QLabel { color: #606060; }"));
        // Clicks go on to the grid beneath.
        notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
        viewport_->installEventFilter(this);
    }
    notice_->setText(text);
    PlaceNotice();
    notice_->show();
}

QString DetailGrid::Notice() const {
    return notice_ && !notice_->isHidden() ? notice_->text() : QString();
}

void DetailGrid::PlaceNotice() {
    if (notice_) notice_->setGeometry(viewport_->rect().adjusted(8, 8, -8, -8));
}

bool DetailGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) PlaceNotice();
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            DeleteFocusedRecord();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vekt
