#pragma once

#include <QDialog>
#include <QString>

#include "store/WatchStore.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace vekt {

// The small dialog that adds or edits a watched shop: its address, "每 N
// 小时" or "每天 HH:MM", threads and the two record limits. OK checks the
// input and names the first field that is wrong in a message; the dialog then
// stays open with that field focused.
class WatchEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit WatchEntryDialog(QWidget* parent = nullptr);

    // Fills the fields from `entry` (a new entry: the defaults).
    void SetEntry(const WatchEntry& entry);
    // The entry the fields describe, over the one given to SetEntry (its ID
    // and run state kept). Valid after the dialog was accepted.
    const WatchEntry& Entry() const { return entry_; }

    // Why the fields are no entry (Chinese, for the message); empty when
    // they are one, and Entry() then holds it.
    QString Check();

    void accept() override;

private:
    WatchEntry entry_;
    QLineEdit* edtAddress_ = nullptr;
    QRadioButton* rbEvery_ = nullptr;
    QLineEdit* edtHours_ = nullptr;
    QRadioButton* rbDaily_ = nullptr;
    QLineEdit* edtDaily_ = nullptr;
    QSpinBox* edtThreads_ = nullptr;
    QLineEdit* edtMaxBuyers_ = nullptr;
    QLineEdit* edtMaxReviews_ = nullptr;
    QLineEdit* edtGroup_ = nullptr;
    QCheckBox* chkEnabled_ = nullptr;
};

}  // namespace vekt
