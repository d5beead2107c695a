#include "support/CleanupWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

namespace vekt::test {
namespace {

std::vector<char*> Pointers(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// Everything below runs in the forked watcher, a copy of a process that may
// have had threads: it sticks to plain system calls and exec.
void RunAndWait(char* const* argv) {
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    if (pid < 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void Watch(int readEnd, char* const* stop, char* const* remove) {
    // Its own session: Ctrl-C in the terminal and CTest's kill of the test's
    // process tree both pass it by, which is the point.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Keep only the pipe; the test's output pipes must close when it ends.
    int keep = fcntl(readEnd, F_DUPFD_CLOEXEC, 10);
    int devNull = open("/dev/null", O_RDWR);
    if (keep < 0 || devNull < 0) _exit(1);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    close_range(3, static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(keep + 1), UINT_MAX, 0);
    if (chdir("/") != 0) _exit(1);

    char byte = 0;
    ssize_t n;
    do {
        n = read(keep, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) _exit(0);  // disarmed: the owner cleaned up itself

    RunAndWait(stop);
    RunAndWait(remove);
    _exit(0);
}

}  // namespace

CleanupWatch::CleanupWatch(std::vector<std::string> stopCommand, std::string folder) {
    const std::vector<std::string> removeCommand = {"/bin/rm", "-rf", "--", folder};
    std::vector<char*> stop = Pointers(stopCommand);
    std::vector<char*> remove = Pointers(removeCommand);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("CleanupWatch: pipe2 failed");
    pid_t first = fork();
    if (first < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("CleanupWatch: fork failed");
    }
    if (first == 0) {
        // Fork again and let the middle process end, so the watcher is no
        // child of the test program.
        close(fds[1]);
        setsid();
        pid_t watcher = fork();
        if (watcher != 0) _exit(0);
        Watch(fds[0], stop.data(), remove.data());
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    pipe_ = fds[1];
}

CleanupWatch::~CleanupWatch() {
    // Closing without Disarm() sets the watcher off: the owner gave up
    // before its own cleanup finished.
    if (pipe_ >= 0) close(pipe_);
}

void CleanupWatch::Disarm() {
    if (pipe_ < 0) return;
    const char byte = 1;
    ssize_t n;
    do {
        n = write(pipe_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    close(pipe_);
    pipe_ = -1;
}

}  // namespace vekt::test
