#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "store/Database.h"
#include "store/DatabaseLookup.h"

using namespace vekt;

namespace {

void Touch(const std::string& path) {
    std::ofstream(path) << "";
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class UserDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exeFolder = dir.path().toStdString() + "/bin/";
        userFolder = dir.path().toStdString() + "/data/vekt/";
        ASSERT_EQ(::mkdir(exeFolder.c_str(), 0755), 0);
    }
    QTemporaryDir dir;
    std::string exeFolder, userFolder;
    // A folder that does not exist cannot be written, whoever runs the test
    // (root may write into any folder that exists).
    const std::string missingExeFolder = "/nonexistent-vekt-program-folder/";
};

}  // namespace

TEST_F(UserDatabaseTest, TheProgramFolderComesFirstAndKeepsItsOrder) {
    ASSERT_EQ(::mkdir((dir.path().toStdString() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(userFolder.c_str(), 0700), 0);
    Touch(userFolder + "vekt.hdb");
    Touch(exeFolder + "vektdb.hdb");
    const DatabaseChoice choice = ChooseDatabaseFile(exeFolder, userFolder);
    EXPECT_EQ(choice.path, exeFolder + "vektdb.hdb");
    EXPECT_FALSE(choice.agentEdition);
    EXPECT_FALSE(choice.createWhenMissing);
}

TEST_F(UserDatabaseTest, TheUserFolderIsTheFourthPlaceWithTheSameNames) {
    ASSERT_EQ(::mkdir((dir.path().toStdString() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(userFolder.c_str(), 0700), 0);
    Touch(userFolder + "PloviMetrix_rk.hdb");
    Touch(userFolder + "vektdb.hdb");
    const DatabaseChoice choice = ChooseDatabaseFile(exeFolder, userFolder);
    EXPECT_EQ(choice.path, userFolder + "PloviMetrix_rk.hdb");
    EXPECT_TRUE(choice.agentEdition);
    EXPECT_TRUE(choice.secondBrandEdition);
    EXPECT_FALSE(choice.createWhenMissing);
}

TEST_F(UserDatabaseTest, NothingAnywhereInAWritableProgramFolderKeepsTheProgramFolder) {
    const DatabaseChoice choice = ChooseDatabaseFile(exeFolder, userFolder);
    EXPECT_EQ(choice.path, exeFolder + "vektdb.hdb");
    EXPECT_FALSE(choice.createWhenMissing);
    CreateChosenDatabase(choice);  // not asked to create: the file stays missing
    EXPECT_FALSE(Exists(choice.path));
}

TEST_F(UserDatabaseTest, AnUnwritableProgramFolderGetsANewDatabaseInTheUserFolder) {
    const DatabaseChoice choice = ChooseDatabaseFile(missingExeFolder, userFolder);
    EXPECT_EQ(choice.path, userFolder + "vektdb.hdb");
    EXPECT_TRUE(choice.createWhenMissing);
    EXPECT_FALSE(choice.agentEdition);

    CreateChosenDatabase(choice);
    ASSERT_TRUE(Exists(choice.path));
    Database db(choice.path);  // opens: a real database with the tables
}

TEST_F(UserDatabaseTest, AnExistingUserDatabaseIsNeverOverwritten) {
    DatabaseChoice choice = ChooseDatabaseFile(missingExeFolder, userFolder);
    CreateChosenDatabase(choice);
    { Database db(choice.path); }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(choice.path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "insert into Items default values", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    choice = ChooseDatabaseFile(missingExeFolder, userFolder);
    EXPECT_FALSE(choice.createWhenMissing);  // found now, as the fourth place
    CreateChosenDatabase(choice);
    ASSERT_EQ(sqlite3_open(choice.path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "select count(*) from Items", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

TEST(UserDataFolderTest, FollowsXdgDataHomeElseTheHomeFolder) {
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData ? oldData : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(UserDataFolder(), "/tmp/xdg-data/vekt/");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored, as XDG asks
    ::setenv("HOME", "/home/li", 1);
    EXPECT_EQ(UserDataFolder(), "/home/li/.local/share/vekt/");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder(), "/home/li/.local/share/vekt/");
    if (oldData) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}
