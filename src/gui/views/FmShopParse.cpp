#include "views/FmShopParse.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "app/Dialogs.h"
#include "store/SnapshotStore.h"
#include "views/ItemColumns.h"
#include "views/ListFooter.h"

namespace vekt {

namespace {

// Component names of the comparison window's columns; captions, widths and
// footers are the item list's.
constexpr const char* kColumnNames[ItemColumnCount] = {
    "tlcCheck",     "tlcIndex",        "tlcTitle", "tlcPrice",      "tlcSellCount", "tlcSellAmount",
    "tlc_quantity", "tlcCommentCount", "tlccxpv",  "tlcShareCount", "tlcFavCount",  "tlcDataTime"};

// The footer of the empty list in totals mode.
QString EmptyFooterText(int column) {
    const ItemColumnInfo& info = kItemColumns[column];
    switch (info.footer) {
        case FooterKind::None:
            return {};
        case FooterKind::Label:
            return QString::fromUtf8(kTotalsLabel.data(), kTotalsLabel.size());
        case FooterKind::Count:
            return QStringLiteral("0");
        case FooterKind::Summary:
            break;
    }
    switch (info.totalsFormat) {
        case TotalsFormat::Currency:
            return QStringLiteral("￥0.00");
        case TotalsFormat::Integer:
            return QStringLiteral("0");
        default:
            return {};
    }
}

QString LongTimeFormat(const QLocale& locale) {
    // Qt's long time format carries the time zone; the program's does not.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

}  // namespace

TFmShopParse::TFmShopParse(Database* db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("FmShopParse"));
    setWindowTitle(QStringLiteral("对比分析"));
    setSizeGripEnabled(true);
    resize(741, 438);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: the info line and "关闭".
    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(33);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(6, 4, 6, 4);
    edtInfo_ = new QLineEdit(pnlTop);
    edtInfo_->setObjectName(QStringLiteral("edtInfo"));
    edtInfo_->setReadOnly(true);
    edtInfo_->setFrame(false);
    edtInfo_->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #800000; font-weight: bold; background: transparent; }"));
    top->addWidget(edtInfo_, 1);
    btnClose_ = new QPushButton(QStringLiteral("关闭"), pnlTop);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    top->addWidget(btnClose_);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(pnlTop);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Left panel: the fixed note, the count, the choice list, the start button.
    auto* pnlLeft = new QWidget(this);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setFixedWidth(193);
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(6, 6, 6, 6);
    lbl2_ = new QLabel(QStringLiteral("本功能将本店当前数据与上一次读取的旧数据进行对比分析！"),
                       pnlLeft);
    lbl2_->setObjectName(QStringLiteral("lbl2"));
    lbl2_->setWordWrap(true);
    lbl2_->setStyleSheet(QStringLiteral("QLabel { color: #800000; }"));
    left->addWidget(lbl2_);
    lbl1_ = new QLabel(QStringLiteral("请选择一个旧数据进行对比:"), pnlLeft);
    lbl1_->setObjectName(QStringLiteral("lbl1"));
    lbl1_->setWordWrap(true);
    left->addWidget(lbl1_);
    cbbHisList_ = new QComboBox(pnlLeft);
    cbbHisList_->setObjectName(QStringLiteral("cbbHisList"));
    cbbHisList_->setEditable(false);
    left->addWidget(cbbHisList_);
    btnStarParse_ = new QPushButton(QStringLiteral("开始对比"), pnlLeft);
    btnStarParse_->setObjectName(QStringLiteral("btnStarParse"));
    left->addWidget(btnStarParse_);
    left->addStretch(1);
    body->addWidget(pnlLeft);

    // Client area: the result list with the item list's twelve columns, and its footer.
    auto* pnlClient = new QWidget(this);
    auto* client = new QVBoxLayout(pnlClient);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    lst_ = new QTreeView(pnlClient);
    lst_->setObjectName(QStringLiteral("lst"));
    lst_->setRootIsDecorated(false);
    lst_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new QStandardItemModel(0, ItemColumnCount, lst_);
    for (int c = 0; c < ItemColumnCount; ++c) {
        const std::string_view caption = kItemColumns[c].caption;
        model_->setHeaderData(c, Qt::Horizontal,
                              QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
    }
    lst_->setModel(model_);
    lst_->header()->setStretchLastSection(false);
    lst_->header()->setSectionsMovable(false);
    for (int c = 0; c < ItemColumnCount; ++c) {
        lst_->setColumnWidth(c, kItemColumns[c].width);
        model_->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kColumnNames[c]),
                              Qt::UserRole);
    }
    client->addWidget(lst_, 1);

    auto* footer = new ListFooter(lst_, pnlClient);
    footer->setObjectName(QStringLiteral("lstFooter"));
    footer->SetProviders(EmptyFooterText, [](int column) -> Qt::Alignment {
        return column == cxIndex ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
    });
    client->addWidget(footer);
    body->addWidget(pnlClient, 1);
    outer->addLayout(body, 1);

    stat_ = new QStatusBar(this);
    stat_->setObjectName(QStringLiteral("stat"));
    outer->addWidget(stat_);
}

TFmShopParse::~TFmShopParse() = default;

void TFmShopParse::SetSnapshot(const TShop& shop, const QString& info) {
    shop_ = shop;
    info_ = info;
}

void TFmShopParse::showEvent(QShowEvent* event) {
    // Centred on the screen at every opening.
    if (!event->spontaneous())
        if (QScreen* where = screen()) move(where->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFmShopParse::FormShow() {
    edtInfo_->setText(info_);
    try {
        FillHistoryList();
    } catch (const std::exception& e) {
        ui::ShowError(this, QString::fromUtf8(e.what()));
    }
}

void TFmShopParse::FillHistoryList() {
    cbbHisList_->clear();
    lbl1_->setText(QStringLiteral("请选择一个旧数据进行对比:"));
    if (!db_) throw std::runtime_error("no database connection");
    const std::vector<TShop> history = SnapshotStore(*db_).SnapshotsOfSeller(shop_.WWName);
    lbl1_->setText(
        QStringLiteral("请选择一个旧数据进行对比(%1): ").arg(static_cast<int>(history.size())));
    for (const TShop& old : history) {
        if (old.Sid == shop_.Sid) continue;
        cbbHisList_->addItem(EntryText(old.AddTime, old.ItemCount));
    }
    if (cbbHisList_->count() > 0) cbbHisList_->setCurrentIndex(0);
    // The drop-down shows the entries in full even where the panel is narrow.
    cbbHisList_->view()->setMinimumWidth(cbbHisList_->view()->sizeHintForColumn(0) + 24);
}

QString TFmShopParse::EntryText(DateTime addTime, std::int64_t itemCount, const QLocale& locale) {
    DateTimeParts p = DecodeDateTime(addTime);
    QDate date(p.year, p.month, p.day);
    QString text = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
        QTime time(p.hour, p.minute, p.second, p.millisecond);
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    }
    return text + QStringLiteral(" (%1个宝贝)").arg(itemCount);
}

}  // namespace vekt
