#include "report/SaveTarget.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace vekt {

namespace {

std::string Shown(const QString& path) {
    return "\"" + QDir::toNativeSeparators(path).toStdString() + "\"";
}

std::string CannotSave(const QString& target, const std::string& why) {
    return "无法保存 " + Shown(target) + "：" + why;
}

}  // namespace

std::string SaveBlocker(const QString& target) {
    if (target.trimmed().isEmpty()) return "没有给出文件名";
    const QFileInfo info(target);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return CannotSave(target, "文件夹 " + Shown(folder.filePath()) + " 不存在");
    if (!folder.isDir()) return CannotSave(target, Shown(folder.filePath()) + " 不是文件夹");
    if (info.isDir()) return CannotSave(target, "已有同名的文件夹");
    if (info.exists() && !info.isWritable()) return CannotSave(target, "文件是只读的");
    if (!folder.isWritable()) return CannotSave(target, "文件夹是只读的（没有写入权限）");
    // LibreOffice (and Excel through it) marks a document it has open with
    // ".~lock.<name>#" beside it; saving over it would be lost when the
    // other program saves its copy.
    const QString lock =
        info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
    if (info.exists() && QFileInfo::exists(lock))
        return CannotSave(target, "文件正被其他程序打开，请先在那个程序里关闭它");
    return {};
}

std::string SaveFailure(const QString& target, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return CannotSave(target, "没有写入权限（文件或文件夹是只读的）");
        case EROFS:
            return CannotSave(target, "磁盘是只读的");
        case ENOSPC:
        case EDQUOT:
            return CannotSave(target, "磁盘空间不足");
        case ENOENT:
            return CannotSave(target, "文件夹不存在");
        case ETXTBSY:
        case EBUSY:
            return CannotSave(target, "文件被其他程序占用");
        default:
            return CannotSave(target, std::string("写入失败（") + std::strerror(error) + "）");
    }
}

}  // namespace vekt
