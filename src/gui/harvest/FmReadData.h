#pragma once

#include <QDialog>
#include <optional>
#include <utility>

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
    TFmReadData(Database& db, QWidget* parent = nullptr,
                const HostSettings& hosts = ProcessHostSettings());
    ~TFmReadData() override;

    HarvestRun& Run() const { return *run_; }

    // Where the last address, thread count and limits of a run started here
    // are kept between runs of the program (an ini file; empty keeps them
    // for this run only). The values kept there are shown at once.
    void SetSettingsFile(const QString& file);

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
    // Both limits as the watch list takes them; none (and a message naming
    // the field) when either is not one.
    std::optional<std::pair<int, int>> ReadLimits();
    void RememberInput();
    void LoadRememberedInput();

    Database& db_;
    HarvestRun* run_;
    bool closing_ = false;
    QString settingsFile_;
    QString lastAddress_;  // the address of the last run started here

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
