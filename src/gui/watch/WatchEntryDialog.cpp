#include "watch/WatchEntryDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

#include "app/Dialogs.h"
#include "app/Named.h"
#include "harvest/RecordLimitInput.h"
#include "harvest/RunLimits.h"
#include "harvest/ShopAddressInput.h"
#include "watch/WatchSchedule.h"

namespace vekt {

namespace {

std::string AsciiForm(const QString& typed) {
    return typed.normalized(QString::NormalizationForm_KC).trimmed().toStdString();
}

}  // namespace

WatchEntryDialog::WatchEntryDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WatchEntryDialog"));
    setWindowTitle(QStringLiteral("监控店铺"));

    edtAddress_ = Named(new QLineEdit(this), "edtWatchAddress");
    edtAddress_->setMinimumWidth(320);
    edtAddress_->setPlaceholderText(QStringLiteral("店铺地址，例如 https://shop123.taobao.com/"));

    rbEvery_ = Named(new QRadioButton(QStringLiteral("每"), this), "rbEvery");
    edtHours_ = Named(new QLineEdit(this), "edtEveryHours");
    edtHours_->setFixedWidth(56);
    rbDaily_ = Named(new QRadioButton(QStringLiteral("每天"), this), "rbDaily");
    edtDaily_ = Named(new QLineEdit(this), "edtDailyTime");
    edtDaily_->setFixedWidth(56);
    edtDaily_->setPlaceholderText(QStringLiteral("HH:MM"));
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->addWidget(rbEvery_);
    scheduleRow->addWidget(edtHours_);
    scheduleRow->addWidget(new QLabel(QStringLiteral("小时"), this));
    scheduleRow->addSpacing(16);
    scheduleRow->addWidget(rbDaily_);
    scheduleRow->addWidget(edtDaily_);
    scheduleRow->addStretch(1);
    // Typing into a field chooses its kind of schedule.
    connect(edtHours_, &QLineEdit::textEdited, rbEvery_, [this] { rbEvery_->setChecked(true); });
    connect(edtDaily_, &QLineEdit::textEdited, rbDaily_, [this] { rbDaily_->setChecked(true); });

    edtThreads_ = Named(new QSpinBox(this), "edtWatchThreads");
    edtThreads_->setRange(1, kMaxRunThreads);
    edtThreads_->setMaximumWidth(72);
    edtMaxBuyers_ = Named(new QLineEdit(this), "edtWatchMaxBuyers");
    edtMaxReviews_ = Named(new QLineEdit(this), "edtWatchMaxReviews");
    for (QLineEdit* e : {edtMaxBuyers_, edtMaxReviews_}) e->setFixedWidth(72);
    edtGroup_ = Named(new QLineEdit(this), "edtWatchGroup");
    edtGroup_->setPlaceholderText(QStringLiteral("客户或类目，可不填"));
    chkEnabled_ = Named(new QCheckBox(QStringLiteral("启用"), this), "chkWatchEnabled");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("店铺地址"), edtAddress_);
    form->addRow(QStringLiteral("运行计划"), scheduleRow);
    form->addRow(QStringLiteral("分组"), edtGroup_);
    form->addRow(QStringLiteral("线程数"), edtThreads_);
    form->addRow(QStringLiteral("成交记录上限（每个宝贝）"), edtMaxBuyers_);
    form->addRow(QStringLiteral("评价记录上限（每个宝贝）"), edtMaxReviews_);
    form->addRow(QString(), new QLabel(QStringLiteral("(0代表所有)"), this));
    form->addRow(QString(), chkEnabled_);

    auto* buttons = new QDialogButtonBox(this);
    Named(buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), "btnOk");
    Named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), "btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &WatchEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WatchEntryDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    SetEntry(WatchEntry{});
}

void WatchEntryDialog::SetEntry(const WatchEntry& entry) {
    entry_ = entry;
    edtAddress_->setText(QString::fromStdString(entry.shopUrl));
    const auto schedule = ParseSchedule(entry.schedule).schedule.value_or(WatchSchedule{});
    const bool daily = schedule.kind == WatchSchedule::Kind::Daily;
    rbDaily_->setChecked(daily);
    rbEvery_->setChecked(!daily);
    edtHours_->setText(QString::number(daily ? 24 : schedule.hours));
    edtDaily_->setText(daily ? QStringLiteral("%1:%2")
                                   .arg(schedule.hour, 2, 10, QLatin1Char('0'))
                                   .arg(schedule.minute, 2, 10, QLatin1Char('0'))
                             : QStringLiteral("08:00"));
    edtThreads_->setValue(entry.threads);
    edtMaxBuyers_->setText(QString::number(entry.maxBuyers));
    edtMaxReviews_->setText(QString::number(entry.maxReviews));
    chkEnabled_->setChecked(entry.enabled);
    edtGroup_->setText(QString::fromStdString(entry.groupName));
    edtAddress_->setFocus();
}

QString WatchEntryDialog::Check() {
    WatchEntry entry = entry_;
    const ShopAddressInput address = CheckShopAddress(edtAddress_->text().toStdString());
    if (address.address.empty()) {
        edtAddress_->setFocus();
        return QStringLiteral("店铺地址有误：") + QString::fromStdString(address.problem);
    }
    // Stored as typed, as the command line stores it; the run reads the checked form.
    entry.shopUrl = edtAddress_->text().trimmed().toStdString();

    // A Chinese input method types full-width digits and "：": read them as ASCII.
    const ScheduleParse schedule = rbDaily_->isChecked()
                                       ? DailySchedule(AsciiForm(edtDaily_->text()))
                                       : EveryHoursSchedule(AsciiForm(edtHours_->text()));
    if (!schedule.schedule) {
        if (rbDaily_->isChecked()) {
            edtDaily_->setFocus();
            return QStringLiteral(
                       "每天运行的时间有误：“%1”。请写成 00:00 到 23:59 之间的 时:分，例如 08:30")
                .arg(edtDaily_->text().trimmed());
        }
        edtHours_->setFocus();
        return QStringLiteral("间隔小时数有误：“%1”。请写 1 到 %2 之间的整数")
            .arg(edtHours_->text().trimmed())
            .arg(WatchSchedule::kMaxEveryHours);
    }
    entry.schedule = schedule.schedule->Text();

    edtThreads_->interpretText();
    entry.threads = edtThreads_->value();
    // The same check as the harvest window's.
    for (auto [edit, target, kind] :
         {std::tuple{edtMaxBuyers_, &entry.maxBuyers, RecordLimitKind::DealRecords},
          std::tuple{edtMaxReviews_, &entry.maxReviews, RecordLimitKind::Reviews}}) {
        QString problem;
        const std::optional<int> limit = ReadRecordLimit(*edit, kind, problem);
        if (!limit) return problem;
        *target = *limit;
    }
    entry.enabled = chkEnabled_->isChecked();
    entry.groupName = edtGroup_->text().trimmed().toStdString();
    entry_ = std::move(entry);
    return {};
}

void WatchEntryDialog::accept() {
    const QString problem = Check();
    if (!problem.isEmpty()) {
        ui::ShowInfo(this, problem);
        return;
    }
    QDialog::accept();
}

}  // namespace vekt
