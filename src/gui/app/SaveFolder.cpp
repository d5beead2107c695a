#include "app/SaveFolder.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <array>

namespace vekt {

namespace {

// Kernel and pseudo file systems (statfs f_type): no documents live there.
bool IsPseudoFileSystem(const QString& folder) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return true;
    static constexpr std::array<unsigned long, 14> kPseudo{
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x1cd1,      // devpts
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0x6165676c,  // pstore
        0xcafe4a11,  // bpf
        0x62656570,  // configfs
        0x19800202,  // mqueue
        0x42494e4d,  // binfmt_misc
        0xde5e81e4,  // efivarfs
    };
    const auto type = static_cast<unsigned long>(fs.f_type);
    for (unsigned long pseudo : kPseudo)
        if (type == pseudo) return true;
    // devtmpfs reports tmpfs's number; /dev is told apart by its path.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical == QLatin1String("/dev") || canonical.startsWith(QLatin1String("/dev/"));
}

}  // namespace

bool IsNormalWritableFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QFileInfo info(folder);
    if (!info.isDir()) return false;
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return false;
    return !IsPseudoFileSystem(folder);
}

QString SaveDialogStart(const QString& suggested, const QString& lastFolder, const QString& home) {
    const QFileInfo given(suggested);
    const bool hasFolder = suggested.contains(QLatin1Char('/'));
    const QString folder = hasFolder ? given.absolutePath() : lastFolder;
    QString start = IsNormalWritableFolder(folder) ? folder : home;
    if (given.fileName().isEmpty()) return start;
    return QDir(start).filePath(given.fileName());
}

}  // namespace vekt
