#include "store/RunOwner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace vekt {

namespace {

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    std::string text(name);
    return text.empty() ? "localhost" : text;
}

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    in >> id;
    return id.empty() ? "-" : id;
}

// Field 22 of /proc/<pid>/stat, counted after the command name, which may
// itself hold spaces and parentheses; "-" when the process does not exist or
// the file cannot be read.
std::string StartTicks(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return "-";
    const auto close = line.rfind(')');
    if (close == std::string::npos) return "-";
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // After the name come state (3) ... starttime (22): 20 fields.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return "-";
    return field;
}

bool ProcessExists(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct Owner {
    std::string host, boot;
    long pid = 0;
    std::string ticks;
};

bool ParseOwner(const std::string& text, Owner& out) {
    std::istringstream in(text);
    std::string pid;
    if (!(in >> out.host >> out.boot >> pid >> out.ticks)) return false;
    try {
        std::size_t used = 0;
        out.pid = std::stol(pid, &used);
        return used == pid.size() && out.pid > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string OwnerOf(long pid) {
    return HostName() + " " + BootId() + " " + std::to_string(pid) + " " + StartTicks(pid);
}

std::string ThisProcessOwner() {
    return OwnerOf(static_cast<long>(::getpid()));
}

OwnerState CheckOwner(const std::string& text) {
    Owner owner;
    if (!ParseOwner(text, owner)) return OwnerState::Unknown;
    if (owner.host != HostName()) return OwnerState::Unknown;
    const std::string boot = BootId();
    if (owner.boot != "-" && boot != "-" && owner.boot != boot) return OwnerState::Gone;
    const long self = static_cast<long>(::getpid());
    const std::string ticks = StartTicks(owner.pid);
    if (owner.pid == self && (owner.ticks == "-" || owner.ticks == ticks))
        return OwnerState::ThisProcess;
    if (ticks == "-") return ProcessExists(owner.pid) ? OwnerState::Alive : OwnerState::Gone;
    // The pid lives, but a process started later holds it now.
    if (owner.ticks != "-" && owner.ticks != ticks) return OwnerState::Gone;
    return OwnerState::Alive;
}

}  // namespace vekt
