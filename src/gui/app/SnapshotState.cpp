#include "app/SnapshotState.h"

#include <QStyle>

#include "harvest/RunTally.h"

namespace vekt {

QIcon SnapshotStateIcon(const std::optional<RunRecord>& run, const QStyle& style) {
    QStyle::StandardPixmap pixmap = QStyle::SP_DirHomeIcon;
    if (run) {
        const std::string& status = run->status;
        if (status == "complete")
            pixmap = QStyle::SP_DialogApplyButton;
        else if (status == "stopped")
            pixmap = QStyle::SP_MediaStop;
        else if (status == "incomplete")
            pixmap = QStyle::SP_MessageBoxWarning;
        else if (status == "blocked")
            pixmap = QStyle::SP_MessageBoxCritical;
        else if (status == "running")
            pixmap = QStyle::SP_BrowserReload;
    }
    return style.standardIcon(pixmap);
}

QString SnapshotToolTip(const TShop& shop, const std::optional<RunRecord>& run) {
    QString text = QStringLiteral("采集时间: ") +
                   QString::fromStdString(FormatDbDateTime(shop.AddTime)).left(19);
    if (!run) return text + QStringLiteral("\n(没有采集记录)");
    const RunCounts& c = run->counts;
    text += QStringLiteral("\n状态: ") + QString::fromStdString(EndStatusText(run->status));
    text += QStringLiteral("\n列表宝贝: %1  已读取: %2  失败: %3  被拦截: %4  未读取: %5")
                .arg(c.listed)
                .arg(c.read)
                .arg(c.failed)
                .arg(c.blocked)
                .arg(c.stopped);
    if (!run->note.empty()) text += QStringLiteral("\n说明: ") + QString::fromStdString(run->note);
    return text;
}

}  // namespace vekt
