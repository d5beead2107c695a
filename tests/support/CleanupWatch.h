#pragma once

#include <string>
#include <vector>

namespace vekt::test {

// Cleans up after a test program that dies without its exit handlers: a
// crash, SIGKILL from a CTest timeout, a Ctrl-C. It forks a small process of
// its own session (so a signal to the test's process group or a kill of its
// process tree passes it by) that waits on a pipe. When the test program
// ends without calling Disarm(), the pipe closes: the watcher runs
// `stopCommand`, removes `folder`, and exits. Disarm() after a clean
// teardown lets it exit without doing anything.
class CleanupWatch {
public:
    CleanupWatch(std::vector<std::string> stopCommand, std::string folder);
    ~CleanupWatch();  // leaves the watcher armed: the owner may be going down
    CleanupWatch(const CleanupWatch&) = delete;
    CleanupWatch& operator=(const CleanupWatch&) = delete;

    void Disarm();

private:
    int pipe_ = -1;  // write end; the watcher holds the read end
};

}  // namespace vekt::test
