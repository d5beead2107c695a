#pragma once

#include <string>
#include <vector>

namespace vekt::test {

// What a finished command left: its exit code (-1 when it ended by a signal
// or had to be killed) and what it wrote on each stream.
struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with fork/exec, never through a shell: each argument
// reaches the program as it stands. argv[0] is the program's full path. The
// child starts in "/" (a user switched to by runuser may not enter the
// caller's folder), with standard input from /dev/null and no other open
// descriptor of ours: a server it starts must not hold the test's output
// pipes open. A command still running after `timeoutSeconds` is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// The argv joined with spaces, for messages.
std::string CommandText(const std::vector<std::string>& argv);

}  // namespace vekt::test
