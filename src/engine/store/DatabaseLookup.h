#pragma once

#include <string>

namespace vekt {

// Which database file the program uses, and the edition flags that follow
// from its name. Looked up in the program's folder, in this order:
// "vekt.hdb" (agent edition), "PloviMetrix_rk.hdb" (agent and second-brand
// edition), else "vektdb.hdb" whether it exists or not (neither flag).
struct DatabaseChoice {
    std::string path;
    bool agentEdition = false;
    bool secondBrandEdition = false;
};

// `exeFolder` ends with the path delimiter.
DatabaseChoice ChooseDatabaseFile(const std::string& exeFolder);

// "找不到数据文件：" + blank + path in double quotes + blank + the store's error text.
std::string DatabaseOpenFailureMessage(const std::string& path, const std::string& error);

}  // namespace vekt
