/*
 * Shows the configured delivery channels and the daily digests, sends test messages and adds or
 * removes digests. Refresh fills both lists, the channels from the scheduler's delivery queue and
 * the digests from the database. The buttons act on the selected row, and a successful change to
 * the digests is followed by another Refresh, so the lists show what is stored. Replies and errors
 * of these actions share one text box, where each new text replaces the last. Without a scheduler
 * the page only reports that monitoring is not running.
 */
#include "watch/ChannelPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "store/StoreError.h"
#include "watch/ChannelConfig.h"
#include "watch/DailyDigest.h"
#include "watch/DeliveryQueue.h"
#include "watch/WatchScheduler.h"

namespace vekt {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The quiet hours are held as minutes since midnight and are split into hours and minutes here:
// 1350 gives 1350 / 60 = 22 and 1350 % 60 = 30, shown as 22:30, and 480 becomes 08:00. A channel
// without quiet hours adds nothing to its row.
QString QuietText(const Channel& c) {
    if (!c.quiet) return {};
    return QStringLiteral("，免打扰 %1:%2-%3:%4")
        .arg(c.quiet->from / 60, 2, 10, QLatin1Char('0'))
        .arg(c.quiet->from % 60, 2, 10, QLatin1Char('0'))
        .arg(c.quiet->to / 60, 2, 10, QLatin1Char('0'))
        .arg(c.quiet->to % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Only builds the widgets and connects the buttons; the lists stay empty until Refresh is called.
// The scheduler may be null, so the methods test it before use. The database is held by reference
// and must outlive the page.
TChannelPage::TChannelPage(Database& db, WatchScheduler* scheduler, QWidget* parent)
    : QWidget(parent), db_(db), scheduler_(scheduler) {
    lblChannelsFile_ = new QLabel(this);
    lblChannelsFile_->setObjectName(QStringLiteral("lblChannelsFile"));
    lblChannelsFile_->setWordWrap(true);
    lstChannels_ = new QListWidget(this);
    lstChannels_->setObjectName(QStringLiteral("lstChannels"));
    btnTest_ = new QPushButton(QStringLiteral("发送测试消息"), this);
    btnTest_->setObjectName(QStringLiteral("btnChannelTest"));
    mmoAnswer_ = new QPlainTextEdit(this);
    mmoAnswer_->setObjectName(QStringLiteral("mmoChannelAnswer"));
    mmoAnswer_->setReadOnly(true);
    mmoAnswer_->setMaximumHeight(90);
    connect(btnTest_, &QPushButton::clicked, this, &TChannelPage::SendTest);

    auto* channels = new QGroupBox(QStringLiteral("通道（channels.conf）"), this);
    auto* channelColumn = new QVBoxLayout(channels);
    channelColumn->addWidget(lblChannelsFile_);
    channelColumn->addWidget(lstChannels_, 1);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(btnTest_);
    testRow->addStretch(1);
    channelColumn->addLayout(testRow);
    channelColumn->addWidget(new QLabel(QStringLiteral("服务的回复："), this));
    channelColumn->addWidget(mmoAnswer_);

    auto* digests = new QGroupBox(QStringLiteral("每日摘要"), this);
    lstDigests_ = new QListWidget(digests);
    lstDigests_->setObjectName(QStringLiteral("lstDigests"));
    edtDigestTime_ = new QTimeEdit(QTime(8, 30), digests);
    edtDigestTime_->setObjectName(QStringLiteral("edtDigestTime"));
    edtDigestTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    cbDigestChannel_ = new QComboBox(digests);
    cbDigestChannel_->setObjectName(QStringLiteral("cbDigestChannel"));
    edtDigestGroup_ = new QLineEdit(digests);
    edtDigestGroup_->setObjectName(QStringLiteral("edtDigestGroup"));
    edtDigestGroup_->setPlaceholderText(QStringLiteral("空：所有店铺"));
    auto* add = new QPushButton(QStringLiteral("添加每日摘要"), digests);
    add->setObjectName(QStringLiteral("btnDigestAdd"));
    auto* remove = new QPushButton(QStringLiteral("删除"), digests);
    remove->setObjectName(QStringLiteral("btnDigestRemove"));
    connect(add, &QPushButton::clicked, this, &TChannelPage::AddDigest);
    connect(remove, &QPushButton::clicked, this, &TChannelPage::RemoveDigest);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("时间"), edtDigestTime_);
    form->addRow(QStringLiteral("通道"), cbDigestChannel_);
    form->addRow(QStringLiteral("分组"), edtDigestGroup_);
    auto* digestButtons = new QHBoxLayout;
    digestButtons->addWidget(add);
    digestButtons->addWidget(remove);
    digestButtons->addStretch(1);
    auto* digestColumn = new QVBoxLayout(digests);
    digestColumn->addWidget(lstDigests_, 1);
    digestColumn->addLayout(form);
    digestColumn->addLayout(digestButtons);

    auto* row = new QHBoxLayout(this);
    row->addWidget(channels, 3);
    row->addWidget(digests, 2);
}

// Reloads everything from its source and does not keep the selection: the first channel is current
// again afterwards, in the list as well as in the digest's combo box.
void TChannelPage::Refresh() {
    lstChannels_->clear();
    cbDigestChannel_->clear();
    // With the combo box just cleared and the test button off, neither a test nor a new digest can
    // be started from here on.
    if (!scheduler_) {
        lblChannelsFile_->setText(QStringLiteral("监控未启动"));
        btnTest_->setEnabled(false);
        return;
    }
    // The channels come from the queue that does the sending, so the page lists what that queue
    // holds and does not read channels.conf itself.
    const ChannelsFile& file = scheduler_->Deliveries().Channels();
    QString where = QStringLiteral("配置文件：%1")
                        .arg(Q(file.path.empty() ? DefaultChannelsPath() : file.path));
    // A problem with the file takes precedence. The hint about a missing file needs both
    // conditions, so it does not appear above a list that has channels in it.
    if (!file.problem.empty())
        where += QStringLiteral("\n") + Q(scheduler_->WebhookProblem());
    else if (!file.found && file.channels.empty())
        where += QStringLiteral("（还没有这个文件）");
    lblChannelsFile_->setText(where);
    for (const Channel& c : file.channels) {
        // The row shows the address as masked by MaskAddress, and of the secret only that there is
        // one. Passing the texts to a single arg call keeps a "%1" inside a channel name from
        // being taken for a placeholder. The list given as parent appends the item and owns it.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  [%2]  %3%4%5")
                .arg(Q(c.name), QLatin1String(ChannelKindName(c.kind)), Q(MaskAddress(c.url)),
                     c.secret.empty() ? QString() : QStringLiteral("，签名"), QuietText(c)),
            lstChannels_);
        // The row text is decorated, so the bare name is kept beside it for SendTest to look up
        // the channel.
        item->setData(Qt::UserRole, Q(c.name));
        cbDigestChannel_->addItem(Q(c.name));
    }
    // Selecting the first row gives SendTest a current item whenever its button is enabled.
    if (lstChannels_->count() > 0) lstChannels_->setCurrentRow(0);
    btnTest_->setEnabled(lstChannels_->count() > 0);
    lstDigests_->clear();
    try {
        // The rows must stay in the order DailyDigests returns, because RemoveDigest deletes by
        // row number; sorting or filtering the list would remove a different entry.
        for (const DailyDigestEntry& e : DailyDigests(db_))
            lstDigests_->addItem(QStringLiteral("每天 %1 → %2%3%4")
                                     .arg(Q(e.time), Q(e.channel),
                                          e.group.empty()
                                              ? QStringLiteral("（所有店铺）")
                                              : QStringLiteral("（分组 %1）").arg(Q(e.group)),
                                          e.lastSentDay.empty()
                                              ? QString()
                                              : QStringLiteral("，上次 %1").arg(Q(e.lastSentDay))));
    } catch (const StoreError& e) {
        // A read failure becomes a row of the list, so the channels filled in above remain usable.
        lstDigests_->addItem(
            QStringLiteral("无法读取每日摘要：%1").arg(QString::fromUtf8(e.what())));
    }
}

// Sends to the selected channel and shows the outcome. The name is copied out first, so the list
// item is not needed once the send has begun, and the button stays off until the reply is there.
void TChannelPage::SendTest() {
    if (!scheduler_ || !lstChannels_->currentItem()) return;
    const std::string name =
        lstChannels_->currentItem()->data(Qt::UserRole).toString().toStdString();
    mmoAnswer_->setPlainText(QStringLiteral("正在发送……"));
    btnTest_->setEnabled(false);
    const ChannelReply reply = scheduler_->Deliveries().SendTest(name);
    btnTest_->setEnabled(true);
    QString text = reply.verdict == ReplyVerdict::Taken
                       ? QStringLiteral("通道 %1：测试消息已送达").arg(Q(name))
                       : QStringLiteral("通道 %1：未送达：%2").arg(Q(name), Q(reply.message));
    // Status 0 means there is no HTTP answer to show. Otherwise the status and body are added on
    // success and on failure alike, so the user sees what the service itself said.
    if (reply.status != 0)
        text += QStringLiteral("\nHTTP %1 %2").arg(reply.status).arg(Q(reply.body));
    mmoAnswer_->setPlainText(text);
}

// Stores a digest made from the three input fields. Without a channel there is nowhere to send it,
// so the user is pointed to channels.conf instead.
void TChannelPage::AddDigest() {
    if (cbDigestChannel_->currentText().isEmpty()) {
        mmoAnswer_->setPlainText(QStringLiteral("请先在 channels.conf 中配置通道"));
        return;
    }
    // Filled by position, so the values must keep the order of the struct's fields. The time is
    // stored as 24-hour text with leading zeros, such as "08:30". A group of nothing but blanks is
    // trimmed to empty, which the list shows as all shops.
    const DailyDigestEntry entry{
        edtDigestTime_->time().toString(QStringLiteral("HH:mm")).toStdString(),
        cbDigestChannel_->currentText().toStdString(),
        edtDigestGroup_->text().trimmed().toStdString(), ""};
    try {
        AddDailyDigest(db_, entry);
    } catch (const StoreError& e) {
        mmoAnswer_->setPlainText(
            QStringLiteral("无法保存每日摘要：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The queue is woken only after the entry has been stored, so it can already find the new
    // digest in the database.
    if (scheduler_) scheduler_->Deliveries().Wake();
    Refresh();
}

void TChannelPage::RemoveDigest() {
    if (lstDigests_->currentRow() < 0) return;
    try {
        // The row number is the index of the entry, which holds as long as the list mirrors the
        // stored order. The check above rules out -1, which would turn into a huge index in the
        // cast.
        RemoveDailyDigest(db_, static_cast<std::size_t>(lstDigests_->currentRow()));
    } catch (const StoreError& e) {
        mmoAnswer_->setPlainText(
            QStringLiteral("无法删除每日摘要：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    Refresh();
}

// Lets code outside the page report a failure in the same box as the replies, replacing what stood
// there.
void TChannelPage::ShowFailure(const QString& text) {
    mmoAnswer_->setPlainText(text);
}

}  // namespace vekt
