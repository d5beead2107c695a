#pragma once

#include <string>

namespace vekt {

// Who writes a running RunInfo row: "host boot-id pid start-ticks". The start
// ticks (the process's start time since boot) tell a live process from a later
// one that was given the same pid; the boot id tells a run from before a reboot.
std::string ThisProcessOwner();
// The same text for another process on this machine.
std::string OwnerOf(long pid);

enum class OwnerState {
    ThisProcess,  // the row belongs to the process asking: never touched
    Alive,        // another process on this machine still runs it
    Gone,         // the process has ended (killed, crashed, closed, rebooted)
    Unknown,      // another machine, or a text we cannot read: left alone
};

// Looks the owner up on this machine.
OwnerState CheckOwner(const std::string& owner);

}  // namespace vekt
