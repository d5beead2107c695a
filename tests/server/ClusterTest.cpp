// The private PostgreSQL cluster itself: what the store tests of this
// program rely on when they ask it for a database.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/PgCluster.h"

namespace vekt::test {
namespace {

struct ConnFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;
using Result = std::unique_ptr<PGresult, ResultClear>;

Conn Connect(const std::string& address) {
    return Conn(PQconnectdb(address.c_str()));
}

// The first field of the first row, or the server's error.
std::string QueryValue(PGconn* conn, const char* sql) {
    Result result(PQexec(conn, sql));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return PQerrorMessage(conn);
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

// Starts the server again however the test ends, so that one failing case
// does not take the server from the rest.
struct StartAgain {
    ~StartAgain() {
        try {
            PgCluster::Shared().Start();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
};

TEST(PgCluster, GivesADatabaseThatVektReachesWithoutPassword) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    Conn conn = Connect(cluster.Address(name));
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    EXPECT_EQ(QueryValue(conn.get(), "SELECT current_database()"), name);
    EXPECT_EQ(QueryValue(conn.get(), "SHOW server_encoding"), "UTF8");
    EXPECT_EQ(cluster.Psql(name, "SELECT current_user"), "vekt");
    EXPECT_EQ(
        cluster.NewDatabase().rfind(
            "postgresql://vekt@127.0.0.1:" + std::to_string(cluster.Port()) + "/vekt_test_", 0),
        0u);

    // Run as root, the server runs as another user (PostgreSQL refuses root).
    if (geteuid() == 0) {
        struct stat data {};
        ASSERT_EQ(stat(cluster.Psql(name, "SHOW data_directory").c_str(), &data), 0);
        EXPECT_NE(data.st_uid, 0u);
    }
}

TEST(PgCluster, KeepsDataOverRestartAndStopStart) {
    PgCluster& cluster = PgCluster::Shared();
    StartAgain startAgain;
    const std::string name = cluster.NewDatabaseName();
    cluster.Psql(name,
                 "CREATE TABLE kept (id integer PRIMARY KEY, nick text);"
                 "INSERT INTO kept VALUES (1, '青柠阁13')");
    Conn before = Connect(cluster.Address(name));
    ASSERT_EQ(PQstatus(before.get()), CONNECTION_OK) << PQerrorMessage(before.get());

    const int port = cluster.Port();
    cluster.Restart();
    EXPECT_EQ(cluster.Port(), port);
    // A connection from before the restart is gone; a new one sees the rows.
    Result lost(PQexec(before.get(), "SELECT 1"));
    EXPECT_NE(PQresultStatus(lost.get()), PGRES_TUPLES_OK);
    Conn after = Connect(cluster.Address(name));
    ASSERT_EQ(PQstatus(after.get()), CONNECTION_OK) << PQerrorMessage(after.get());
    EXPECT_EQ(QueryValue(after.get(), "SELECT nick FROM kept WHERE id = 1"), "青柠阁13");

    cluster.Stop();
    EXPECT_NE(PQstatus(Connect(cluster.Address(name)).get()), CONNECTION_OK);
    cluster.Start();
    EXPECT_EQ(cluster.Port(), port);
    EXPECT_EQ(cluster.Psql(name, "SELECT nick FROM kept"), "青柠阁13");
}

TEST(PgCluster, OtherRolesNeedTheirPassword) {
    PgCluster& cluster = PgCluster::Shared();
    // Characters that an address must percent-encode and SQL must quote.
    const std::string password = "p@ss:w/rd 'x\"%";
    static int roles = 0;
    const std::string user = "analyst_" + std::to_string(++roles);
    cluster.AddUser(user, password);
    const std::string name = cluster.NewDatabaseName(user);

    struct Case {
        const char* label;
        std::string password;
        bool accepted;
    };
    const Case cases[] = {
        {"right password", password, true},
        {"wrong password", "p@ss:w/rd", false},
        {"no password", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Conn conn = Connect(cluster.Address(name, user, c.password));
        if (!c.accepted) {
            EXPECT_NE(PQstatus(conn.get()), CONNECTION_OK);
            continue;
        }
        ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
        EXPECT_EQ(QueryValue(conn.get(), "SELECT current_user"), user);
        // The owner of its database may create tables there.
        Result created(PQexec(conn.get(), "CREATE TABLE mine (id integer)"));
        EXPECT_EQ(PQresultStatus(created.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
    }
    Conn wrong = Connect(cluster.Address(name, user, "wrong"));
    EXPECT_NE(std::string(PQerrorMessage(wrong.get())).find("password authentication failed"),
              std::string::npos)
        << PQerrorMessage(wrong.get());
}

}  // namespace
}  // namespace vekt::test
