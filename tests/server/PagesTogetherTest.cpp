// Pages of rows committed together on the server: a page the server refuses
// stores nothing and costs the pages beside it nothing, and many threads
// posting at once store every row exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/ServerConnection.h"
#include "store/SnapshotStore.h"
#include "store/StoreError.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

// Text that is not UTF-8: the server refuses the value when it is bound.
const std::string kNotUtf8 = "\xff\xfe";

std::vector<ServerStatement> OneRowPage(const char* sql, const std::string& buyer) {
    return {{sql, {Value(std::string("100")), Value(std::string("a1")), Value(buyer)}}};
}

TEST(PagesTogether, ARefusedPageStoresNothingAndTheOthersGoAgainWithoutIt) {
    const std::string name = PgCluster::Shared().NewDatabaseName();
    Database db(PgCluster::Shared().Address(name));
    ServerConnection& connection = db.Server();
    // The refused page comes first with a text of its own, so the prepare of
    // the other pages' text is skipped by the server: the retry must prepare
    // it again rather than trust a name that was never made.
    const char* first = "insert into BuyerList (sid, itemid, Buyer) values ($1, $2, $3)";
    const char* other = "insert into BuyerList (itemid, sid, Buyer) values ($2, $1, $3)";
    const auto refused = OneRowPage(first, kNotUtf8);
    const auto good1 = OneRowPage(other, "甲");
    const auto good2 = OneRowPage(other, "乙");

    const TogetherOutcome failed = connection.CommitTogether({&refused, &good1, &good2});
    EXPECT_FALSE(failed.committed);
    EXPECT_EQ(failed.failedPage, 0u);
    EXPECT_NE(failed.error.find("UTF8"), std::string::npos) << failed.error;
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select count(*) from buyerlist"), "0");

    const TogetherOutcome stored = connection.CommitTogether({&good1, &good2});
    EXPECT_TRUE(stored.committed) << stored.error;
    EXPECT_EQ(PgCluster::Shared().Psql(name,
                                       "select string_agg(buyer, ',' order by id) "
                                       "from buyerlist"),
              "甲,乙");
}

TEST(PagesTogether, ThreadsPostingAtOnceStoreEveryGoodPageOnce) {
    constexpr int kThreads = 12, kPages = 12, kRows = 20;
    const std::string name = PgCluster::Shared().NewDatabaseName();
    const std::string address = PgCluster::Shared().Address(name);
    Database db(address);
    std::atomic<int> refusals{0}, storedRows{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            SnapshotStore store(db);
            for (int p = 0; p < kPages; ++p) {
                std::vector<DealRow> rows(kRows);
                for (int r = 0; r < kRows; ++r) {
                    rows[static_cast<std::size_t>(r)].buyer =
                        "t" + std::to_string(t) + "p" + std::to_string(p) + "r" + std::to_string(r);
                    rows[static_cast<std::size_t>(r)].amount = 1;
                }
                // One page of every third thread holds a row the server
                // refuses; the others are likely waiting to be committed
                // with it.
                if (t % 3 == 0 && p == 5) rows[7].buyer = kNotUtf8;
                int stored = -1;
                try {
                    store.PostDealRecords("100", "i" + std::to_string(t), rows, stored);
                    EXPECT_EQ(stored, kRows);
                } catch (const StoreError& e) {
                    EXPECT_EQ(stored, 0);
                    EXPECT_NE(std::string(e.what()).find("UTF8"), std::string::npos) << e.what();
                    ++refusals;
                }
                storedRows += stored;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refusals.load(), kThreads / 3);
    const int expected = (kThreads * kPages - kThreads / 3) * kRows;
    EXPECT_EQ(storedRows.load(), expected);
    EXPECT_EQ(
        PgCluster::Shared().Psql(name, "select count(*), count(distinct buyer) from buyerlist"),
        std::to_string(expected) + "|" + std::to_string(expected));
    EXPECT_EQ(PgCluster::Shared().Psql(name,
                                       "select count(*) from buyerlist where buyer like 't_p5r%' "
                                       "and buyer similar to 't(0|3|6|9)p5r%'"),
              "0");
}

}  // namespace
}  // namespace vekt::testing
