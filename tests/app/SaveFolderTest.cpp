// Where the save dialog starts: the last folder only while it is a normal
// writable one, else the home folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/SaveFolder.h"

namespace vekt {
namespace {

TEST(SaveFolderTest, StartsInTheLastFolderOnlyWhileItIsANormalWritableOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QStringLiteral("/home/someone");
    const QString work = dir.path();
    const QString gone = work + "/removed";
    struct Case {
        const char* name;
        QString suggested;
        QString lastFolder;
        QString start;
    };
    const Case cases[] = {
        {"path in a writable folder", work + "/a.xlsx", {}, work + "/a.xlsx"},
        {"bare name, last folder", "对比结果.xlsx", work, work + "/对比结果.xlsx"},
        {"bare name, no last folder", "对比结果.xlsx", {}, home + "/对比结果.xlsx"},
        {"path into /proc", "/proc/self/a.xlsx", {}, home + "/a.xlsx"},
        {"last folder in /proc", "b.xlsx", "/proc/self", home + "/b.xlsx"},
        {"/sys", "/sys/kernel/c.xlsx", {}, home + "/c.xlsx"},
        {"/dev", "/dev/shm/d.xlsx", {}, home + "/d.xlsx"},
        {"folder gone", gone + "/e.xlsx", {}, home + "/e.xlsx"},
        {"a file, not a folder", work + "/f.txt/g.xlsx", {}, home + "/g.xlsx"},
        {"no name", {}, {}, home},
    };
    QFile file(work + "/f.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveDialogStart(c.suggested, c.lastFolder, home), c.start);
    }
}

TEST(SaveFolderTest, ReadOnlyFolderIsNotAStart) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    EXPECT_FALSE(IsNormalWritableFolder(dir.path()));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_TRUE(IsNormalWritableFolder(dir.path()));
}

}  // namespace
}  // namespace vekt
