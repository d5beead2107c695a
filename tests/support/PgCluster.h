#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vekt::test {

class CleanupWatch;

// A private PostgreSQL cluster for the tests that need a real server: its
// own folder under /tmp, a free port on 127.0.0.1, started once per test
// program on first use and stopped, its folder removed, when the program
// ends (even after a crash: see CleanupWatch). The superuser `vekt` connects
// over 127.0.0.1 without a password; every other role needs its password.
// Run as root, the server runs as `postgres` (or `nobody`), since PostgreSQL
// refuses to run as root.
//
// Failures throw std::runtime_error: GoogleTest reports the message as the
// failing test's. Without the server binaries every test that asks for the
// cluster fails with the package to install; none is skipped.
class PgCluster {
public:
    // The cluster of this test program, started on first use.
    static PgCluster& Shared();

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Creates a database with a fresh name, owned by `owner`, and returns
    // its name / its address for the role vekt.
    std::string NewDatabaseName(const std::string& owner = "vekt");
    std::string NewDatabase();

    // postgresql://user[:password]@127.0.0.1:PORT/db, each part
    // percent-encoded.
    std::string Address(const std::string& db, const std::string& user = "vekt",
                        const std::string& password = "") const;

    // A role that logs in with this password (over 127.0.0.1 only with it).
    void AddUser(const std::string& name, const std::string& password);

    void Stop();     // fast shutdown: open connections are ended
    void Start();    // the same folder and port
    void Restart();  // pg_ctl restart -m fast

    int Port() const { return port_; }
    // Runs `sql` in `db` with psql -At as vekt and returns what it printed,
    // without the last line break. Throws when psql fails.
    std::string Psql(const std::string& db, const std::string& sql);

private:
    PgCluster() = default;
    void Create();
    void Teardown();
    void InitCluster();
    void WriteSettings();
    void StartServer();
    std::vector<std::string> ServerCommand(std::vector<std::string> argv) const;
    std::string Run(const std::vector<std::string>& argv, const char* what) const;
    std::string LogTail() const;

    std::mutex mutex_;
    std::string binDir_;
    std::string folder_;      // mkdtemp folder: data/, the socket, server.log
    std::string serverUser_;  // empty: run as ourselves
    int port_ = 0;
    bool running_ = false;
    int databases_ = 0;
    std::unique_ptr<CleanupWatch> watch_;
};

}  // namespace vekt::test
