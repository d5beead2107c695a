#pragma once

#include <QString>
#include <memory>
#include <string>

namespace vekt {

class Database;

// What the main window shows of the database in use: the edition flags that
// the file's name sets (none on a shared server), and the note naming the
// file, or the server with its password masked.
struct DatabaseInUse {
    bool agentEdition = false;
    bool secondBrandEdition = false;
    QString note;
};

// The one database connection of the desktop program, opened by main before
// any window exists; the windows hold it by reference.
struct StartDatabase {
    std::unique_ptr<Database> db;  // null when it did not open
    DatabaseInUse inUse;
    std::string error;  // why it did not open: the data-access layer's text
};

// Opens the database of the program's folder `exeFolder` (with a trailing
// slash; the per-user `userDataFolder` is looked at next), or the shared
// server at `serverAddress` when that is set. A connection that cannot be
// opened (file missing, not a database, locked; server unreachable) is told
// here in a message box. A file or server that opens but lacks a snapshot
// table or column is not: ShowStartFailure names what is missing.
StartDatabase OpenStartDatabase(const QString& exeFolder, const QString& userDataFolder,
                                const std::string& serverAddress);

// The end of a start whose database did not open: the error box with the
// data-access layer's text. The program then ends with exit code 1.
void ShowStartFailure(const StartDatabase& start);

}  // namespace vekt
