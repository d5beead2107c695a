#pragma once

namespace vekt::cli {

// Overwrites, in the program's own argument memory, the password of every
// database server address on the command line ("--db ADDRESS", "--db=ADDRESS",
// "--init-db ADDRESS"), so that `ps` and /proc/PID/cmdline show it as '*'
// while the program runs, as curl does for -u. Called once the arguments have
// been read: what was read keeps the password.
void HidePasswordsInArguments(int argc, char** argv);

}  // namespace vekt::cli
