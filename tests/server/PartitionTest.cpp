// The deal-record and review tables partitioned by month on the server: a
// database made before partitioning is converted once, keeping its rows and
// IDs; months are made as their first snapshots arrive, once, also with
// several writers at once; the store and the import read and write as
// before; removing old details drops whole months.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "store/Database.h"
#include "store/DetailThinning.h"
#include "store/FileImport.h"
#include "store/Query.h"
#include "store/RunInfoStore.h"
#include "store/SchemaText.h"
#include "store/ServerPartitions.h"
#include "store/ServerSql.h"
#include "store/SnapshotStore.h"
#include "store/StoreError.h"
#include "support/PgCluster.h"

namespace vekt::test {
namespace {

// The partitions of a detail table with their bounds, one a line.
std::string PartitionsOf(const std::string& db, const std::string& table) {
    return PgCluster::Shared().Psql(
        db,
        "select c.relname || ' ' || pg_get_expr(c.relpartbound, c.oid) from pg_inherits i "
        "join pg_class c on c.oid=i.inhrelid where i.inhparent='" +
            table + "'::regclass order by 1");
}

// Where the rows of a detail table are: partition and count, one a line.
std::string RowsByPartition(const std::string& db, const std::string& table) {
    return PgCluster::Shared().Psql(db, "select tableoid::regclass::text || ' ' || count(*) from " +
                                            table + " group by tableoid order by 1");
}

std::string Relkind(const std::string& db, const std::string& table) {
    return PgCluster::Shared().Psql(db, "select relkind from pg_class where relname='" + table +
                                            "' and relnamespace='public'::regnamespace");
}

std::vector<DealRow> Deals(int count) {
    std::vector<DealRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[static_cast<std::size_t>(i)].buyer = "买家" + std::to_string(i);
        rows[static_cast<std::size_t>(i)].amount = 1 + i % 3;
        rows[static_cast<std::size_t>(i)].price = 9.9;
        rows[static_cast<std::size_t>(i)].buyTime = 46000.0 + i * 0.01;
    }
    return rows;
}

std::vector<ReviewRow> Reviews(int count) {
    std::vector<ReviewRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[static_cast<std::size_t>(i)].text = "好评 " + std::to_string(i);
        rows[static_cast<std::size_t>(i)].date = 46000.0 + i * 0.02;
    }
    return rows;
}

TShop Shop(const std::string& sid, const std::string& seller) {
    TShop shop;
    shop.Sid = sid;
    shop.WWName = seller;
    shop.ShopURL = "http://shop.taobao.com/";
    shop.AddTime = 46000.5;
    return shop;
}

// A snapshot with `deals` deal records and `reviews` reviews of one item.
void StoreSnapshot(Database& db, const std::string& sid, int deals, int reviews) {
    SnapshotStore store(db);
    store.CreateSnapshot(Shop(sid, "小雅阁"));
    int stored = 0;
    store.PostDealRecords(sid, "item-" + sid, Deals(deals), stored);
    store.PostReviews(sid, "item-" + sid, Reviews(reviews), stored);
}

TEST(DetailPartitions, MonthsOfSids) {
    struct Case {
        const char* sid;
        const char* month;
        const char* next;
    } cases[] = {
        {"20270104091547329", "202701", "202702"},
        {"20261231235959999", "202612", "202701"},
        {"202609", "202609", "202610"},
        {"99991101000000000", "999911", "999912"},
        {"99991201000000000", "", ""},  // no month after it to end its range
        {"20261301000000000", "", ""},  // no month 13
        {"20260001000000000", "", ""},
        {"2026", "", ""},
        {"S1", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        EXPECT_EQ(SidMonth(c.sid), c.month);
        if (*c.month) {
            EXPECT_EQ(NextMonth(c.month), c.next);
        }
    }
}

// A database as the store made it before partitioning: the schema script
// alone, with rows of three months, of SIDs of other shapes, and an ID gap at
// the end (the sequence is ahead of the highest ID).
class MadeBeforePartitioning : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = PgCluster::Shared().NewDatabaseName();
        Psql(ServerSchemaSql(kSchemaSql));
        std::string deals, reviews;
        for (const char* sid : {"'20261105080000000'", "'20261230080000000'", "'20270102080000000'",
                                "'K'", "NULL", "'20261399000000000'"}) {
            for (int i = 0; i < 3; ++i) {
                const std::string n = std::to_string(i);
                deals += std::string(deals.empty() ? "" : ",") + "(" + sid + ", 'i" + n +
                         "', '买家" + n + "', " + n + ", '2026-11-0" + n + " 10:00:00.000')";
                reviews += std::string(reviews.empty() ? "" : ",") + "(" + sid + ", 'i" + n +
                           "', '好评" + n + "')";
            }
        }
        Psql("insert into buyerlist (sid, itemid, buyer, amount, buytime) values " + deals +
             "; insert into ratelist (sid, itemid, ratecontent) values " + reviews +
             "; insert into shoplist (sid, wwname) values ('20261105080000000', '小雅阁')" +
             "; delete from buyerlist where id = (select max(id) from buyerlist)");
    }
    std::string Psql(const std::string& sql) { return PgCluster::Shared().Psql(name_, sql); }
    std::string Address() const { return PgCluster::Shared().Address(name_); }
    std::string Dump(const std::string& table) {
        return Psql("select id || '|' || coalesce(sid, '<null>') || '|' || itemid || '|' || " +
                    std::string(table == "buyerlist" ? "buyer || '|' || amount || '|' || buytime"
                                                     : "ratecontent") +
                    " from " + table + " order by id");
    }

    std::string name_;
};

TEST_F(MadeBeforePartitioning, IsConvertedOnOpenKeepingRowsAndIds) {
    const std::string deals = Dump("buyerlist"), reviews = Dump("ratelist");
    const std::string lastId = Psql("select last_value from buyerlist_id_seq");
    ASSERT_EQ(Relkind(name_, "buyerlist"), "r");
    {
        Database db(Address());
        EXPECT_EQ(Dump("buyerlist"), deals);
        EXPECT_EQ(Dump("ratelist"), reviews);
        for (const std::string table : {"buyerlist", "ratelist"}) {
            SCOPED_TRACE(table);
            EXPECT_EQ(Relkind(name_, table), "p");
            EXPECT_EQ(PartitionsOf(name_, table),
                      table + "_2026_11 FOR VALUES FROM ('202611') TO ('202612')\n" + table +
                          "_2026_12 FOR VALUES FROM ('202612') TO ('202701')\n" + table +
                          "_2027_01 FOR VALUES FROM ('202701') TO ('202702')\n" + table +
                          "_default DEFAULT");
            // Every partition has its key on ID and the index of the schema.
            EXPECT_EQ(Psql("select count(*) from pg_index x join pg_inherits i on "
                           "i.inhrelid=x.indrelid where i.inhparent='" +
                           table + "'::regclass and x.indisprimary and x.indnatts=1"),
                      "4");
            EXPECT_EQ(Psql("select count(*) from pg_inherits where inhparent='" + table +
                           "_sid_item_time'::regclass"),
                      "4");
        }
        // SIDs of other shapes go by their place in the order: month 13 of
        // 2026 into December's range, the others to the default partition.
        EXPECT_EQ(RowsByPartition(name_, "ratelist"),
                  "ratelist_2026_11 3\nratelist_2026_12 6\nratelist_2027_01 3\nratelist_default 6");
        // The next ID comes after the sequence's last one, not after the
        // highest row left.
        StoreSnapshot(db, "20270103080000000", 1, 0);
        EXPECT_EQ(Psql("select max(id) from buyerlist"), std::to_string(std::stoll(lastId) + 1));
        EXPECT_EQ(Psql("select count(*) from shoplist"), "2");
    }
    // Once: the next open changes nothing.
    const std::string oids = Psql(
        "select string_agg(inhrelid::text, ',' order by inhrelid) from pg_inherits where "
        "inhparent in ('buyerlist'::regclass, 'ratelist'::regclass)");
    { Database again(Address()); }
    EXPECT_EQ(Psql("select string_agg(inhrelid::text, ',' order by inhrelid) from pg_inherits "
                   "where inhparent in ('buyerlist'::regclass, 'ratelist'::regclass)"),
              oids);
}

TEST_F(MadeBeforePartitioning, AConversionThatFailsLeavesEveryTableAsItWas) {
    const std::string deals = Dump("buyerlist"), reviews = Dump("ratelist");
    // A table of another program where a month partition of RateList would
    // go: the conversion fails after BuyerList was already converted.
    Psql("create table ratelist_2026_12 (note text)");
    EXPECT_THROW(Database db(Address()), StoreError);
    EXPECT_EQ(Relkind(name_, "buyerlist"), "r");
    EXPECT_EQ(Relkind(name_, "ratelist"), "r");
    EXPECT_EQ(Dump("buyerlist"), deals);
    EXPECT_EQ(Dump("ratelist"), reviews);
    EXPECT_EQ(Psql("select count(*) from pg_class where relname like 'buyerlist\\_%' escape '\\' "
                   "and relkind in ('r', 'p')"),
              "0");

    Psql("drop table ratelist_2026_12");
    Database db(Address());
    EXPECT_EQ(Relkind(name_, "ratelist"), "p");
    EXPECT_EQ(Dump("ratelist"), reviews);
}

TEST(DetailPartitions, WritersAtOnceMakeEachMonthOnce) {
    const std::string name = PgCluster::Shared().NewDatabaseName();
    const std::string address = PgCluster::Shared().Address(name);
    { Database made(address); }
    // A row of March that a program from before partitioning wrote: it waits
    // in the default partition until March is made.
    PgCluster::Shared().Psql(
        name,
        "insert into buyerlist (sid, itemid, buyer) values ('20270301080000000', 'x', 'old')");
    ASSERT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_default 1");

    // Writers with a database each, as on several machines, start snapshots
    // of the same new months at the same moment.
    constexpr int kWriters = 6;
    const std::vector<std::string> months = {"202702", "202703", "202704", "202705"};
    std::latch start(kWriters);
    std::atomic<int> errors{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            try {
                Database db(address);
                start.arrive_and_wait();
                for (const std::string& month : months)
                    StoreSnapshot(db, month + "0" + std::to_string(w + 1) + "080000000", 5, 2);
            } catch (const std::exception& e) {
                ++errors;
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"),
              "buyerlist_2027_02 30\nbuyerlist_2027_03 31\nbuyerlist_2027_04 30\n"
              "buyerlist_2027_05 30");
    EXPECT_EQ(RowsByPartition(name, "ratelist"),
              "ratelist_2027_02 12\nratelist_2027_03 12\nratelist_2027_04 12\nratelist_2027_05 12");
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select count(*) from buyerlist where buyer='old'"),
              "1");
    // No ID twice across the months.
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select count(*) - count(distinct id) from buyerlist"),
              "0");
}

TEST(DetailPartitions, ARoleThatMayNotMakeTablesStillStoresItsRows) {
    PgCluster& cluster = PgCluster::Shared();
    const std::string name = cluster.NewDatabaseName();
    { Database made(cluster.Address(name)); }
    cluster.AddUser("harvester", "h-pw");
    cluster.Psql(name,
                 "grant select, insert, update, delete on all tables in schema public to "
                 "harvester; grant usage on all sequences in schema public to harvester");
    Database db(cluster.Address(name, "harvester", "h-pw"));
    StoreSnapshot(db, "20270210080000000", 3, 1);
    StoreSnapshot(db, "20270211080000000", 2, 1);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_default 5");
    // The owner's next program makes the month, and the rows move into it.
    Database owner(cluster.Address(name));
    StoreSnapshot(owner, "20270212080000000", 1, 0);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_2027_02 6");
    EXPECT_EQ(RowsByPartition(name, "ratelist"), "ratelist_2027_02 2");
}

// What the store shows of a database, as text, to compare the backends.
std::string StoreView(Database& db) {
    SnapshotStore store(db);
    std::string out;
    for (const TShop& shop : store.ListSnapshots()) {
        out += shop.Sid + "|" + std::to_string(shop.ItemCount) + "\n";
        for (const TItem& item : store.ItemsOfSnapshot(shop.Sid)) {
            out += " " + item.ItemID + "\n";
            PeriodBounds recent;
            recent.lower = 46000.05;
            for (const DealRow& deal : store.DealRecordsOfItem(shop.Sid, item.ItemID, recent))
                out += "  " + deal.buyer + "|" + FormatDbDateTime(deal.buyTime) + "\n";
            for (const ReviewRow& review : store.ReviewsOfItem(shop.Sid, item.ItemID))
                out += "  " + review.text + "|" + FormatDbDateTime(review.date) + "\n";
        }
    }
    return out;
}

TEST(DetailPartitions, TheStoreReadsAndDeletesAsOnTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QDir(dir.path()).filePath("months.hdb").toStdString();
    Database::CreateFile(path);
    const std::string name = PgCluster::Shared().NewDatabaseName();
    Database file(path);
    Database server(PgCluster::Shared().Address(name));
    for (Database* db : {&file, &server}) {
        for (const char* sid :
             {"20261120080000000", "20261220080000000", "20270120080000000", "S1"}) {
            StoreSnapshot(*db, sid, 8, 3);
            TItem item;
            item.Sid = sid;
            item.ItemID = std::string("item-") + sid;
            SnapshotStore(*db).StoreItem(item);
            SnapshotStore(*db).UpdateSnapshotItemCount(sid);
        }
    }
    EXPECT_EQ(StoreView(server), StoreView(file));
    EXPECT_EQ(RowsByPartition(name, "buyerlist"),
              "buyerlist_2026_11 8\nbuyerlist_2026_12 8\nbuyerlist_2027_01 8\nbuyerlist_default 8");

    for (Database* db : {&file, &server}) {
        SnapshotStore store(*db);
        const std::string sid = "20261220080000000";
        const auto deals = store.DealRecordsOfItem(sid, "item-" + sid);
        store.DeleteDetailRow(DetailKind::DealRecords, deals.at(2).rowId);
        store.DeleteSnapshot("20270120080000000");
    }
    EXPECT_EQ(StoreView(server), StoreView(file));
    EXPECT_EQ(RowsByPartition(name, "buyerlist"),
              "buyerlist_2026_11 8\nbuyerlist_2026_12 7\nbuyerlist_default 8");
}

TEST(DetailPartitions, TheImportFillsTheMonthsOfTheFile) {
    const HarvestedFile& harvested = HarvestedFile::Shared();
    const std::string name = PgCluster::Shared().NewDatabaseName();
    Database server(PgCluster::Shared().Address(name));
    // The server holds a month already, with a snapshot of its own.
    StoreSnapshot(server, harvested.OldSid().substr(0, 6) + "01000000000", 2, 1);
    const ImportResult result = ImportFile(server, harvested.Path().toStdString());
    std::int64_t deals = 0;
    for (const ImportedTable& t : result.tables)
        if (t.table == "BuyerList") deals = t.rows;
    ASSERT_GT(deals, 0);

    // Every row is in the partition of its SID's month.
    EXPECT_EQ(PgCluster::Shared().Psql(
                  name,
                  "select count(*) from buyerlist b join pg_class c on c.oid=b.tableoid where "
                  "c.relname = 'buyerlist_' || substr(sid, 1, 4) || '_' || substr(sid, 5, 2)"),
              std::to_string(deals + 2));
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select count(*) from buyerlist_default"), "0");
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select count(*) from ratelist_default"), "0");
}

// A session of another program that keeps a detail table in use.
class TableReader {
public:
    TableReader(const std::string& address, const char* table)
        : conn_(PQconnectdb(address.c_str())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        Exec("begin");
        Exec((std::string("select count(*) from ") + table).c_str());
    }
    ~TableReader() { PQfinish(conn_); }
    void Exec(const char* sql) { PQclear(PQexec(conn_, sql)); }
    void End() { Exec("commit"); }

private:
    PGconn* conn_;
};

TEST(DetailPartitions, RemovingOldDetailsDropsWholeMonthsAndDeletesTheRest) {
    const std::string name = PgCluster::Shared().NewDatabaseName();
    const std::string address = PgCluster::Shared().Address(name);
    Database db(address);
    const std::vector<std::string> sids = {"20261010080000000",
                                           "20261110080000000",
                                           "20261125080000000",
                                           "20261210080000000",
                                           "20261220080000000",
                                           "20270105080000000",
                                           "S1"};
    for (const std::string& sid : sids) StoreSnapshot(db, sid, 4, 2);
    SnapshotStore store(db);

    // The cut falls in December; a run of November still goes.
    DetailRemoval removal = store.RemoveDetailsBefore("20261215000000000", {"20261125080000000"});
    EXPECT_EQ(removal.partitionsDropped, 2);  // October, of both tables
    EXPECT_EQ(removal.rowsDeleted, 2 * 6);    // the other November and early December runs
    EXPECT_EQ(removal.partitionsBusy, 0);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"),
              "buyerlist_2026_11 4\nbuyerlist_2026_12 4\nbuyerlist_2027_01 4\nbuyerlist_default 4");
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select string_agg(distinct sid, ',') from ratelist"),
              "20261125080000000,20261220080000000,20270105080000000,S1");
    EXPECT_EQ(PgCluster::Shared().Psql(
                  name, "select count(*) from pg_class where relname like '%2026_10'"),
              "0");

    // Then the end of the year, while another program reads BuyerList: its
    // months cannot be detached in time, so their rows are deleted; the
    // months of RateList go.
    {
        TableReader reader(address, "buyerlist");
        removal =
            store.RemoveDetailsBefore("20270101000000000", {}, std::chrono::milliseconds(100));
        EXPECT_EQ(removal.partitionsDropped, 2);
        EXPECT_EQ(removal.partitionsBusy, 2);
        EXPECT_EQ(removal.rowsDeleted, 8);
        reader.End();
    }
    EXPECT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_2027_01 4\nbuyerlist_default 4");
    EXPECT_EQ(RowsByPartition(name, "ratelist"), "ratelist_2027_01 2\nratelist_default 2");
    removal = store.RemoveDetailsBefore("20270101000000000", {});
    EXPECT_EQ(removal.partitionsDropped, 2);  // the emptied months of BuyerList
    EXPECT_EQ(removal.rowsDeleted, 0);
    EXPECT_EQ(PartitionsOf(name, "buyerlist"),
              "buyerlist_2027_01 FOR VALUES FROM ('202701') TO ('202702')\n"
              "buyerlist_default DEFAULT");

    // A dropped month is made again when a snapshot of it is written (an
    // import of an old file, say).
    StoreSnapshot(db, "20261111080000000", 3, 1);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"),
              "buyerlist_2026_11 3\nbuyerlist_2027_01 4\nbuyerlist_default 4");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QDir(dir.path()).filePath("file.hdb").toStdString();
    Database::CreateFile(path);
    Database file(path);
    EXPECT_THROW(SnapshotStore(file).RemoveDetailsBefore("20270101000000000", {}), StoreError);
}

// Thinning by age on the server goes through the months: the marks and the
// days first, then October dropped whole and the thinned rows of November
// deleted, while a November snapshot without a run record (it could not say
// it was thinned) and the newer ones keep theirs.
TEST(DetailPartitions, ThinningByAgeDropsTheMonthsOfMarkedSnapshots) {
    const std::string name = PgCluster::Shared().NewDatabaseName();
    Database db(PgCluster::Shared().Address(name));
    RunInfoStore runs(db);
    for (const char* sid :
         {"20261010080000000", "20261110080000000", "20261120080000000", "20261210080000000"}) {
        StoreSnapshot(db, sid, 4, 2);
        const std::string sidText(sid);
        Query(db).ExecSQL("update ShopList set AddTime=? where SID=?",
                          {Value(sidText.substr(0, 4) + "-" + sidText.substr(4, 2) + "-" +
                                 sidText.substr(6, 2) + " 08:00:00.000"),
                           Value(sidText)});
        if (sidText == "20261120080000000") continue;  // no run record
        ASSERT_TRUE(runs.StartRun(sid, {6, 300, 300}, 46000.0));
        runs.FinishRun(sid, RunStatus::Complete, {1, 1, 0, 0, 0}, "", 46000.1);
    }
    const auto fileOfNovember = [&] {
        return PgCluster::Shared().Psql(
            name, "select relfilenode from pg_class where relname='buyerlist_2026_11'");
    };
    const std::string novemberBefore = fileOfNovember();
    const ThinningResult thinned =
        ThinDetailsBefore(db, "2026-12-01 00:00:00.000", "2027-01-04 10:00:00.000");
    // November is a past month: its deleted rows' room went back to the disk
    // at once, in a file of its own.
    EXPECT_NE(fileOfNovember(), novemberBefore);
    EXPECT_EQ(thinned.snapshots, 2);
    EXPECT_EQ(thinned.dealRecords, 8);
    EXPECT_EQ(thinned.reviews, 4);
    EXPECT_EQ(thinned.withoutRun, 1);
    EXPECT_EQ(PgCluster::Shared().Psql(
                  name, "select count(*) from pg_class where relname like '%2026_10'"),
              "0");
    EXPECT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_2026_11 4\nbuyerlist_2026_12 4");
    EXPECT_EQ(PgCluster::Shared().Psql(name, "select string_agg(distinct sid, ',') from ratelist"),
              "20261120080000000,20261210080000000");
    EXPECT_EQ(runs.Run("20261110080000000")->detailsRemovedAt, "2027-01-04 10:00:00.000");
    EXPECT_EQ(PgCluster::Shared().Psql(
                  name, "select count(*) from ItemSales where SID='20261010080000000'"),
              "1");

    // Run again with nothing new to thin, it leaves every row where it is.
    EXPECT_EQ(ThinDetailsBefore(db, "2026-12-01 00:00:00.000", "2027-01-05 10:00:00.000").snapshots,
              0);
    EXPECT_EQ(RowsByPartition(name, "buyerlist"), "buyerlist_2026_11 4\nbuyerlist_2026_12 4");
}

}  // namespace
}  // namespace vekt::test
