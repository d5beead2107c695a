#include "export/SaveThroughTemp.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>

#include "report/SaveTarget.h"

namespace vekt {

void SaveThroughTemp(const QString& target, const std::function<void(const std::string&)>& write) {
    if (const std::string blocker = SaveBlocker(target); !blocker.empty()) throw SaveError(blocker);
    const QFileInfo info(target);
    QTemporaryFile temp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!temp.open()) throw SaveError(SaveFailure(target, errno ? errno : EACCES));
    temp.close();
    // The temporary file goes with `temp` unless it was renamed.
    const std::string tempPath = QFile::encodeName(temp.fileName()).toStdString();
    write(tempPath);
    if (std::rename(tempPath.c_str(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        throw SaveError(SaveFailure(target, errno));
    temp.setAutoRemove(false);
    // The temporary file was private to its owner; the saved one is an ordinary file.
    QFile::setPermissions(info.absoluteFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                              QFileDevice::WriteUser | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
}

}  // namespace vekt
