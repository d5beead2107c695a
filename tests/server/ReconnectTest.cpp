// A server that goes away while the store uses it: a thread that must not
// wait (the window's) fails at once and is reconnected beside it; every
// statement of the process spends one reconnect budget, renewed once a
// statement is answered again; a stop flag or a cancel ends a reconnect within
// a moment. The bounds on time only tell a wait that ended from one that ran
// on to its old 60 seconds per statement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/ReconnectBudget.h"
#include "store/ServerProblem.h"
#include "store/StoreError.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The cluster is running again when a test ends, however it ends.
struct ServerBackAfterwards {
    ~ServerBackAfterwards() { PgCluster::Shared().Start(); }
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int64_t CountShops(Database& db) {
    Query q(db);
    q.Open("select count(*) from ShopList");
    return Query::ToInteger(q.FieldAt(0, 0));
}

bool CountFailsUnavailable(Database& db) {
    try {
        CountShops(db);
        return false;
    } catch (const ServerUnavailable&) {
        return true;
    }
}

TEST(Reconnect, AThreadThatMustNotWaitFailsAtOnceAndIsReconnectedBesideIt) {
    PgCluster& cluster = PgCluster::Shared();
    ServerBackAfterwards back;
    Database db(cluster.NewDatabase());
    NoReconnectWait windowThread;
    ASSERT_EQ(CountShops(db), 0);

    cluster.Stop();
    const auto start = Clock::now();
    EXPECT_TRUE(CountFailsUnavailable(db));
    EXPECT_TRUE(CountFailsUnavailable(db));
    EXPECT_LT(SecondsSince(start), 10) << "the thread waited for the server";
    // It never tried: nothing was given up.
    EXPECT_EQ(db.ServerGiveUps(), 0u);

    // A reconnect beside it ends after its own budget with libpq's reason.
    std::atomic<bool> cancel{false};
    std::optional<ServerUnavailable> failure;
    std::thread([&] {
        try {
            db.ReconnectServer(1s, cancel);
        } catch (const ServerUnavailable& e) {
            failure = e;
        }
    }).join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(ClassifyServerProblem(failure->what()), ServerProblem::Refused) << failure->what();

    // With the server back, the reconnect opens this thread's connection:
    // the next statement is answered.
    cluster.Start();
    failure.reset();
    std::thread([&] {
        try {
            db.ReconnectServer(30s, cancel);
        } catch (const ServerUnavailable& e) {
            failure = e;
        }
    }).join();
    EXPECT_FALSE(failure) << failure->what();
    EXPECT_EQ(CountShops(db), 0);
}

TEST(Reconnect, EveryStatementOfTheProcessSpendsOneBudgetRenewedOnceOneIsAnswered) {
    PgCluster& cluster = PgCluster::Shared();
    ServerBackAfterwards back;
    Database db(cluster.NewDatabase());
    constexpr auto kBudget = 5s;
    db.SetReconnectBudget(kBudget);

    // Four threads, each with its connection open, go on with ten statements
    // each once the server is gone.
    constexpr int kThreads = 4, kStatements = 10;
    std::latch connected(kThreads), serverGone(1);
    std::atomic<int> unavailable{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            CountShops(db);
            connected.count_down();
            serverGone.wait();
            for (int i = 0; i < kStatements; ++i)
                if (CountFailsUnavailable(db)) ++unavailable;
        });
    connected.wait();
    cluster.Stop();
    const auto start = Clock::now();
    serverGone.count_down();
    for (auto& t : threads) t.join();
    EXPECT_EQ(unavailable, kThreads * kStatements);
    EXPECT_EQ(db.ServerGiveUps(), static_cast<std::uint64_t>(kThreads * kStatements));
    // A budget per statement would take ten budgets (50 s) per thread.
    EXPECT_LT(SecondsSince(start), 30) << "each statement waited its own budget";

    // Back, a statement is answered at its first try: the outage is over.
    cluster.Start();
    EXPECT_EQ(CountShops(db), 0);
    // The next outage gets a whole budget again: a statement waits for a
    // server that is back after a second, rather than failing at once.
    cluster.Stop();
    std::thread restart([&] {
        std::this_thread::sleep_for(1s);
        cluster.Start();
    });
    EXPECT_EQ(CountShops(db), 0);
    restart.join();
    EXPECT_EQ(db.ServerGiveUps(), static_cast<std::uint64_t>(kThreads * kStatements));
}

TEST(Reconnect, TheBudgetIsASettingOfSeconds) {
    struct Case {
        const char* value;  // null: unset
        std::chrono::milliseconds budget;
    } cases[] = {{nullptr, 60s},  {"", 60s},     {"5", 5s},   {"0", 0s},
                 {"3600", 3600s}, {"3601", 60s}, {"-1", 60s}, {"5s", 60s}};
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("VEKT_RECONNECT_SECONDS", c.value, 1);
        else
            ::unsetenv("VEKT_RECONNECT_SECONDS");
        EXPECT_EQ(ReconnectBudgetSetting(), c.budget) << (c.value ? c.value : "unset");
    }
    ::unsetenv("VEKT_RECONNECT_SECONDS");
}

enum class StopBy { ProcessFlag, ThreadScope, CancelOfReconnect };

struct StopCase {
    const char* name;
    StopBy by;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class ReconnectStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ReconnectStop, EndsTheWaitWithinAMoment) {
    PgCluster& cluster = PgCluster::Shared();
    ServerBackAfterwards back;
    Database db(cluster.NewDatabase());
    db.SetReconnectBudget(60s);
    const StopBy by = GetParam().by;
    auto processFlag = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> threadFlag{false};
    if (by == StopBy::ProcessFlag) db.SetReconnectStop(processFlag);

    // A statement that finds the server gone (or, for a cancel, the
    // reconnect beside the window) waits; the flag is raised meanwhile.
    std::latch connected(1), serverGone(1);
    bool threw = false;
    double took = 0;
    std::thread waiter([&] {
        std::optional<ReconnectStopScope> scope;
        if (by == StopBy::ThreadScope) scope.emplace(threadFlag);
        CountShops(db);
        connected.count_down();
        serverGone.wait();
        const auto start = Clock::now();
        try {
            if (by == StopBy::CancelOfReconnect)
                db.ReconnectServer(60s, threadFlag);
            else
                CountShops(db);
        } catch (const ServerUnavailable&) {
            threw = true;
        }
        took = SecondsSince(start);
    });
    connected.wait();
    cluster.Stop();
    serverGone.count_down();
    std::this_thread::sleep_for(300ms);
    (by == StopBy::ProcessFlag ? *processFlag : threadFlag) = true;
    waiter.join();
    EXPECT_TRUE(threw);
    EXPECT_LT(took, 10) << "the reconnect ran on after the stop";
    // A statement that was stopped gave up; a cancelled reconnect is no statement.
    EXPECT_EQ(db.ServerGiveUps(), by == StopBy::CancelOfReconnect ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Flags, ReconnectStop,
                         ::testing::Values(StopCase{"ProcessFlag", StopBy::ProcessFlag},
                                           StopCase{"ThreadScope", StopBy::ThreadScope},
                                           StopCase{"CancelOfReconnect",
                                                    StopBy::CancelOfReconnect}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vekt::testing
