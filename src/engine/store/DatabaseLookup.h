#pragma once

#include <string>

namespace vekt {

// Which database file the program uses, and the edition flags that follow
// from its name. Looked up in the program's folder, in this order:
// "vekt.hdb" (agent edition), "PloviMetrix_rk.hdb" (agent and second-brand
// edition), else "vektdb.hdb" whether it exists or not (neither flag).
//
// An installed program cannot write beside /usr/bin, so when none of the
// three names is in the program's folder and a per-user folder is given, the
// same three names are looked up there next. When none exists there either
// and the program's folder is not writable, the choice is "vektdb.hdb" in the
// per-user folder, marked to be created.
struct DatabaseChoice {
    std::string path;
    bool agentEdition = false;
    bool secondBrandEdition = false;
    bool createWhenMissing = false;
};

// Both folders end with the path delimiter; an empty `userFolder` means the
// program's folder alone.
DatabaseChoice ChooseDatabaseFile(const std::string& exeFolder, const std::string& userFolder = {});

// The per-user data folder: $XDG_DATA_HOME/vekt/, or ~/.local/share/vekt/
// when the variable is unset or not an absolute path. Empty when neither
// can be worked out.
std::string UserDataFolder();

// Creates the chosen file (and its folder) when the choice says so and it
// does not exist yet. Throws StoreError when that fails.
void CreateChosenDatabase(const DatabaseChoice& choice);

// Why a database file did not open, from the file itself and the store's
// error text: there is no such file; the file is no SQLite database (or an
// empty one); another program holds it locked; it, or its folder (where the
// journal files go), cannot be written; or something else.
enum class DatabaseOpenProblem { NotFound, NotADatabase, Locked, ReadOnly, Other };
DatabaseOpenProblem WhyDatabaseDidNotOpen(const std::string& path, const std::string& error);

// What the user is told: the problem in Chinese ("找不到数据文件：" for a
// missing file, "数据文件不是数据库（或已损坏）：", "数据文件被其他程序锁定：",
// "数据文件是只读的（…）：", else "无法打开数据文件："), blank, the path in
// double quotes, blank, the store's error text. For a server address:
// "无法连接数据库服务器：" and the address, its password masked (also in the
// error text).
std::string DatabaseOpenFailureMessage(const std::string& path, const std::string& error);

}  // namespace vekt
