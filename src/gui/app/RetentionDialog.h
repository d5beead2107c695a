#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;
class QThread;

namespace vekt {

class Database;

// "数据保留": how many days the deal records and reviews of a snapshot are
// kept (0: for ever), stored in the database so that every desk and the
// watch scheduler use the same value. "立即清理" saves it and thins the older
// snapshots now, beside the window; the items, their figures and the sales
// per day stay. The scheduler thins by the same setting after its runs.
class RetentionDialog : public QDialog {
    Q_OBJECT
public:
    RetentionDialog(Database& db, QWidget* parent = nullptr);
    // A thinning under way is stopped between two snapshots and waited for.
    ~RetentionDialog() override;

    int KeepDays() const;
    void SetKeepDays(int days);
    // "确定": saves the setting and closes; a failure is shown and it stays open.
    void Save();
    // "立即清理": saves the setting and starts the thinning; false (and a
    // word in the status line) when there is nothing to start.
    bool CompactNow();
    bool Busy() const { return thread_ != nullptr; }
    QString StatusText() const;

signals:
    // A thinning has ended (its summary is in the status line).
    void compactFinished(bool thinnedAny);

protected:
    void reject() override;

private:
    bool StoreSetting();
    void SetBusy(bool busy);
    void StopAndWait();

    Database& db_;
    QSpinBox* spnKeepDays_;
    QLabel* lblStatus_;
    QPushButton* btnCompact_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace vekt
