// The store on a PostgreSQL server: the same named functions give the same
// answers as on the file, the watch-list claim holds under contention, a
// restart of the server loses and doubles nothing, and the password in the
// address never reaches a message.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RunInfoStore.h"
#include "store/RunOwner.h"
#include "store/SchemaCheck.h"
#include "store/SnapshotStore.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"
#include "store/WatchStore.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

constexpr const char* kNow = "2026-12-16 09:00:00.000";
constexpr const char* kLease = "2026-12-16 10:00:00.000";

// A fresh database of each kind: an empty file, or an empty server database.
class Backends {
public:
    std::string File() {
        EXPECT_TRUE(dir_.isValid());
        const std::string path =
            QDir(dir_.path()).filePath(QString("db%1.hdb").arg(++files_)).toStdString();
        Database::CreateFile(path);
        return path;
    }
    std::string Server() { return PgCluster::Shared().NewDatabase(); }
    std::string Make(bool server) { return server ? Server() : File(); }

private:
    QTemporaryDir dir_;
    int files_ = 0;
};

TShop Shop(const std::string& sid, const std::string& seller, double addTime) {
    TShop shop;
    shop.Sid = sid;
    shop.WWName = seller;
    shop.ShopURL = "http://shop" + sid + ".taobao.com/";
    shop.AddTime = addTime;
    return shop;
}

TItem Item(const std::string& sid, const std::string& id, const std::string& title, double price) {
    TItem item;
    item.Sid = sid;
    item.ItemID = id;
    item.Title = title;
    item.Price = price;
    item.SellCount = 7;
    item.SellAmount = price * 7;
    item.UpdateTime = FormatDbDateTime(46000.5);
    return item;
}

std::vector<DealRow> Deals(int count, int first = 0) {
    std::vector<DealRow> rows;
    for (int i = 0; i < count; ++i) {
        DealRow row;
        row.buyer = "买家" + std::to_string(first + i);
        row.price = 9.9;
        row.amount = 1 + (first + i) % 3;
        row.buyTime = 46000.0 + (first + i) * 0.01;
        row.sku = "颜色:红\"色\",尺码:L";
        rows.push_back(row);
    }
    return rows;
}

// What a store shows of a database, as text, to compare the two backends.
std::string Dump(Database& db) {
    SnapshotStore store(db);
    std::string out;
    for (const TShop& shop : store.ListSnapshots()) {
        out += shop.Sid + "|" + shop.WWName + "|" + std::to_string(shop.ItemCount) + "\n";
        for (const TItem& item : store.ItemsOfSnapshot(shop.Sid)) {
            out += " " + item.ItemID + "|" + item.Title + "|" + std::to_string(item.Price) + "|" +
                   std::to_string(item.SellAmount) + "\n";
            for (const DealRow& deal : store.DealRecordsOfItem(shop.Sid, item.ItemID))
                out += "  " + deal.buyer + "|" + deal.sku + "|" + std::to_string(deal.amount) +
                       "|" + FormatDbDateTime(deal.buyTime) + "\n";
        }
    }
    return out;
}

void Fill(Database& db) {
    SnapshotStore store(db);
    store.CreateSnapshot(Shop("100", "小雅阁", 46000.1));
    store.CreateSnapshot(Shop("101", "小雅阁", 46001.1));
    // Byte order, not a language's: "B" before "a", quotes and line breaks kept.
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {"a1", "alpha \"引号\", 逗号"}, {"B2", "Beta\n换行"}, {"10", "𠀀 outside GBK"}})
        store.StoreItem(Item("100", id, title, 12.5));
    int stored = 0;
    store.PostDealRecords("100", "a1", Deals(5), stored);
    store.UpdateSnapshotItemCount("100");
}

TEST(StoreOnServer, GivesTheFilesAnswers) {
    Backends backends;
    Database file(backends.File());
    Database server(backends.Server());
    EXPECT_EQ(server.Backend().Kind(), BackendKind::Server);
    Fill(file);
    Fill(server);
    EXPECT_EQ(Dump(file), Dump(server));
    EXPECT_NE(Dump(server).find("Beta\n换行"), std::string::npos);
}

TEST(StoreOnServer, ASidIsTakenByOneRunOnly) {
    // Workers on two machines may start runs in the same millisecond: the
    // run's row decides who has the SID, on either backend.
    Backends backends;
    for (const bool server : {false, true}) {
        Database db(backends.Make(server));
        RunInfoStore runs(db);
        EXPECT_TRUE(runs.StartRun("20261216090000000", {6, 300, 300}, 46000.5)) << server;
        EXPECT_FALSE(runs.StartRun("20261216090000000", {4, 10, 10}, 46000.6)) << server;
        EXPECT_EQ(runs.Run("20261216090000000")->settings.threads, 6) << server;
    }
}

TEST(StoreOnServer, CreatesTheTablesOnceAndLeavesForeignDatabasesAlone) {
    const std::string address = PgCluster::Shared().NewDatabase();
    // Two programs opening a new database at once: one creates, the other waits.
    std::vector<std::thread> openers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i)
        openers.emplace_back([&] {
            try {
                Database db(address);
            } catch (const StoreError&) {
                ++failures;
            }
        });
    for (auto& t : openers) t.join();
    EXPECT_EQ(failures, 0);
    Database db(address);
    EXPECT_TRUE(db.HasTable("WatchList"));
    EXPECT_TRUE(db.HasTable("itemlist"));

    // Another program's database, holding one of our table names only.
    const std::string foreign = PgCluster::Shared().NewDatabaseName();
    PgCluster::Shared().Psql(foreign, "create table shoplist (id int)");
    for (const bool readOnly : {false, true}) {
        try {
            if (readOnly)
                Database other(PgCluster::Shared().Address(foreign), Database::ReadOnly{});
            else
                Database other(PgCluster::Shared().Address(foreign));
            ADD_FAILURE() << "a foreign database was opened";
        } catch (const SchemaMismatch& e) {
            EXPECT_STREQ(e.what(), "数据库表 ShopList 缺少列 SID");
        }
    }
    EXPECT_EQ(PgCluster::Shared().Psql(foreign,
                                       "select count(*) from pg_tables where schemaname='public'"),
              "1");

    // Ours, with a column taken away: refused before the extra tables are added.
    const std::string damaged = PgCluster::Shared().NewDatabaseName();
    { Database made(PgCluster::Shared().Address(damaged)); }
    PgCluster::Shared().Psql(damaged, "alter table itemlist drop column pv; drop table runinfo");
    EXPECT_THROW(
        {
            try {
                Database opened(PgCluster::Shared().Address(damaged));
            } catch (const SchemaMismatch& e) {
                EXPECT_STREQ(e.what(), "数据库表 ItemList 缺少列 pv");
                throw;
            }
        },
        SchemaMismatch);
    EXPECT_EQ(PgCluster::Shared().Psql(damaged,
                                       "select count(*) from pg_tables where tablename='runinfo'"),
              "0");
}

// Workers, each with a database object of its own (as processes would have),
// claim from one list of due entries at the same time.
class ClaimContention : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(ClaimContention, EveryEntryIsClaimedExactlyOnce) {
    const auto [server, workers] = GetParam();
    Backends backends;
    const std::string target = backends.Make(server);
    constexpr int kEntries = 40;
    {
        Database db(target);
        WatchStore store(db);
        for (int i = 0; i < kEntries; ++i) {
            WatchEntry e;
            e.shopUrl = "http://shop" + std::to_string(i) + ".taobao.com/";
            e.schedule = "every 6 hours";
            e.nextRunAt = "2026-12-16 08:00:00.000";
            store.AddEntry(e);
        }
    }
    std::mutex mutex;
    std::map<std::int64_t, int> claims;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            Database db(target);
            WatchStore store(db);
            const std::string claimer = "worker " + std::to_string(w);
            while (auto id = store.ClaimNextDue(claimer, kNow, kLease)) {
                std::lock_guard<std::mutex> guard(mutex);
                ++claims[*id];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(claims.size(), static_cast<std::size_t>(kEntries));
    for (const auto& [id, count] : claims) EXPECT_EQ(count, 1) << "entry " << id;
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, ClaimContention,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 4, 8)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Server" : "File") +
                                    std::to_string(std::get<1>(info.param)) + "Workers";
                         });

TEST(StoreOnServer, AnExpiredClaimIsTakenAgain) {
    Database db(PgCluster::Shared().NewDatabase());
    WatchStore store(db);
    WatchEntry e;
    e.shopUrl = "http://shop1.taobao.com/";
    e.schedule = "every 6 hours";
    e.nextRunAt = "2026-12-16 08:00:00.000";
    const std::int64_t id = store.AddEntry(e);
    // A worker claims it and dies (it never finishes or releases).
    ASSERT_EQ(store.ClaimNextDue("dead worker", kNow, "2026-12-16 09:05:00.000"), id);
    EXPECT_FALSE(store.ClaimNextDue("live worker", "2026-12-16 09:04:00.000", kLease));
    EXPECT_EQ(store.ClaimNextDue("live worker", "2026-12-16 09:06:00.000", kLease), id);
    EXPECT_EQ(store.Entry(id)->claimedBy, "live worker");
}

TEST(StoreOnServer, ARestartOfTheServerLosesAndDoublesNothing) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    Database db(cluster.Address(name));
    SnapshotStore(db).CreateSnapshot(Shop("200", "小雅阁", 46000.1));
    // Several threads post pages of deal records while the server restarts.
    constexpr int kThreads = 4, kPages = 60, kRows = 20;
    std::atomic<int> errors{0};
    std::atomic<int> pagesDone{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            SnapshotStore store(db);
            for (int p = 0; p < kPages; ++p) {
                int stored = 0;
                try {
                    store.PostDealRecords("200", "item" + std::to_string(t),
                                          Deals(kRows, p * kRows), stored);
                    store.StoreItem(Item(
                        "200", "item" + std::to_string(t) + "-" + std::to_string(p), "title", 1.0));
                } catch (const StoreError& e) {
                    ++errors;
                    ADD_FAILURE() << e.what();
                }
                ++pagesDone;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    while (pagesDone < kThreads * kPages / 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cluster.Restart();
    for (auto& t : posters) t.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(cluster.Psql(name, "select count(*) from buyerlist"),
              std::to_string(kThreads * kPages * kRows));
    EXPECT_EQ(cluster.Psql(name, "select count(*) from itemlist"),
              std::to_string(kThreads * kPages));
    // No buyer stored twice for one item.
    EXPECT_EQ(cluster.Psql(name,
                           "select count(*) from (select itemid, buyer from buyerlist "
                           "group by itemid, buyer having count(*)>1) d"),
              "0");
}

// As on the file: a run whose process was killed between an item's deal
// records and its item row ends `incomplete` on the next open, with the cut
// items marked `stopped` once and counted.
TEST(StoreOnServer, TheRepairOfAKilledRunMarksItemsCutBeforeTheirRow) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string gone = OwnerOf(static_cast<long>(child));
    const std::string name = PgCluster::Shared().NewDatabaseName();
    const std::string address = PgCluster::Shared().Address(name);
    {
        Database db(address);
        Query q(db);
        q.ExecSQL("insert into ShopList (SID, WWName, ItemCount) values ('K', 'shop', 0)");
        q.ExecSQL(
            "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, "
            "ItemsBlocked, ItemsStopped, StartedAt, Owner, Note) values "
            "('K', 'running', 5, 0, 0, 0, 0, '2024-05-01 10:00:00.000', ?, '')",
            {Value(gone)});
        q.ExecSQL(
            "insert into ItemList (sid, ItemID, UpdateTime) values "
            "('K', '100', '2024-05-01 10:01:00.000')");
        q.ExecSQL(
            "insert into BuyerList (sid, itemid, Buyer) values ('K', '100', 'a'), "
            "('K', '201', 'b'), ('K', '201', 'c')");
        q.ExecSQL("insert into RateList (sid, itemid, rateContent) values ('K', '202', 'x')");
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        if (open == 1) PgCluster::Shared().Psql(name, "update runinfo set status='running'");
        Database db(address);
        Query q(db);
        q.Open(
            "select ItemID from ItemIssue where SID='K' and Kind='stopped' and "
            "Detail='cut by the end of the process' order by ItemID");
        ASSERT_EQ(q.RecordCount(), 2);
        EXPECT_EQ(q.AsText("ItemID"), "201");
        q.Open("select * from RunInfo where SID='K'");
        EXPECT_EQ(q.AsText("Status"), "incomplete");
        EXPECT_EQ(q.AsInteger("ItemsListed"), 5);
        EXPECT_EQ(q.AsInteger("ItemsRead"), 1);
        EXPECT_EQ(q.AsInteger("ItemsStopped"), 4);  // 2 cut, 2 never started
    }
}

TEST(StoreOnServer, APasswordNeverReachesAMessage) {
    PgCluster& cluster = PgCluster::Shared();
    cluster.AddUser("analyst", "S3cret-pw!");
    const std::string name = cluster.NewDatabaseName("analyst");
    const std::string wrong = cluster.Address(name, "analyst", "Wr0ng-pw");
    try {
        Database db(wrong);
        FAIL() << "a wrong password was let in";
    } catch (const StoreError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find("Wr0ng-pw"), std::string::npos) << message;
        EXPECT_NE(message.find("***"), std::string::npos) << message;
        EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
    }
    Database db(cluster.Address(name, "analyst", "S3cret-pw!"));
    EXPECT_EQ(db.DisplayName().find("S3cret"), std::string::npos);
    EXPECT_TRUE(db.HasTable("ShopList"));
}

TEST(StoreOnServer, AServerThatIsDownIsAClearError) {
    try {
        Database db("postgresql://vekt:pw-down@127.0.0.1:1/none");
        FAIL() << "opened a server that is not there";
    } catch (const StoreError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("cannot connect to the database server"), std::string::npos);
        EXPECT_EQ(message.find("pw-down"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace vekt::testing
