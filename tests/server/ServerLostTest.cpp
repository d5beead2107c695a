// A harvest whose database server goes away mid-run: vekt-harvest ends
// within moments of Ctrl-C or SIGTERM even while it waits for the server,
// gives up once the run's one reconnect budget is spent, exits 1, and the run
// is incomplete (written by the run when the server is back in time, else by
// the repair on the next open). The bounds on time only tell an end from the
// minutes each statement used to wait on its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>

#include "CliRun.h"
#include "common/SpinUntil.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"
#include "support/PgCluster.h"

namespace vekt::test {
namespace {

using namespace std::chrono_literals;

// The cluster is running again when a test ends, however it ends.
struct ServerBackAfterwards {
    ~ServerBackAfterwards() { PgCluster::Shared().Start(); }
};

std::string Text(Database& db, const std::string& sql) {
    Query q(db);
    q.Open(sql);
    return q.Eof() ? std::string() : Query::ToText(q.FieldAt(0, 0));
}

// A shop slow enough that the server can be stopped while it is read.
demo::DemoOptions SlowShop() {
    demo::DemoOptions options;
    options.items = 40;
    options.seed = 21;
    options.latencyMs = 60;
    options.maxDealRecordsPerItem = 5;
    options.maxReviewsPerItem = 5;
    return options;
}

// Waits until the run has stored `items` items (psql, not the store: the
// test's own connection must not be the one that notices the stop).
bool ItemsStored(PgCluster& cluster, const std::string& name, int items) {
    for (int i = 0; i < 1200; ++i) {
        try {
            if (std::stoi(cluster.Psql(name, "select count(*) from itemlist")) >= items)
                return true;
        } catch (const std::runtime_error&) {
            // The program has not made the tables yet.
        }
        QThread::msleep(50);
    }
    return false;
}

// Waits at most `ms` for the program; a program that does not end is killed
// (and the test fails), so that a hang never outlives the test.
Outcome FinishWithin(QProcess& process, int ms, double& seconds) {
    QElapsedTimer timer;
    timer.start();
    const bool ended = process.waitForFinished(ms);
    seconds = timer.elapsed() / 1000.0;
    EXPECT_TRUE(ended) << "vekt-harvest did not end within " << ms / 1000 << " s";
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    Outcome o;
    o.out = process.readAllStandardOutput();
    o.err = process.readAllStandardError();
    o.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return o;
}

struct LostCase {
    const char* name;
    QStringList args;  // after the shop address is added to the watch list, or with it
    bool watched;      // --watch-due --all over one watched shop
    int signal;        // 0: none; the budget of VEKT_RECONNECT_SECONDS runs out
    const char* budgetSeconds;
    int endWithinMs;
};

void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerLostCli : public ::testing::TestWithParam<LostCase> {};

TEST_P(ServerLostCli, EndsPromptlyWithExitOneAndTheRunIncomplete) {
    const LostCase& c = GetParam();
    PgCluster& cluster = PgCluster::Shared();
    ServerBackAfterwards back;
    demo::DemoMarket market(SlowShop());
    market.Start();
    const QString shop = QString::fromStdString(market.ShopAddress());
    const std::string name = cluster.NewDatabaseName();
    const std::string address = cluster.Address(name);
    QProcessEnvironment env = MarketEnvironment(market);
    env.insert(QStringLiteral("VEKT_DATABASE_URL"), QString::fromStdString(address));
    env.insert(QStringLiteral("VEKT_RECONNECT_SECONDS"), QString::fromLatin1(c.budgetSeconds));

    QStringList args = c.args;
    if (c.watched) {
        ASSERT_EQ(RunProgram(kHarvestProgram, {"--watch-add", shop, "--threads", "2"}, env).code,
                  0);
    } else {
        args << shop;
    }
    auto harvest = StartProgram(kHarvestProgram, args, env);
    ASSERT_TRUE(ItemsStored(cluster, name, 2)) << "the run stored no item";
    cluster.Stop();
    // Its statements find the server gone and wait for it.
    QThread::msleep(1500);
    if (c.signal) ::kill(static_cast<pid_t>(harvest->processId()), c.signal);
    double seconds = 0;
    const Outcome o = FinishWithin(*harvest, c.endWithinMs, seconds);
    EXPECT_EQ(o.code, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("lost the database server")) << o.err.toStdString();
    std::printf("%s: ended %.1f s after %s\n", c.name, seconds,
                c.signal ? "the signal" : "the server's stop and 1.5 s");

    // The repair on the next open marks the run incomplete: the server was
    // gone when the run ended.
    cluster.Start();
    Database db(address);
    EXPECT_EQ(Text(db, "select count(*) from RunInfo"), "1");
    EXPECT_EQ(Text(db, "select Status from RunInfo"), "incomplete");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ServerLostCli,
    ::testing::Values(
        // Two of these workers kept reconnecting for minutes and ignored SIGTERM.
        LostCase{"WatchDueAllSigterm", {"--watch-due", "--all"}, true, SIGTERM, "60", 10000},
        LostCase{"HarvestCtrlC", {"--threads", "2"}, false, SIGINT, "60", 10000},
        // No signal: the run's one budget of 3 s, not 3 s per statement.
        LostCase{"WatchDueAllBudgetSpent", {"--watch-due", "--all"}, true, 0, "3", 60000}),
    [](const auto& info) { return std::string(info.param.name); });

// A check that runs psql at most every 200 ms, for SpinUntil's 5 ms polls.
template <typename Pred>
auto EveryFifthOfASecond(Pred check) {
    return [check, last = std::chrono::steady_clock::time_point(), held = false]() mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= 200ms) {
            last = now;
            held = check();
        }
        return held;
    };
}

// In-process: the run itself writes `incomplete` (with the reason in Note)
// when the server is back by the time the run ends.
TEST(ServerLostRun, EndsIncompleteWhenTheServerIsBackToWriteIt) {
    PgCluster& cluster = PgCluster::Shared();
    ServerBackAfterwards back;
    demo::DemoMarket market(SlowShop());
    market.Start();
    const std::string name = cluster.NewDatabaseName();
    Database db(cluster.Address(name));
    db.SetReconnectBudget(1s);
    HarvestRun run(db, market.Hosts());
    RunPauses pauses = RunPauses::None();
    run.SetPauses(pauses);
    ASSERT_TRUE(run.Start(QString::fromStdString(market.ShopAddress()), 2, 5, 5));
    ASSERT_TRUE(testing::SpinUntil(
        EveryFifthOfASecond(
            [&] { return std::stoi(cluster.Psql(name, "select count(*) from itemlist")) >= 2; }),
        60000));
    cluster.Stop();
    ASSERT_TRUE(testing::SpinUntil([&] { return db.ServerGiveUps() > 0; }, 60000));
    cluster.Start();
    ASSERT_TRUE(
        testing::SpinUntil([&] { return !run.Running() && run.ActiveWorkers() == 0; }, 60000));
    EXPECT_EQ(run.EndStatus(), RunStatus::Incomplete);
    EXPECT_EQ(cluster.Psql(name, "select status from runinfo"), "incomplete");
    EXPECT_NE(cluster.Psql(name, "select note from runinfo").find("数据库服务器"),
              std::string::npos);
    // Stopped early: not every listed item was read.
    EXPECT_LT(std::stoi(cluster.Psql(name, "select count(*) from itemlist")), 40);
}

}  // namespace
}  // namespace vekt::test
