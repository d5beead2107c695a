#include "store/DatabaseLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderWritable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

// The three names in their order of precedence, with the edition flags each one sets.
bool ChooseIn(const std::string& folder, DatabaseChoice& choice) {
    struct Name {
        const char* file;
        bool agent;
        bool secondBrand;
    };
    static constexpr std::array<Name, 3> kNames{{{"vekt.hdb", true, false},
                                                 {"PloviMetrix_rk.hdb", true, true},
                                                 {"vektdb.hdb", false, false}}};
    for (const Name& name : kNames) {
        if (FileExists(folder + name.file)) {
            choice.path = folder + name.file;
            choice.agentEdition = name.agent;
            choice.secondBrandEdition = name.secondBrand;
            return true;
        }
    }
    return false;
}

// mkdir -p, with the folders made private to the user as XDG asks.
void MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            throw StoreError("cannot create folder " + part + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

DatabaseChoice ChooseDatabaseFile(const std::string& exeFolder, const std::string& userFolder) {
    DatabaseChoice choice;
    if (ChooseIn(exeFolder, choice)) return choice;
    if (!userFolder.empty() && ChooseIn(userFolder, choice)) return choice;
    if (!userFolder.empty() && !FolderWritable(exeFolder)) {
        choice.path = userFolder + "vektdb.hdb";
        choice.createWhenMissing = true;
        return choice;
    }
    choice.path = exeFolder + "vektdb.hdb";
    return choice;
}

std::string UserDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/vekt/";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/vekt/";
    return {};
}

void CreateChosenDatabase(const DatabaseChoice& choice) {
    if (!choice.createWhenMissing || FileExists(choice.path)) return;
    MakeFolders(choice.path.substr(0, choice.path.rfind('/') + 1));
    Database::CreateFile(choice.path);
}

DatabaseOpenProblem WhyDatabaseDidNotOpen(const std::string& path, const std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return DatabaseOpenProblem::NotFound;
    // Every SQLite file starts with these 16 bytes; an empty file is none.
    static constexpr char kHeader[] = "SQLite format 3";
    char head[sizeof kHeader] = {};
    bool isDatabase = false;
    if (S_ISREG(st.st_mode)) {
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            isDatabase = std::fread(head, 1, sizeof head, file) == sizeof head &&
                         std::memcmp(head, kHeader, sizeof head) == 0;
            std::fclose(file);
        }
    }
    if (!isDatabase) return DatabaseOpenProblem::NotADatabase;
    if (error.find("locked") != std::string::npos || error.find("busy") != std::string::npos)
        return DatabaseOpenProblem::Locked;
    // WAL keeps two files beside the database: its folder must take them.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (error.find("readonly") != std::string::npos || ::access(path.c_str(), W_OK) != 0 ||
        !FolderWritable(folder.empty() ? "." : folder))
        return DatabaseOpenProblem::ReadOnly;
    return DatabaseOpenProblem::Other;
}

std::string DatabaseOpenFailureMessage(const std::string& path, const std::string& error) {
    // A server is not a file that may be missing: say that it cannot be
    // reached, and never show its password.
    if (NamesServer(path))
        return "无法连接数据库服务器： \"" + MaskedAddress(path) + "\" " + MaskSecrets(error, path);
    const char* what = "无法打开数据文件：";
    switch (WhyDatabaseDidNotOpen(path, error)) {
        case DatabaseOpenProblem::NotFound:
            what = "找不到数据文件：";
            break;
        case DatabaseOpenProblem::NotADatabase:
            what = "数据文件不是数据库（或已损坏）：";
            break;
        case DatabaseOpenProblem::ReadOnly:
            what = "数据文件是只读的（文件或其所在的文件夹不可写入）：";
            break;
        case DatabaseOpenProblem::Locked:
            what = "数据文件被其他程序锁定：";
            break;
        case DatabaseOpenProblem::Other:
            break;
    }
    return std::string(what) + " \"" + path + "\" " + error;
}

}  // namespace vekt
