#include "watch/AlertRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/Named.h"
#include "watch/AlertRules.h"
#include "watch/WatchTexts.h"

namespace vekt {

AlertRuleDialog::AlertRuleDialog(const std::vector<WatchEntry>& shops, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AlertRuleDialog"));
    setWindowTitle(QStringLiteral("提醒规则"));

    cbbKind_ = Named(new QComboBox(this), "cbbRuleKind");
    for (AlertKind kind : AllAlertKinds()) {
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
    edtItem_ = Named(new QLineEdit(this), "edtRuleItem");
    edtItem_->setPlaceholderText(QStringLiteral("空：所有宝贝"));
    edtGroup_ = Named(new QLineEdit(this), "edtRuleGroup");
    edtGroup_->setPlaceholderText(QStringLiteral("空：所有分组"));
    edtChannel_ = Named(new QLineEdit(this), "edtRuleChannel");
    edtChannel_->setPlaceholderText(QStringLiteral("空：所有通道"));
    edtMinChange_ = Named(new QDoubleSpinBox(this), "edtRuleMinChange");
    edtMinChange_->setRange(0, 1000000);
    edtMinChange_->setDecimals(2);
    edtMinChange_->setSuffix(QStringLiteral(" 元"));
    edtMinChange_->setToolTip(QStringLiteral("价格还须至少变动这么多元才提醒"));
    chkMinBase_ = Named(new QCheckBox(QStringLiteral("原销量至少"), this), "chkRuleMinBase");
    chkMinBase_->setToolTip(
        QStringLiteral("不勾选：原30天销量须大于0（从0到1不算大增）；勾选并填0：从0起也提醒"));
    edtMinBase_ = Named(new QDoubleSpinBox(this), "edtRuleMinBase");
    edtMinBase_->setRange(0, 1000000000);
    edtMinBase_->setDecimals(0);
    edtCooldown_ = Named(new QDoubleSpinBox(this), "edtRuleCooldown");
    edtCooldown_->setRange(0, 24 * 366);
    edtCooldown_->setDecimals(1);
    edtCooldown_->setSuffix(QStringLiteral(" 小时"));
    edtCooldown_->setToolTip(
        QStringLiteral("同一规则对同一宝贝在这段时间内只提醒一次（0：每次都提醒）"));
    auto* minBaseRow = new QHBoxLayout;
    minBaseRow->addWidget(chkMinBase_);
    minBaseRow->addWidget(edtMinBase_, 1);
    connect(chkMinBase_, &QCheckBox::toggled, this, [this] { KindChosen(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("提醒类型"), cbbKind_);
    form->addRow(QStringLiteral("阈值"), edtThreshold_);
    form->addRow(QStringLiteral("店铺"), cbbShop_);
    form->addRow(QStringLiteral("宝贝ID"), edtItem_);
    form->addRow(QStringLiteral("店铺分组"), edtGroup_);
    form->addRow(QStringLiteral("发送通道"), edtChannel_);
    form->addRow(QStringLiteral("最小变动"), edtMinChange_);
    form->addRow(QStringLiteral("销量基数"), minBaseRow);
    form->addRow(QStringLiteral("冷却时间"), edtCooldown_);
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
    edtItem_->setText(QString::fromStdString(rule.itemId));
    edtGroup_->setText(QString::fromStdString(rule.groupName));
    edtChannel_->setText(QString::fromStdString(rule.channel));
    edtMinChange_->setValue(rule.minChange);
    chkMinBase_->setChecked(rule.minBase.has_value());
    edtMinBase_->setValue(rule.minBase.value_or(0));
    edtCooldown_->setValue(rule.cooldownHours);
    KindChosen();
}

void AlertRuleDialog::KindChosen() {
    const auto kind = ParseAlertKind(cbbKind_->currentData().toString().toStdString());
    edtThreshold_->setEnabled(kind && KindTakesThreshold(*kind));
    if (kind) {
        static const char* const kSuffix[] = {"", " %", " 元", " 件", " 名"};
        edtThreshold_->setSuffix(
            QString::fromUtf8(kSuffix[static_cast<int>(ThresholdUnitOf(*kind))]));
        edtThreshold_->setDecimals(ThresholdUnitOf(*kind) == ThresholdUnit::Places ? 0 : 2);
    }
    edtMinChange_->setEnabled(kind && KindTakesMinChange(*kind));
    const bool jump = kind == AlertKind::SalesJump;
    chkMinBase_->setEnabled(jump);
    edtMinBase_->setEnabled(jump && chkMinBase_->isChecked());
    edtItem_->setEnabled(kind != AlertKind::RunProblem);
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
    rule.itemId = edtItem_->isEnabled() ? edtItem_->text().trimmed().toStdString() : std::string();
    rule.groupName = edtGroup_->text().trimmed().toStdString();
    rule.channel = edtChannel_->text().trimmed().toStdString();
    for (QDoubleSpinBox* box : {edtMinChange_, edtMinBase_, edtCooldown_}) box->interpretText();
    rule.minChange = edtMinChange_->isEnabled() ? edtMinChange_->value() : 0;
    rule.minBase =
        edtMinBase_->isEnabled() ? std::optional<double>(edtMinBase_->value()) : std::nullopt;
    rule.cooldownHours = edtCooldown_->value();
    const std::string problem = CheckRule(rule);
    if (!problem.empty()) {
        ui::ShowInfo(this, QStringLiteral("提醒规则有误：") + QString::fromStdString(problem));
        return;
    }
    rule_ = std::move(rule);
    QDialog::accept();
}

}  // namespace vekt
