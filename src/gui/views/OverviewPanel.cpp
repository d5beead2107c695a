/*
 * Puts the overview list on screen with a bar of actions above it and a totals row below, and
 * offers the same panel in a dialog. Refresh() is the centre: it reads the store, refills the
 * group combo and hands the rows to the model, from which the list, footer, export and copied text
 * are all fed. The constructor reads nothing from the store, so the list stays empty until
 * Refresh() is called. Store and file errors are caught in the methods behind the buttons and
 * shown as messages.
 */
#include "views/OverviewPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <set>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "export/WeeklyExport.h"
#include "report/Overview.h"
#include "store/ReportStore.h"
#include "views/ColumnFit.h"
#include "views/DiffExport.h"
#include "views/GridLineDelegate.h"
#include "views/ListFooter.h"
#include "views/OverviewModel.h"
#include "views/OverviewSummary.h"
#include "views/PlainMessage.h"

namespace vekt {

namespace {

// The group combo's first entry: every seller.
const QString kAllGroups = QStringLiteral("全部分组");

// Widths that fit each column's usual figures at first sight.
constexpr int kColumnWidths[OverviewColumnCount] = {110, 60, 110, 80, 48,  110, 50, 48, 48, 40,
                                                    40,  40, 64,  72, 100, 96,  72, 96, 64};

// The status column in words for the workbook; the CSV keeps the field's value.
ReportTable WithStateWords(ReportTable table) {
    // Has to match the model's field for ovStatus, which is also 4. The table is taken by value,
    // so the caller's copy keeps its raw status.
    constexpr std::size_t kStatusField = 4;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string& words = table.peopleTexts[r][kStatusField];
        // Without words for a row, the field's own value is kept.
        if (!words.empty()) table.rows[r][kStatusField] = words;
    }
    return table;
}

// Shows the wait cursor for as long as the object lives. Qt stacks override cursors, so each set
// needs exactly one restore: the destructor provides it even when an exception leaves the scope,
// and copying is forbidden because a copy would restore a second time.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

OverviewPanel::OverviewPanel(Database& db, QWidget* parent)
    : QWidget(parent), db_(db), model_(new OverviewModel(this)) {
    setObjectName(QStringLiteral("pnlOverview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildBar());

    lst_ = new QTreeView(this);
    lst_->setObjectName(QStringLiteral("lstOverview"));
    lst_->setModel(model_);
    lst_->setItemDelegate(new GridLineDelegate(lst_));
    lst_->setRootIsDecorated(false);
    lst_->setItemsExpandable(false);
    lst_->setUniformRowHeights(true);
    lst_->setAllColumnsShowFocus(true);
    lst_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = lst_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // Sections exist only once the model is set, so the widths cannot be applied any earlier.
    for (int c = 0; c < OverviewColumnCount; ++c) header->resizeSection(c, kColumnWidths[c]);
    header->setSortIndicator(ovSeller, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the header's indicator, which is why the indicator is
    // set first; it agrees with the model's initial sort.
    lst_->setSortingEnabled(true);
    connect(lst_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
    column->addWidget(lst_, 1);

    footer_ = new ListFooter(lst_, this);
    footer_->setObjectName(QStringLiteral("lstOverviewFooter"));
    // The footer asks the model at each paint and keeps no texts, so after new data a repaint is
    // enough. Names and states stand left and figures right, like the cells above them.
    footer_->SetProviders([this](int c) { return model_->FooterText(c); },
                          [](int c) -> Qt::Alignment {
                              return c == ovSeller || c == ovStatus ? Qt::AlignLeft
                                                                    : Qt::AlignRight;
                          });
    footer_->SetToolTipProvider([this](int c) { return model_->FooterToolTip(c); });
    connect(model_, &OverviewModel::FooterChanged, footer_, &ListFooter::Refresh);
    column->addWidget(footer_);
}

QWidget* OverviewPanel::BuildBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnlOverviewBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("今日概览"), bar);
    title->setStyleSheet(QStringLiteral("QLabel { color: #800000; font-weight: bold; }"));
    row->addWidget(title);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("分组："), bar));
    cbbGroup_ = new QComboBox(bar);
    cbbGroup_->setObjectName(QStringLiteral("cbbGroup"));
    cbbGroup_->setMinimumContentsLength(8);
    cbbGroup_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(cbbGroup_);
    // FillGroups() changes the combo from within Refresh(); without the flag each of those changes
    // would start another Refresh().
    connect(cbbGroup_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) Refresh();
    });
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, bar);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    btnRefresh_ = button("btnRefreshOverview", QStringLiteral("刷新"));
    btnExport_ = button("btnExportOverview", QStringLiteral("导出"));
    btnExport_->setToolTip(QStringLiteral("导出为 Excel（.xlsx）或 CSV（.csv），按文件名的扩展名"));
    btnCopy_ = button("btnCopyOverview", QStringLiteral("复制"));
    btnCopy_->setToolTip(QStringLiteral("把每家店铺的主要变化复制为文字，可直接粘贴到聊天里"));
    btnWeekly_ = button("btnWeekly", QStringLiteral("导出周报"));
    btnWeekly_->setToolTip(
        QStringLiteral("最近 8 周的周报：选了分组时为该分组的店铺，否则为选中的店铺；"
                       "按文件名的扩展名保存为 Excel（.xlsx）或网页（.html）"));
    connect(btnWeekly_, &QPushButton::clicked, this, &OverviewPanel::ExportWeekly);
    connect(btnRefresh_, &QPushButton::clicked, this, &OverviewPanel::Refresh);
    connect(btnExport_, &QPushButton::clicked, this, &OverviewPanel::ExportOverview);
    connect(btnCopy_, &QPushButton::clicked, this, [this] { CopySummary(); });
    row->addSpacing(8);
    lblNote_ = new QLabel(QStringLiteral("双击一行：打开这家店最近两次读取的对比"), bar);
    lblNote_->setObjectName(QStringLiteral("lblOverviewNote"));
    lblNote_->setStyleSheet(QStringLiteral("QLabel { color: #606060; }"));
    row->addWidget(lblNote_);
    row->addStretch(1);
    return bar;
}

// Goes by position, not by text: 0 is the entry for all sellers, and -1 is the combo before its
// first filling. Both mean no group.
std::optional<std::string> OverviewPanel::Group() const {
    if (cbbGroup_->currentIndex() <= 0) return std::nullopt;
    return cbbGroup_->currentText().toStdString();
}

// An unknown group falls back to all sellers. The list is reloaded through the combo's change
// signal, so choosing the group already shown does not reload it.
void OverviewPanel::ChooseGroup(const QString& group) {
    const int at = cbbGroup_->findText(group);
    cbbGroup_->setCurrentIndex(at < 0 ? 0 : at);
}

// Rebuilds the combo while keeping the user's choice by name, since positions shift when groups
// come and go. If the chosen group is gone, the first entry is selected, and Refresh() then shows
// all sellers.
void OverviewPanel::FillGroups(const std::vector<std::string>& groups) {
    const QString chosen = cbbGroup_->currentIndex() > 0 ? cbbGroup_->currentText() : QString();
    filling_ = true;
    cbbGroup_->clear();
    cbbGroup_->addItem(kAllGroups);
    for (const std::string& g : groups) cbbGroup_->addItem(QString::fromStdString(g));
    const int at = chosen.isEmpty() ? 0 : cbbGroup_->findText(chosen);
    cbbGroup_->setCurrentIndex(at < 0 ? 0 : at);
    filling_ = false;
    cbbGroup_->setEnabled(!groups.empty());
    cbbGroup_->setToolTip(groups.empty() ? QStringLiteral("监控列表中的店铺还没有分组")
                                         : QStringLiteral("只看一个分组的店铺"));
}

void OverviewPanel::Refresh() {
    try {
        BusyCursor busy;
        ReportStore store(db_);
        // All sellers are read first even when a group is chosen, because the combo must offer
        // every group and not just the current one.
        Overview all = MorningOverview(store);
        // The set drops duplicates and sorts the names for the combo.
        std::set<std::string> groups;
        for (const OverviewRow& r : all.rows)
            if (!r.group.empty()) groups.insert(r.group);
        FillGroups({groups.begin(), groups.end()});
        // Asked only after FillGroups(), which may have dropped a choice that no longer exists.
        const std::optional<std::string> group = Group();
        // A chosen group costs a second query; otherwise the rows already read are moved into the
        // model.
        model_->SetOverview(group ? MorningOverview(store, group) : std::move(all));
        // Without groups the group column says nothing.
        lst_->setColumnHidden(ovGroup, groups.empty());
    } catch (const std::exception& e) {
        // Empties the list so that old figures do not stay on screen as if they were current. The
        // wait cursor is already gone by now, as busy ended with the try block.
        model_->SetOverview({});
        ShowStoreError(this, e);
        return;
    }
    // Fits the widths once, on the first refresh that brings rows; later refreshes leave alone
    // whatever widths the user has dragged. The footer texts are passed in too, since a total can
    // be wider than any figure above it.
    if (!fitted_ && model_->rowCount() > 0) {
        QList<int> columns;
        for (int c = 0; c < OverviewColumnCount; ++c) columns << c;
        WidenColumnsToContent(*lst_, *lst_->header(), columns,
                              [this](int c) { return model_->FooterText(c); });
        fitted_ = true;
    }
}

void OverviewPanel::OpenRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const OverviewRow& r = model_->RowAt(row);
    // A comparison needs two complete snapshots, so a seller lacking either gets a message
    // instead.
    if (!r.lastSid || !r.prevSid) {
        ui::ShowInfo(this, QStringLiteral("%1 还没有两次完整读取的数据，无法对比。")
                               .arg(QString::fromStdString(r.seller)));
        return;
    }
    // The comparison itself is left to a callback, and with none set the double click does
    // nothing.
    if (compare_) compare_(r);
}

QString OverviewPanel::Heading() const {
    QString heading = QStringLiteral("今日概览 ") +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (const auto group = Group())
        heading += QStringLiteral(" 分组：") + QString::fromStdString(*group);
    return heading;
}

// Exports the rows of the group now loaded, in the order the overview gave them: sorting the list
// changes the model's order_, not its table. Two versions are handed over, one with raw status
// values and one with words. Errors pass through to the caller.
QString OverviewPanel::WriteOverview(const QString& fileName) {
    const ReportTable words = WithStateWords(model_->Table());
    return ExportReportTable(model_->Table(), fileName, QStringLiteral("今日概览"), excelFactory_,
                             &words);
}

void OverviewPanel::ExportOverview() {
    const QString suggested = lastFileName_.isEmpty()
                                  ? QStringLiteral("今日概览-") +
                                        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                        QStringLiteral(".xlsx")
                                  : lastFileName_;
    const QString name = ui::AskSaveFileName(this, suggested);
    if (name.isEmpty()) return;
    // Stored before writing, so a failed export offers the same name again next time.
    lastFileName_ = name;
    try {
        WriteOverview(name);
        PlainMessage(this, QStringLiteral("导出成功."));
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
    }
}

// A chosen group wins over the selected row. The current index is a display row, which RowAt()
// translates to the seller under the present sort; with neither a group nor a row there is nothing
// to export.
std::optional<WeeklySelection> OverviewPanel::WeeklyChoice() const {
    if (const auto group = Group()) return WeeklySelection::Group(*group);
    const QModelIndex current = lst_->currentIndex();
    if (!current.isValid() || current.row() >= model_->rowCount()) return std::nullopt;
    return WeeklySelection::Seller(model_->RowAt(current.row()).seller);
}

void OverviewPanel::ExportWeekly() {
    const std::optional<WeeklySelection> choice = WeeklyChoice();
    if (!choice) {
        ui::ShowInfo(this, QStringLiteral("请先选择一个分组，或在列表中选中一家店铺。"));
        return;
    }
    // Always suggests a fresh name with today's date; the name remembered for the overview export
    // is not used here.
    const QString suggested =
        QStringLiteral("周报-") + QString::fromStdString(choice->name) + QStringLiteral("-") +
        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".html");
    const QString name = ui::AskSaveFileName(this, suggested);
    if (name.isEmpty()) return;
    try {
        BusyCursor busy;
        WriteWeeklyFile(*choice, name);
        PlainMessage(this, QStringLiteral("导出成功."));
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
    }
}

void OverviewPanel::WriteWeeklyFile(const WeeklySelection& choice, const QString& fileName) {
    // Anything but .xlsx becomes a web page: "a.XLSX" gives a workbook, while "a.html", "a.csv"
    // and a bare "a" give HTML.
    const WeeklyFormat format = fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)
                                    ? WeeklyFormat::Xlsx
                                    : WeeklyFormat::Html;
    ReportStore store(db_);
    WriteWeeklyReport(store, choice, kWeeklyWeeks, format, fileName.toStdString());
}

// Returns the same text it puts on the clipboard, replacing what was there.
QString OverviewPanel::CopySummary() {
    QString text = OverviewSummaryText(*model_, Heading());
    QGuiApplication::clipboard()->setText(text);
    return text;
}

// A plain frame around the panel, which it owns as a child. It does not load any data, so the
// panel's Refresh() still has to be called.
TFmOverview::TFmOverview(Database& db, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FmOverview"));
    setWindowTitle(QStringLiteral("今日概览"));
    setSizeGripEnabled(true);
    resize(1180, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    panel_ = new OverviewPanel(db, this);
    column->addWidget(panel_);
}

}  // namespace vekt
