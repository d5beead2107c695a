#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace vekt {

class Database;
class WatchScheduler;

// The "通道" page of the watch window: the channels of channels.conf as they
// may be shown (addresses masked), a test message to the chosen one with the
// service's own answer, and the daily digests (a time, a channel, a group).
class TChannelPage : public QWidget {
    Q_OBJECT
public:
    // `scheduler` may be null: then the test message and the digests are off.
    TChannelPage(Database& db, WatchScheduler* scheduler, QWidget* parent = nullptr);

    // Reads the channels and the daily digests again.
    void Refresh();
    // Sends the test message to the chosen channel and shows the answer.
    void SendTest();
    void AddDigest();
    void RemoveDigest();
    // A message given up by the queue, said on the page as well as in the log.
    void ShowFailure(const QString& text);

private:
    Database& db_;
    WatchScheduler* scheduler_;
    QListWidget* lstChannels_ = nullptr;
    QLabel* lblChannelsFile_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QPlainTextEdit* mmoAnswer_ = nullptr;
    QListWidget* lstDigests_ = nullptr;
    QTimeEdit* edtDigestTime_ = nullptr;
    QComboBox* cbDigestChannel_ = nullptr;
    QLineEdit* edtDigestGroup_ = nullptr;
};

}  // namespace vekt
