#include "app/SnapshotState.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "harvest/RunTally.h"

namespace vekt {

namespace {

// The complete icon with the warning sign over its lower right quarter: read
// to the end, but with items not read.
QIcon GapIcon(const QIcon& complete, const QIcon& warning) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap = complete.pixmap(size, size);
        const int badge = size * 5 / 8;
        QPainter painter(&pixmap);
        painter.drawPixmap(size - badge, size - badge, warning.pixmap(badge, badge));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

SnapshotStateIcons::SnapshotStateIcons(const QStyle& style)
    : plain_(style.standardIcon(QStyle::SP_DirHomeIcon)),
      complete_(style.standardIcon(QStyle::SP_DialogApplyButton)),
      gap_(GapIcon(complete_, style.standardIcon(QStyle::SP_MessageBoxWarning))),
      stopped_(style.standardIcon(QStyle::SP_MediaStop)),
      incomplete_(style.standardIcon(QStyle::SP_MessageBoxWarning)),
      blocked_(style.standardIcon(QStyle::SP_MessageBoxCritical)),
      running_(style.standardIcon(QStyle::SP_BrowserReload)) {}

const QIcon& SnapshotStateIcons::For(const std::optional<RunRecord>& run) const {
    if (!run) return plain_;
    switch (run->status) {
        case RunStatus::Complete:
            return run->counts.NotRead() > 0 ? gap_ : complete_;
        case RunStatus::Stopped:
            return stopped_;
        case RunStatus::Incomplete:
            return incomplete_;
        case RunStatus::Blocked:
            return blocked_;
        case RunStatus::Running:
            return running_;
    }
    return plain_;
}

QString SnapshotToolTip(const TShop& shop, const std::optional<RunRecord>& run) {
    QString text = QStringLiteral("采集时间: ") +
                   QString::fromStdString(FormatDbDateTime(shop.AddTime)).left(19);
    if (!run) return text + QStringLiteral("\n(没有采集记录)");
    const RunCounts& c = run->counts;
    text += QStringLiteral("\n状态: ") + QString::fromStdString(RunStateText(run->status, c));
    text += QStringLiteral("\n列表宝贝: %1  已读取: %2  失败: %3  被拦截: %4  未读取: %5")
                .arg(c.listed)
                .arg(c.read)
                .arg(c.failed)
                .arg(c.blocked)
                .arg(c.stopped);
    if (!run->note.empty()) text += QStringLiteral("\n说明: ") + QString::fromStdString(run->note);
    // Thinned by the retention setting: the items stay, their details are gone.
    if (!run->detailsRemovedAt.empty()) text += QStringLiteral("\n成交记录和评价已按保留设置清理");
    return text;
}

}  // namespace vekt
