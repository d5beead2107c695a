#pragma once

#include <QString>

namespace vekt {

// True for a folder a save dialog can safely start in: it exists, is
// writable, and lies on a real file system, not on /proc, /sys, /dev and
// the like, whose endless or blocking entries freeze the dialog.
bool IsNormalWritableFolder(const QString& folder);

// Where a save dialog starts: `suggested` (a name, or a path) placed in its
// own folder when it has one, else in `lastFolder`; and in `home` whenever
// that folder is not a normal writable one.
QString SaveDialogStart(const QString& suggested, const QString& lastFolder, const QString& home);

}  // namespace vekt
