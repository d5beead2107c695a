#include "support/PgCluster.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/CleanupWatch.h"
#include "support/Command.h"

namespace vekt::test {
namespace {

constexpr const char* kMissingBinaries =
    "PostgreSQL server binaries not found: install the Debian package postgresql "
    "(scripts/install-deps.sh does)";

// "15" -> {15}, "9.6" -> {9, 6}: versions compare number by number.
std::vector<int> VersionOf(const std::string& name) {
    std::vector<int> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        std::string part = name.substr(start, dot == std::string::npos ? dot : dot - start);
        try {
            parts.push_back(std::stoi(part));
        } catch (const std::exception&) {
            return {};
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// /usr/lib/postgresql/<highest version>/bin, where Debian puts initdb and
// pg_ctl (they are not on PATH).
std::string FindBinDir() {
    glob_t found{};
    std::string best;
    std::vector<int> bestVersion;
    if (glob("/usr/lib/postgresql/*/bin", GLOB_ONLYDIR, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::filesystem::path bin = found.gl_pathv[i];
            if (access((bin / "initdb").c_str(), X_OK) != 0 ||
                access((bin / "pg_ctl").c_str(), X_OK) != 0 ||
                access((bin / "psql").c_str(), X_OK) != 0)
                continue;
            std::vector<int> version = VersionOf(bin.parent_path().filename());
            if (!version.empty() && (best.empty() || version > bestVersion)) {
                best = bin;
                bestVersion = version;
            }
        }
    }
    globfree(&found);
    if (best.empty()) throw std::runtime_error(kMissingBinaries);
    return best;
}

// A port free on 127.0.0.1 at this moment. Another program may take it
// before the server binds it: StartServer tries again with a new one.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("PostgreSQL test cluster: no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    if (port == 0) throw std::runtime_error("PostgreSQL test cluster: no free port on 127.0.0.1");
    return port;
}

// PostgreSQL will not run as root: then the server runs as postgres (the
// Debian package makes that user) or, failing that, nobody.
std::string ServerUser() {
    if (geteuid() != 0) return {};
    return getpwnam("postgres") ? "postgres" : "nobody";
}

std::string Runuser() {
    for (const char* path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"})
        if (access(path, X_OK) == 0) return path;
    throw std::runtime_error(
        "PostgreSQL test cluster: runuser not found (Debian package util-linux)");
}

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// standard_conforming_strings is on: only the quote needs doubling.
std::string QuoteLiteral(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::mutex sharedMutex;
PgCluster* shared = nullptr;
std::string sharedFailure;
pid_t sharedOwner = 0;

// At exit of the test program, not of a forked child that calls exit().
void StopShared() {
    if (getpid() != sharedOwner) return;
    delete shared;
    shared = nullptr;
}

}  // namespace

PgCluster& PgCluster::Shared() {
    std::lock_guard lock(sharedMutex);
    if (shared) return *shared;
    // A cluster that could not start is not tried again for every test:
    // each one fails with the same message.
    if (!sharedFailure.empty()) throw std::runtime_error(sharedFailure);
    std::unique_ptr<PgCluster> cluster(new PgCluster);
    try {
        cluster->Create();
    } catch (const std::exception& error) {
        sharedFailure = error.what();
        throw;
    }
    shared = cluster.release();
    sharedOwner = getpid();
    std::atexit(StopShared);
    return *shared;
}

PgCluster::~PgCluster() {
    Teardown();
}

void PgCluster::Create() {
    const auto begin = std::chrono::steady_clock::now();
    binDir_ = FindBinDir();
    serverUser_ = ServerUser();

    // /tmp, not TMPDIR: the server user must reach the folder.
    char folder[] = "/tmp/vekt-pg-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("PostgreSQL test cluster: mkdtemp failed");
    folder_ = folder;
    // The watcher first, so that a crash from here on leaves nothing behind.
    watch_ = std::make_unique<CleanupWatch>(
        ServerCommand({binDir_ + "/pg_ctl", "stop", "-D", folder_ + "/data", "-m", "immediate",
                       "-w", "-t", "30"}),
        folder_);
    if (!serverUser_.empty()) {
        passwd* user = getpwnam(serverUser_.c_str());
        if (!user || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("PostgreSQL test cluster: cannot give " + folder_ + " to " +
                                     serverUser_);
    }

    InitCluster();
    WriteSettings();
    StartServer();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::fprintf(stderr, "PostgreSQL test cluster in %s on 127.0.0.1:%d%s%s, ready in %.1f s\n",
                 folder_.c_str(), port_, serverUser_.empty() ? "" : ", server user ",
                 serverUser_.c_str(), took.count());
}

void PgCluster::InitCluster() {
    // -N: a throwaway cluster needs no sync to disk.
    Run(ServerCommand({binDir_ + "/initdb", "-D", folder_ + "/data", "-U", "vekt",
                       "--encoding=UTF8", "--locale=C", "-A", "trust", "-N", "--no-instructions"}),
        "initdb");
}

void PgCluster::WriteSettings() {
    // Appended lines win over initdb's. The socket stays in our folder, so
    // the cluster never meets the machine's own server in /var/run.
    std::ofstream settings(folder_ + "/data/postgresql.conf", std::ios::app);
    settings << "\n# The test fixture's private server: nothing here needs to survive a crash.\n"
             << "listen_addresses = '127.0.0.1'\n"
             << "unix_socket_directories = '" << folder_ << "'\n"
             << "max_connections = 300\n"  // four workers of thirty threads, and spare
             << "fsync = off\n"
             << "synchronous_commit = off\n"
             << "full_page_writes = off\n";
    // The test superuser vekt needs no password; every other role gives its
    // own, so the wrong-password and masking cases meet a real refusal.
    std::ofstream hba(folder_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all vekt trust\n"
        << "host  all vekt 127.0.0.1/32 trust\n"
        << "local all all scram-sha-256\n"
        << "host  all all 127.0.0.1/32 scram-sha-256\n";
    if (!settings || !hba)
        throw std::runtime_error("PostgreSQL test cluster: cannot write settings");
}

void PgCluster::StartServer() {
    // A port free when picked may be taken before the server binds it.
    for (int attempt = 1;; ++attempt) {
        if (port_ == 0) {
            port_ = FreePort();
            std::ofstream(folder_ + "/data/postgresql.conf", std::ios::app)
                << "port = " << port_ << "\n";
        }
        try {
            Run(ServerCommand({binDir_ + "/pg_ctl", "start", "-D", folder_ + "/data", "-l",
                               folder_ + "/server.log", "-w", "-t", "60"}),
                "start");
            running_ = true;
            return;
        } catch (const std::exception&) {
            if (attempt == 3 || LogTail().find("could not bind") == std::string::npos) throw;
            port_ = 0;
        }
    }
}

void PgCluster::Teardown() {
    try {
        if (running_) {
            try {
                Run(ServerCommand({binDir_ + "/pg_ctl", "stop", "-D", folder_ + "/data", "-m",
                                   "fast", "-w", "-t", "60"}),
                    "stop");
            } catch (const std::exception&) {
                Run(ServerCommand({binDir_ + "/pg_ctl", "stop", "-D", folder_ + "/data", "-m",
                                   "immediate", "-w", "-t", "30"}),
                    "stop");
            }
            running_ = false;
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        if (watch_) watch_->Disarm();
    } catch (const std::exception& error) {
        // The watcher, left armed, tries once more when the program ends.
        std::fprintf(stderr, "PostgreSQL test cluster: cleanup failed: %s\n", error.what());
    }
}

std::string PgCluster::NewDatabaseName(const std::string& owner) {
    int number;
    {
        std::lock_guard lock(mutex_);
        number = ++databases_;
    }
    const std::string name = "vekt_test_" + std::to_string(number);
    Psql("postgres", "CREATE DATABASE " + name + " OWNER " + QuoteIdentifier(owner));
    return name;
}

std::string PgCluster::NewDatabase() {
    return Address(NewDatabaseName());
}

std::string PgCluster::Address(const std::string& db, const std::string& user,
                               const std::string& password) const {
    std::string address = "postgresql://" + PercentEncode(user);
    if (!password.empty()) address += ":" + PercentEncode(password);
    return address + "@127.0.0.1:" + std::to_string(port_) + "/" + PercentEncode(db);
}

void PgCluster::AddUser(const std::string& name, const std::string& password) {
    Psql("postgres",
         "CREATE ROLE " + QuoteIdentifier(name) + " LOGIN PASSWORD " + QuoteLiteral(password));
}

void PgCluster::Stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    Run(ServerCommand(
            {binDir_ + "/pg_ctl", "stop", "-D", folder_ + "/data", "-m", "fast", "-w", "-t", "60"}),
        "stop");
    running_ = false;
}

void PgCluster::Start() {
    std::lock_guard lock(mutex_);
    if (!running_) StartServer();
}

void PgCluster::Restart() {
    std::lock_guard lock(mutex_);
    if (!running_) {
        StartServer();
        return;
    }
    // -l as for start: without it the new server would write to (and hold
    // open) this command's output pipes.
    Run(ServerCommand({binDir_ + "/pg_ctl", "restart", "-D", folder_ + "/data", "-m", "fast", "-l",
                       folder_ + "/server.log", "-w", "-t", "60"}),
        "restart");
}

std::string PgCluster::Psql(const std::string& db, const std::string& sql) {
    // Given as an address, the database name cannot be read as options.
    std::string out = Run({binDir_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                           Address(db), "-c", sql},
                          "psql");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<std::string> PgCluster::ServerCommand(std::vector<std::string> argv) const {
    if (serverUser_.empty()) return argv;
    std::vector<std::string> command = {Runuser(), "-u", serverUser_, "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::string PgCluster::Run(const std::vector<std::string>& argv, const char* what) const {
    CommandResult result = RunCommand(argv);
    if (result.exitCode != 0) {
        std::string message = std::string("PostgreSQL test cluster: ") + what + " failed (" +
                              CommandText(argv) + "):\n" + result.err + result.out;
        if (std::string(what) != "psql") message += LogTail();
        throw std::runtime_error(message);
    }
    return result.out;
}

// The last lines of the server's log, for a message about a failed start.
std::string PgCluster::LogTail() const {
    std::ifstream log(folder_ + "/server.log");
    std::deque<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
        if (lines.size() > 15) lines.pop_front();
    }
    std::string tail = lines.empty() ? "" : "server.log ends:\n";
    for (const std::string& line : lines) tail += line + "\n";
    return tail;
}

}  // namespace vekt::test
