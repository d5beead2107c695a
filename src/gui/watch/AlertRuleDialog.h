#pragma once

#include <QDialog>
#include <vector>

#include "store/WatchStore.h"

class QCheckBox;
class QLineEdit;
class QComboBox;
class QDoubleSpinBox;

namespace vekt {

// The small dialog that adds or edits an alert rule: its kind, the threshold
// in percent (for the kinds that take one), the shop it holds for or all
// shops, and whether it is on.
class AlertRuleDialog : public QDialog {
    Q_OBJECT
public:
    // `shops` are the watched shops the rule may name.
    explicit AlertRuleDialog(const std::vector<WatchEntry>& shops, QWidget* parent = nullptr);

    void SetRule(const AlertRuleRow& rule);
    // The rule the fields describe (its ID kept). Valid after accept.
    const AlertRuleRow& Rule() const { return rule_; }

    void accept() override;

private:
    void KindChosen();

    AlertRuleRow rule_;
    QComboBox* cbbKind_ = nullptr;
    QDoubleSpinBox* edtThreshold_ = nullptr;
    QComboBox* cbbShop_ = nullptr;
    QCheckBox* chkEnabled_ = nullptr;
    QLineEdit* edtItem_ = nullptr;
    QLineEdit* edtGroup_ = nullptr;
    QLineEdit* edtChannel_ = nullptr;
    QDoubleSpinBox* edtMinChange_ = nullptr;
    QCheckBox* chkMinBase_ = nullptr;
    QDoubleSpinBox* edtMinBase_ = nullptr;
    QDoubleSpinBox* edtCooldown_ = nullptr;
};

}  // namespace vekt
