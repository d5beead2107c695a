// The peak memory of a real harvest whose deal-record and review answers
// are each about 8 MB that is no page: vekt-demo-market --hostile-details
// serves them for every item, and vekt-harvest reads the shop with 30
// downloaders, as a user runs both. Printed for each shape beside the same
// shop's own answers: the wall time, the peak resident memory of
// vekt-harvest (its own high-water mark, from wait4), its exit code and its
// result line.
//
//   bench_detail_memory [items] [threads] [shape ...]   (300 30 none open-rows empty-rows)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kBinaryDir = VEKT_BINARY_DIR;

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output, or -1
};

// Starts `argv` with `env` added to this process's environment; its standard
// output goes to a pipe (`piped`) or to the file `outFile`.
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool piped,
            const std::string& outFile = {}) {
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (piped) {
        if (pipe(fds) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Child child;
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        close(fds[1]);
        child.out = fds[0];
    }
    return child;
}

// One line of a child's output (without its end), or false at its end.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return !line.empty();
}

struct Market {
    Child child;
    std::vector<std::string> env;  // VEKT_...=... lines it printed
    std::string shop;
};

Market StartMarket(int items, const std::string& shape) {
    Market market;
    market.child = Spawn({kBinaryDir + "/src/demo/vekt-demo-market", "--port", "0", "--items",
                          std::to_string(items), "--hostile-details", shape},
                         {}, true);
    std::string line;
    while (market.child.pid > 0 && ReadLine(market.child.out, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        const std::string setting = line.substr(7);
        market.env.push_back(setting);
        if (setting.rfind("VEKT_DEMO_SHOP=", 0) == 0) {
            market.shop = setting.substr(15);
            break;
        }
    }
    return market;
}

void StopMarket(Market& market) {
    if (market.child.pid <= 0) return;
    kill(market.child.pid, SIGTERM);
    waitpid(market.child.pid, nullptr, 0);
    close(market.child.out);
}

// The last line of a file that holds `mark`.
std::string LastLineWith(const std::string& path, const std::string& mark) {
    std::ifstream file(path);
    std::string line, found;
    while (std::getline(file, line))
        if (line.find(mark) != std::string::npos) found = line;
    return found;
}

void RunShape(int items, int threads, const std::string& shape) {
    Market market = StartMarket(items, shape);
    if (market.shop.empty()) {
        std::printf("  %-11s the demo marketplace did not start\n", shape.c_str());
        StopMarket(market);
        return;
    }
    const std::string stem = "/tmp/vekt-bench-detail-memory-" + std::to_string(getpid());
    const std::string db = stem + ".hdb", log = stem + ".log";
    const std::string harvest = kBinaryDir + "/src/cli/vekt-harvest";
    Child init = Spawn({harvest, "--init-db", db}, {}, false, "/dev/null");
    waitpid(init.pid, nullptr, 0);

    const auto start = std::chrono::steady_clock::now();
    Child run = Spawn({harvest, "--db", db, "--threads", std::to_string(threads), market.shop},
                      market.env, false, log);
    int status = 0;
    rusage usage{};
    wait4(run.pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    StopMarket(market);

    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    const double peakMb = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KB on Linux
    std::string result = LastLineWith(log, "采集结果:");
    if (const auto at = result.find("共列出"); at != std::string::npos) result = result.substr(at);
    std::printf("  %-11s %7.1f s  peak %5.0f MB  exit %d  %s\n    %s\n", shape.c_str(), seconds,
                peakMb, exitCode, peakMb < 300 ? "under 300 MB" : "OVER 300 MB", result.c_str());
    std::fflush(stdout);
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((db + suffix).c_str());
    unlink(log.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 300;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 30;
    std::vector<std::string> shapes;
    for (int i = 3; i < argc; ++i) shapes.emplace_back(argv[i]);
    if (shapes.empty()) shapes = {"none", "open-rows", "empty-rows"};
    std::printf(
        "bench_detail_memory: vekt-harvest of a %d-item demo shop at %d threads, every "
        "deal-record and review answer in the shape named\n",
        items, threads);
    for (const std::string& shape : shapes) RunShape(items, threads, shape);
    return 0;
}
