/*
 * Edits the stored number of days that snapshot details are kept, and can apply it at once on a
 * worker thread. Both saving and thinning go through StoreSetting first, so a run follows the
 * number on screen. The worker reports progress through calls queued to the window thread, and its
 * finished signal writes the summary and emits compactFinished. A non-null thread_ means busy;
 * StopAndWait clears it, which also makes a late finished signal harmless.
 */
#include "app/RetentionDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "app/ReconnectGuard.h"
#include "store/DatabaseSetting.h"
#include "store/DateTime.h"
#include "store/DetailThinning.h"

namespace vekt {

namespace {

// One decimal, in units of 1024 * 1024 bytes: 1572864 bytes give "1.5".
QString MegabytesText(std::int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// The status line after a thinning.
QString SummaryText(const RetentionResult& result) {
    const ThinningResult& t = result.thinned;
    if (t.snapshots == 0)
        return QStringLiteral("没有早于 %1 天的快照需要清理").arg(result.keepDays);
    QString text = QStringLiteral(
                       "已清理 %1 个快照的成交记录和评价（%2 条成交记录、%3 条评价），"
                       "每日销量和宝贝数据都已保留")
                       .arg(t.snapshots)
                       .arg(t.dealRecords)
                       .arg(t.reviews);
    const SpaceResult& space = result.space;
    // The size is mentioned only when the file really shrank, so the difference is never zero or
    // negative. From 10485760 to 7340032 bytes the text says 3.0 MB.
    if ((space.way == SpaceReturn::Incremental || space.way == SpaceReturn::Partly) &&
        space.bytesBefore > space.bytesAfter)
        text += QStringLiteral("；数据库文件减小了 %1 MB")
                    .arg(MegabytesText(space.bytesBefore - space.bytesAfter));
    if (space.way == SpaceReturn::Partly)
        text += QStringLiteral("，其余空间在以后每次清理时逐步归还");
    else if (space.way == SpaceReturn::Refused)
        text += QStringLiteral(
            "；这个数据库文件建于较早版本，要把空间还给磁盘，请在没有采集时运行一次 "
            "vekt-harvest --compact");
    // Added last, because a stopped run still reports the snapshots it finished. One stopped
    // before its first snapshot has already returned above with the nothing-to-do text.
    if (t.stopped) text += QStringLiteral("（已中止，其余的下次清理）");
    return text;
}

}  // namespace

RetentionDialog::RetentionDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("FmRetention"));
    setWindowTitle(QStringLiteral("数据保留"));
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("成交记录和评价保留"), this));
    spnKeepDays_ = new QSpinBox(this);
    spnKeepDays_->setObjectName(QStringLiteral("spnKeepDays"));
    spnKeepDays_->setRange(0, kMaxKeepDetailsDays);
    spnKeepDays_->setSuffix(QStringLiteral(" 天"));
    // A spin box shows this text in place of its minimum, here 0, so the user reads "永久保留" instead
    // of "0 天".
    spnKeepDays_->setSpecialValueText(QStringLiteral("永久保留"));
    row->addWidget(spnKeepDays_);
    row->addStretch(1);
    outer->addLayout(row);
    auto* about = new QLabel(
        QStringLiteral("更早快照的成交记录和评价会被删除，以免数据库越来越大；宝贝数据、采集记录和"
                       "每日销量都会保留，对比这些快照时两次间成交取自每日销量。0 表示永久保留。"
                       "店铺监控每次运行后也会按这个设置清理。"),
        this);
    about->setWordWrap(true);
    outer->addWidget(about);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblRetentionStatus"));
    lblStatus_->setWordWrap(true);
    outer->addWidget(lblStatus_);

    auto* bar = new QHBoxLayout();
    btnCompact_ = new QPushButton(QStringLiteral("立即清理"), this);
    btnCompact_->setObjectName(QStringLiteral("btnCompactNow"));
    bar->addWidget(btnCompact_);
    bar->addStretch(1);
    btnOk_ = new QPushButton(QStringLiteral("确定"), this);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnOk_->setDefault(true);
    bar->addWidget(btnOk_);
    btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    bar->addWidget(btnCancel_);
    outer->addLayout(bar);
    resize(460, 200);

    connect(btnCompact_, &QPushButton::clicked, this, [this] { CompactNow(); });
    connect(btnOk_, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    try {
        // A failed read does not keep the dialog from opening; the reason goes to the status line.
        spnKeepDays_->setValue(SettingStore(db_).KeepDetailsDays());
    } catch (const std::exception& e) {
        lblStatus_->setText(QStringLiteral("无法读取数据保留设置：") + QString::fromUtf8(e.what()));
    }
}

RetentionDialog::~RetentionDialog() {
    StopAndWait();
}

int RetentionDialog::KeepDays() const {
    return spnKeepDays_->value();
}

void RetentionDialog::SetKeepDays(int days) {
    spnKeepDays_->setValue(days);
}

QString RetentionDialog::StatusText() const {
    return lblStatus_->text();
}

// Shows the failure itself, through the reconnect guard when the server was lost, so callers only
// have to give up on false.
bool RetentionDialog::StoreSetting() {
    try {
        SettingStore(db_).SetKeepDetailsDays(KeepDays());
        return true;
    } catch (const std::exception& e) {
        ShowStoreError(this, e);
        return false;
    }
}

void RetentionDialog::Save() {
    if (Busy()) return;
    if (StoreSetting()) accept();
}

// Cancel, Escape and closing the window all come through here, so none of them leaves a thinning
// running behind a closed dialog. The call blocks until the worker has ended.
void RetentionDialog::reject() {
    StopAndWait();
    QDialog::reject();
}

// The cancel button is left out on purpose of the list: it must stay usable, as it is the way to
// stop a run.
void RetentionDialog::SetBusy(bool busy) {
    for (QWidget* w : {static_cast<QWidget*>(spnKeepDays_), static_cast<QWidget*>(btnCompact_),
                       static_cast<QWidget*>(btnOk_)})
        w->setEnabled(!busy);
}

bool RetentionDialog::CompactNow() {
    // The setting is stored before the check for 0 days, so "永久保留" is saved even though no
    // thinning follows. ApplyRetentionSetting is given no day count, so the new value has to be in
    // the database before the worker starts.
    if (Busy() || !StoreSetting()) return false;
    if (KeepDays() == 0) {
        lblStatus_->setText(QStringLiteral("保留设置为永久保留，没有需要清理的快照"));
        return false;
    }
    lblStatus_->setText(QStringLiteral("正在清理…"));
    SetBusy(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Result and error are shared by the worker and the finished handler, so they live until both
    // have let go of them. The handler reads them only after the worker's function has returned.
    auto result = std::make_shared<std::optional<RetentionResult>>();
    auto error = std::make_shared<QString>();
    Database* db = &db_;
    auto stop = stop_;
    QPointer<RetentionDialog> self(this);
    // Off the window thread: a year of snapshots takes a while, and each
    // snapshot holds the database for a moment only.
    thread_ = QThread::create([db, stop, result, error, self] {
        try {
            *result = ApplyRetentionSetting(
                *db, NowDateTime(), stop.get(), [self](std::int64_t done, std::int64_t all) {
                    // The callback runs on the worker, where widgets must not be touched, so the
                    // text is set by a call queued to the dialog's thread. With done 3 and all 12
                    // the line reads "正在清理：3/12 个快照".
                    QMetaObject::invokeMethod(
                        self,
                        [self, done, all] {
                            if (self)
                                self->lblStatus_->setText(
                                    QStringLiteral("正在清理：%1/%2 个快照").arg(done).arg(all));
                        },
                        Qt::QueuedConnection);
                });
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
    });
    QThread* started = thread_;
    // The thread is captured to tell this run from a later one: after StopAndWait, thread_ is null
    // or belongs to a newer run, and the handler leaves both alone.
    connect(thread_, &QThread::finished, this, [this, started, result, error] {
        // A thinning stopped and waited for by the window is over already.
        if (thread_ != started) return;
        thread_->deleteLater();
        thread_ = nullptr;
        SetBusy(false);
        // After a failure the result is empty, so compactFinished still goes out, with false.
        const bool thinnedAny = *result && (*result)->thinned.snapshots > 0;
        lblStatus_->setText(error->isEmpty() ? SummaryText(**result)
                                             : QStringLiteral("清理失败：") + *error);
        emit compactFinished(thinnedAny);
    });
    thread_->start();
    return true;
}

void RetentionDialog::StopAndWait() {
    if (!thread_) return;
    stop_->store(true);
    QThread* ended = thread_;
    // Cleared before the wait, so that a finished signal already queued no longer matches. A run
    // ended here therefore writes no summary and emits no compactFinished.
    thread_ = nullptr;
    ended->wait();
    delete ended;
    SetBusy(false);
}

}  // namespace vekt
