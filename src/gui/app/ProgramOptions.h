#pragma once

#include "app/FmMain.h"

namespace vekt {

// The main window's options as the running program takes them from its
// surroundings: the per-user data folder, and the shared database's address
// (VEKT_DATABASE_URL) when one is set.
FmMainOptions ProgramOptions();

}  // namespace vekt
