#pragma once

#include <QDialog>

#include "net/HostSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vekt {

class Database;
class HarvestRun;

// The harvest window: an address, three limits, Start and Stop, and the run
// log. Created at its first use and kept; shown modally from the main
// window's "分析店铺". Closing it does not stop a run.
class TFmReadData : public QDialog {
    Q_OBJECT
public:
    TFmReadData(Database* db, QWidget* parent = nullptr,
                const HostSettings& hosts = ProcessHostSettings());
    ~TFmReadData() override;

    HarvestRun& Run() const { return *run_; }

    void btnStartClick();
    void btnStopClick();
    void btnMinimizeClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void SetRunning(bool running);
    void ResetInput();
    // The limit edit's text as a whole number, 300 when it is not one; the
    // edit then shows the number.
    int NormaliseLimit(QLineEdit* edit);

    Database* db_;
    HarvestRun* run_;
    bool closing_ = false;

    QComboBox* cbbInputType;
    QLineEdit* edtInput;
    QLabel* lbl1;
    QLineEdit* edtMaxBuyerCount;
    QLabel* lbl2;
    QLineEdit* edtMaxRateCount;
    QLabel* lbl3;
    QLabel* lblThrCount;
    QSpinBox* edtThrCount;
    QPushButton* btnStart;
    QPushButton* btnStop;
    QPushButton* btnMinimize;
    QPushButton* btnClose;
    QPlainTextEdit* mmoLog;
};

}  // namespace vekt
