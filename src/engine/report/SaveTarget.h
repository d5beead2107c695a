#pragma once

#include <QString>
#include <string>

namespace vekt {

// Why an export cannot be saved under `target`, told in Chinese before
// anything is written: no name given, the folder is missing, a folder has
// that name, the file or its folder cannot be written (read-only), or
// another program has the file open (an office program's lock file lies
// beside it). Empty when nothing in the way can be seen beforehand.
std::string SaveBlocker(const QString& target);

// What went wrong while writing `target`, from the system's error number
// (no permission, a read-only disk, a full disk, ...), in Chinese.
std::string SaveFailure(const QString& target, int error);

}  // namespace vekt
