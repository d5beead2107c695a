#include "harvest/FmReadData.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/Named.h"
#include "harvest/ClampingSpinBox.h"
#include "harvest/HarvestRun.h"
#include "harvest/RecordLimitInput.h"
#include "harvest/RunLimits.h"
#include "harvest/ShopAddressInput.h"

namespace vekt {

TFmReadData::TFmReadData(Database& db, QWidget* parent, const HostSettings& hosts)
    : QDialog(parent), db_(db), run_(new HarvestRun(db, hosts, this)) {
    setObjectName("FmReadData");
    setWindowTitle(QStringLiteral("分析店铺"));
    // A dialog border without title-bar buttons: only 关闭 closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Modal to the main window only: the tray icon stays usable while it is
    // shown, so a program minimised from here can be brought back.
    setWindowModality(Qt::WindowModal);
    setFixedSize(458, 370);

    cbbInputType = Named(new QComboBox(this), "cbbInputType");
    cbbInputType->addItems({QStringLiteral("掌柜名称"), QStringLiteral("店铺地址")});
    cbbInputType->setCurrentIndex(1);
    cbbInputType->setEnabled(false);
    edtInput = Named(new QLineEdit(this), "edtInput");

    lbl1 = Named(new QLabel(QStringLiteral("每个宝贝最多只下载"), this), "lbl1");
    edtMaxBuyerCount = Named(new QLineEdit(QStringLiteral("300"), this), "edtMaxBuyerCount");
    lbl2 = Named(new QLabel(QStringLiteral("个买家记录 "), this), "lbl2");
    edtMaxRateCount = Named(new QLineEdit(QStringLiteral("300"), this), "edtMaxRateCount");
    lbl3 = Named(new QLabel(QStringLiteral("个评价记录(0代表所有)"), this), "lbl3");
    for (QLineEdit* e : {edtMaxBuyerCount, edtMaxRateCount}) e->setFixedWidth(48);

    lblThrCount = Named(new QLabel(QStringLiteral("设置线程数"), this), "lblThrCount");
    edtThrCount = Named(new ClampingSpinBox(this), "edtThrCount");
    edtThrCount->setRange(1, kMaxRunThreads);
    edtThrCount->setValue(6);

    btnStart = Named(new QPushButton(QStringLiteral("开始分析"), this), "btnStart");
    btnStop = Named(new QPushButton(QStringLiteral("停止分析"), this), "btnStop");
    btnMinimize = Named(new QPushButton(QStringLiteral("最小化"), this), "btnMinimize");
    btnClose = Named(new QPushButton(QStringLiteral("关闭"), this), "btnClose");
    for (QPushButton* b : {btnStart, btnStop, btnMinimize, btnClose}) b->setAutoDefault(false);

    mmoLog = Named(new QPlainTextEdit(this), "mmoLog");
    mmoLog->setReadOnly(true);
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(cbbInputType);
    inputRow->addWidget(edtInput, 1);
    auto* limitRow = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{lbl1, edtMaxBuyerCount, lbl2, edtMaxRateCount, lbl3})
        limitRow->addWidget(w);
    limitRow->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(lblThrCount);
    buttonRow->addWidget(edtThrCount);
    buttonRow->addStretch(1);
    for (QPushButton* b : {btnStart, btnStop, btnMinimize, btnClose}) buttonRow->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(inputRow);
    layout->addLayout(limitRow);
    layout->addLayout(buttonRow);
    layout->addWidget(mmoLog, 1);

    connect(btnStart, &QPushButton::clicked, this, &TFmReadData::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TFmReadData::btnStopClick);
    connect(btnMinimize, &QPushButton::clicked, this, &TFmReadData::btnMinimizeClick);
    connect(btnClose, &QPushButton::clicked, this, &TFmReadData::btnCloseClick);

    connect(run_, &HarvestRun::logLine, mmoLog, &QPlainTextEdit::appendPlainText);
    connect(run_, &HarvestRun::logCleared, mmoLog, &QPlainTextEdit::clear);
    connect(run_, &HarvestRun::runningChanged, this, &TFmReadData::SetRunning);
    // Writing the item count at the end of a run failed: the standard error box.
    connect(run_, &HarvestRun::errorOccurred, this,
            [this](const QString& message) { ui::ShowError(this, message); });
    SetRunning(false);
}

TFmReadData::~TFmReadData() = default;

void TFmReadData::SetRunning(bool running) {
    btnStart->setEnabled(!running);
    btnStop->setEnabled(running);
    btnClose->setEnabled(true);
}

void TFmReadData::ResetInput() {
    // The address of the last run started here is offered again: a shop is
    // read again and again over days.
    edtInput->setText(lastAddress_);
    run_->ClearLog();
    cbbInputType->setCurrentIndex(1);
}

void TFmReadData::FormShow() {
    setResult(QDialog::Rejected);
    // Opened again while a run goes on: the window shows that run, with its
    // log and Stop, rather than an idle look over a run that keeps writing.
    if (run_->Running()) {
        SetRunning(true);
        return;
    }
    ResetInput();
    run_->AddRawLine(QStringLiteral("请输入您要分析的店铺地址,再点开始分析! "));
    run_->AddRawLine(QStringLiteral("要分析的店铺必须要有店铺,且要有在售中的宝贝."));
    SetRunning(false);
}

void TFmReadData::showEvent(QShowEvent* event) {
    // Spontaneous show events (the window coming back from being minimised)
    // are not a new showing.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

std::optional<std::pair<int, int>> TFmReadData::ReadLimits() {
    QString problem;
    const std::optional<int> maxBuyers =
        ReadRecordLimit(*edtMaxBuyerCount, RecordLimitKind::DealRecords, problem);
    if (!maxBuyers) {
        ui::ShowInfo(this, problem);
        return std::nullopt;
    }
    const std::optional<int> maxReviews =
        ReadRecordLimit(*edtMaxRateCount, RecordLimitKind::Reviews, problem);
    if (!maxReviews) {
        ui::ShowInfo(this, problem);
        return std::nullopt;
    }
    return std::pair{*maxBuyers, *maxReviews};
}

void TFmReadData::btnStartClick() {
    // A number still being typed counts as typed (and clamped) when Start is pressed.
    edtThrCount->interpretText();
    const QString input = edtInput->text().trimmed();
    // A limit that is no whole number in range is said, and nothing starts.
    const std::optional<std::pair<int, int>> limits = ReadLimits();
    if (!limits) return;
    const auto [maxBuyers, maxReviews] = *limits;
    if (input.isEmpty()) {
        ui::ShowInfo(this, QStringLiteral("请先输入要分析的店铺旺旺名或地址!"));
        return;
    }
    // The box shows the address the run reads: "http://" put in front of an
    // address typed without a scheme, as people copy it from a browser bar.
    const ShopAddressInput checked = CheckShopAddress(input.toStdString());
    if (!checked.address.empty()) edtInput->setText(QString::fromStdString(checked.address));
    if (run_->Start(edtInput->text(), edtThrCount->value(), maxBuyers, maxReviews)) RememberInput();
}

// ---------------------------------------------------------------- remembered input

namespace {
const QString kSettingsGroup = QStringLiteral("HarvestWindow");
}

void TFmReadData::SetSettingsFile(const QString& file) {
    settingsFile_ = file;
    LoadRememberedInput();
}

void TFmReadData::RememberInput() {
    lastAddress_ = edtInput->text();
    if (settingsFile_.isEmpty()) return;
    QSettings settings(settingsFile_, QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    settings.setValue(QStringLiteral("address"), lastAddress_);
    settings.setValue(QStringLiteral("threads"), edtThrCount->value());
    settings.setValue(QStringLiteral("maxBuyers"), edtMaxBuyerCount->text());
    settings.setValue(QStringLiteral("maxReviews"), edtMaxRateCount->text());
    settings.endGroup();
}

void TFmReadData::LoadRememberedInput() {
    if (settingsFile_.isEmpty() || !QFile::exists(settingsFile_)) return;
    QSettings settings(settingsFile_, QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    // A file edited by hand is read as carefully as typing: what is not a
    // good value leaves the field as it is.
    lastAddress_ = settings.value(QStringLiteral("address")).toString().trimmed().left(2000);
    if (!run_->Running()) edtInput->setText(lastAddress_);
    bool ok = false;
    const int threads = settings.value(QStringLiteral("threads")).toInt(&ok);
    if (ok && threads >= 1 && threads <= kMaxRunThreads) edtThrCount->setValue(threads);
    for (auto [key, field] : {std::pair{QStringLiteral("maxBuyers"), edtMaxBuyerCount},
                              std::pair{QStringLiteral("maxReviews"), edtMaxRateCount}}) {
        const QString kept = settings.value(key).toString();
        if (!kept.isEmpty() && ParseRecordLimit(kept.toStdString()))
            field->setText(QString::number(*ParseRecordLimit(kept.toStdString())));
    }
    settings.endGroup();
}

void TFmReadData::btnStopClick() {
    run_->Stop();
}

void TFmReadData::btnMinimizeClick() {
    // Minimising the main window minimises the whole program.
    QWidget* main = parentWidget() ? parentWidget()->window() : this;
    main->showMinimized();
}

void TFmReadData::btnCloseClick() {
    closing_ = true;
    done(QDialog::Rejected);
    closing_ = false;
}

void TFmReadData::closeEvent(QCloseEvent* event) {
    // Only the window's own Close button closes it.
    if (closing_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TFmReadData::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;  // no closing with Esc either
    QDialog::keyPressEvent(event);
}

}  // namespace vekt
