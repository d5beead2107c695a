#include "report/ExportReviewers.h"

#include <QDir>
#include <QSaveFile>
#include <stdexcept>
#include <unordered_set>

#include "store/SnapshotStore.h"
#include "text/Gbk.h"

namespace vekt {

QStringList CollectReviewerNicks(Database& db, const std::vector<ReviewedItem>& items) {
    QStringList nicks;
    std::unordered_set<QString> seen;  // case-folded forms
    SnapshotStore store(db);
    for (const ReviewedItem& item : items) {
        for (const ReviewRow& review : store.ReviewsOfItem(item.Sid, item.ItemID)) {
            const QString nick = QString::fromStdString(review.nick);
            if (nick.contains(QStringLiteral("**"))) continue;
            if (!seen.insert(nick.toCaseFolded()).second) continue;
            nicks.push_back(nick);
        }
    }
    return nicks;
}

QString WriteNickFile(const QStringList& nicks, const QString& chosenName) {
    QString fileName = chosenName + QStringLiteral(".txt");
    std::string bytes;
    for (const QString& nick : nicks) {
        bytes += Utf8ToGbk(nick.toStdString());
        bytes += "\r\n";
    }
    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                        static_cast<qint64>(bytes.size()) &&
                    file.commit();
    if (!ok)
        throw std::runtime_error(QStringLiteral("无法写入文件 %1: %2")
                                     .arg(QDir::toNativeSeparators(fileName), file.errorString())
                                     .toStdString());
    return fileName;
}

}  // namespace vekt
