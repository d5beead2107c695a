#include "watch/AlertRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/Named.h"
#include "watch/AlertRules.h"
#include "watch/WatchTexts.h"

namespace vekt {

namespace {

constexpr AlertKind kKinds[] = {AlertKind::PriceDrop,   AlertKind::PriceRise, AlertKind::NewItem,
                                AlertKind::RemovedItem, AlertKind::SoldOut,   AlertKind::SalesJump};

}  // namespace

AlertRuleDialog::AlertRuleDialog(const std::vector<WatchEntry>& shops, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AlertRuleDialog"));
    setWindowTitle(QStringLiteral("提醒规则"));

    cbbKind_ = Named(new QComboBox(this), "cbbRuleKind");
    for (AlertKind kind : kKinds) {
        const char* name = AlertKindName(kind);
        cbbKind_->addItem(AlertKindLabel(name), QString::fromLatin1(name));
    }
    edtThreshold_ = Named(new QDoubleSpinBox(this), "edtRuleThreshold");
    edtThreshold_->setRange(0, 100000);
    edtThreshold_->setDecimals(2);
    edtThreshold_->setSuffix(QStringLiteral(" %"));
    edtThreshold_->setToolTip(QStringLiteral("变化达到这个百分比才提醒（0：有变化就提醒）"));
    cbbShop_ = Named(new QComboBox(this), "cbbRuleShop");
    cbbShop_->addItem(QStringLiteral("所有店铺"), QVariant());
    for (const WatchEntry& shop : shops)
        cbbShop_->addItem(QStringLiteral("%1（%2）").arg(EntryName(shop)).arg(shop.id),
                          QVariant::fromValue<qint64>(shop.id));
    chkEnabled_ = Named(new QCheckBox(QStringLiteral("启用"), this), "chkRuleEnabled");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("提醒类型"), cbbKind_);
    form->addRow(QStringLiteral("阈值"), edtThreshold_);
    form->addRow(QStringLiteral("店铺"), cbbShop_);
    form->addRow(QString(), chkEnabled_);
    auto* buttons = new QDialogButtonBox(this);
    Named(buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), "btnOk");
    Named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), "btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &AlertRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlertRuleDialog::reject);
    connect(cbbKind_, &QComboBox::currentIndexChanged, this, [this] { KindChosen(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    AlertRuleRow fresh;
    fresh.kind = AlertKindName(AlertKind::PriceDrop);
    fresh.threshold = 5;
    SetRule(fresh);
}

void AlertRuleDialog::SetRule(const AlertRuleRow& rule) {
    rule_ = rule;
    cbbKind_->setCurrentIndex(std::max(0, cbbKind_->findData(QString::fromStdString(rule.kind))));
    edtThreshold_->setValue(rule.threshold);
    const int shop =
        rule.watchId ? cbbShop_->findData(QVariant::fromValue<qint64>(*rule.watchId)) : 0;
    // A rule of a shop no longer listed keeps its shop unless another is chosen.
    if (shop < 0 && rule.watchId) {
        cbbShop_->addItem(QStringLiteral("编号 %1").arg(*rule.watchId),
                          QVariant::fromValue<qint64>(*rule.watchId));
        cbbShop_->setCurrentIndex(cbbShop_->count() - 1);
    } else {
        cbbShop_->setCurrentIndex(std::max(0, shop));
    }
    chkEnabled_->setChecked(rule.enabled);
    KindChosen();
}

void AlertRuleDialog::KindChosen() {
    const auto kind = ParseAlertKind(cbbKind_->currentData().toString().toStdString());
    edtThreshold_->setEnabled(kind && KindTakesThreshold(*kind));
}

void AlertRuleDialog::accept() {
    AlertRuleRow rule = rule_;
    rule.kind = cbbKind_->currentData().toString().toStdString();
    edtThreshold_->interpretText();
    rule.threshold = edtThreshold_->isEnabled() ? edtThreshold_->value() : 0;
    const QVariant shop = cbbShop_->currentData();
    rule.watchId =
        shop.isValid() ? std::optional<std::int64_t>(shop.value<qint64>()) : std::nullopt;
    rule.enabled = chkEnabled_->isChecked();
    const std::string problem = CheckRule(rule);
    if (!problem.empty()) {
        ui::ShowInfo(this, QStringLiteral("提醒规则有误：") + QString::fromStdString(problem));
        return;
    }
    rule_ = std::move(rule);
    QDialog::accept();
}

}  // namespace vekt
