#include "store/DatabaseLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

std::string DatabaseOpenFailureMessage(const std::string& path, const std::string& error) {
    // A server is not a file that may be missing: say that it cannot be
    // reached, and never show its password.
    if (IsServerAddress(path))
        return "无法连接数据库服务器： \"" + MaskedAddress(path) + "\" " + MaskSecrets(error, path);
    return "找不到数据文件： \"" + path + "\" " + error;
}

}  // namespace vekt
