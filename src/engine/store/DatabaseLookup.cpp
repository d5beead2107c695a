#include "store/DatabaseLookup.h"

#include <sys/stat.h>

namespace vekt {

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

DatabaseChoice ChooseDatabaseFile(const std::string& exeFolder) {
    DatabaseChoice choice;
    if (FileExists(exeFolder + "vekt.hdb")) {
        choice.path = exeFolder + "vekt.hdb";
        choice.agentEdition = true;
    } else if (FileExists(exeFolder + "PloviMetrix_rk.hdb")) {
        choice.path = exeFolder + "PloviMetrix_rk.hdb";
        choice.agentEdition = true;
        choice.secondBrandEdition = true;
    } else {
        choice.path = exeFolder + "vektdb.hdb";
    }
    return choice;
}

std::string DatabaseOpenFailureMessage(const std::string& path, const std::string& error) {
    return "找不到数据文件： \"" + path + "\" " + error;
}

}  // namespace vekt
