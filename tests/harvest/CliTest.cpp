// vekt-harvest as a program: a harvest of the demo shop, Ctrl-C once and
// twice, a shop that cannot be read, --help and --version, and bad options.

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "HarvestFixture.h"
#include "Version.h"
#include "common/RefusingPort.h"
#include "common/SilentPort.h"
#include "demo/DemoMarket.h"

namespace vekt::testing {
namespace {

const QString kProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-harvest");

QProcessEnvironment MarketEnvironment(const HostSettings& h) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const HostVariable& v : HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    return env;
}

class HarvestCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (!QFile::exists(kProgram)) GTEST_SKIP() << "vekt-harvest is not built";
        dbPath_ = QDir(dir_.path()).filePath("cli.hdb");
        Database::CreateFile(dbPath_.toStdString());
    }
    void StartMarket(int items, int latencyMs) {
        demo::DemoOptions options;
        options.items = items;
        options.latencyMs = latencyMs;
        options.seed = 9;
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        process_.setProcessEnvironment(MarketEnvironment(market_->Hosts()));
    }
    void Launch(const QStringList& args) {
        process_.start(kProgram, QStringList{"--db", dbPath_} + args);
        ASSERT_TRUE(process_.waitForStarted());
    }
    // Waits until the program's output holds `text`.
    bool WaitForOutput(const QString& text) {
        for (int i = 0; i < 600; ++i) {
            if (out_.contains(text)) return true;
            process_.waitForReadyRead(100);
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
        }
        return false;
    }
    int Finish() {
        EXPECT_TRUE(process_.waitForFinished(120000));
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Runs the program with `args` alone (no --db) to its end.
    int RunAlone(const QStringList& args) {
        out_.clear();
        err_.clear();
        process_.start(kProgram, args);
        EXPECT_TRUE(process_.waitForStarted());
        return Finish();
    }
    std::int64_t Scalar(const std::string& sql) {
        Database db(dbPath_.toStdString());
        Query q(db);
        q.Open(sql);
        return Query::ToInteger(q.FieldAt(0, 0));
    }

    QTemporaryDir dir_;
    QString dbPath_;
    std::unique_ptr<demo::DemoMarket> market_;
    QProcess process_;
    QString out_;
    QString err_;
};

TEST_F(HarvestCli, HarvestsTheDemoShopAndPrintsTheLog) {
    StartMarket(12, 0);
    Launch(
        {"--threads", "3", "--max-buyers", "15", QString::fromStdString(market_->ShopAddress())});
    EXPECT_EQ(Finish(), 0);
    const QStringList lines = out_.trimmed().split('\n');
    ASSERT_GT(lines.size(), 12);
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d ");
    for (const auto& line : lines) EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.last().endsWith("程序执行完成!"));
    EXPECT_EQ(Scalar("select ItemCount from ShopList"), 12);
    EXPECT_EQ(Scalar("select count(*) from ItemList"), 12);
    // The limit reaches the deal-record reader, which tests it from page 2 on.
    EXPECT_LE(Scalar("select max(BuyerCount) from ItemList"), 30);
}

TEST_F(HarvestCli, FirstCtrlCStopsSecondEndsAtOnce) {
    StartMarket(40, 150);
    Launch({"--threads", "1", QString::fromStdString(market_->ShopAddress())});
    ASSERT_TRUE(WaitForOutput("正在读取 "));
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(out_.contains("正在终止程序,此过程可能需要几分钟时间,请稍候..."));
    EXPECT_TRUE(out_.trimmed().endsWith("程序执行完成!"));
    EXPECT_LT(Scalar("select count(*) from ItemList"), 40);

    out_.clear();
    Launch({"--threads", "2", QString::fromStdString(market_->ShopAddress())});
    ASSERT_TRUE(WaitForOutput("正在读取 "));
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    ASSERT_TRUE(WaitForOutput("正在终止程序"));
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    EXPECT_EQ(Finish(), 130);
    EXPECT_FALSE(out_.contains("程序执行完成!"));
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 2);  // rows posted so far stay
}

TEST_F(HarvestCli, ShopThatCannotBeReadEndsWithExitThree) {
    StartMarket(3, 0);  // every host of the marketplace on 127.0.0.1
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    const QString shop = QString::fromStdString(market_->ShopAddress());
    const QString unread[] = {
        // A shop the marketplace does not have: its page answers 404.
        QString(shop).replace("://shop", "://shop0"),
        // Nothing answers at all.
        QStringLiteral("http://127.0.0.1:%1/").arg(refusing.Port()),
    };
    // Both at once: each run spends most of its time in the run's fixed pauses.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const auto& address : unread) {
        auto& run = runs.emplace_back(std::make_unique<QProcess>());
        run->setProcessEnvironment(process_.processEnvironment());
        run->start(kProgram, {"--db", dbPath_, "--threads", "1", address});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QProcess& run = *runs[i];
        SCOPED_TRACE(unread[i].toStdString());
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 3);
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_TRUE(out.contains("读取店铺资料失败")) << out.toStdString();
        EXPECT_TRUE(out.trimmed().endsWith("程序执行完成!")) << out.toStdString();
        const QString err = QString::fromUtf8(run.readAllStandardError());
        EXPECT_TRUE(err.contains("could not be read")) << err.toStdString();
    }
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
}

TEST_F(HarvestCli, AddressWithoutSchemeIsReadAndNonAddressesExitThree) {
    StartMarket(3, 0);
    const std::string shop = market_->ShopAddress();
    Launch({"--threads", "2", QString::fromStdString(shop.substr(7))});  // no "http://"
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(out_.contains("网址前加上了 http:// : " + QString::fromStdString(shop)));
    EXPECT_EQ(Scalar("select count(*) from ItemList"), 3);
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='complete' and ItemsRead=3"), 1);

    out_.clear();
    Launch({"连衣裙"});
    EXPECT_EQ(Finish(), 3);
    EXPECT_TRUE(out_.contains("输入的不是网址: 连衣裙,采集结束.")) << out_.toStdString();
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='incomplete' and "
                     "Note like '%不是网址%'"),
              1);
}

// The result line that vekt-harvest prints tells a run with items not read
// from a clean one, and a run that stored none ends incomplete.
TEST_F(HarvestCli, TheResultLineShowsTheItemsNotRead) {
    FakeItem served;
    served.id = "101";
    served.title = "宝贝101";
    struct Case {
        std::vector<FakeItem> items;  // the listed items 101 and 102 that have a page
        const char* result;
        int exitCode;  // an incomplete run did not read the shop in full
    } cases[] = {{{served}, "采集结果: 完整（1个宝贝未读到）", 0}, {{}, "采集结果: 不完整", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        FakeMarket market;
        ServeShop(market, "店", "42", {{"101", "102"}}, c.items);
        process_.setProcessEnvironment(MarketEnvironment(market.Hosts()));
        out_.clear();
        Launch({"--threads", "2", QString::fromStdString(market.Address("shop42.taobao") + "/")});
        EXPECT_EQ(Finish(), c.exitCode);
        const QStringList lines = out_.trimmed().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[lines.size() - 2].endsWith(QString::fromUtf8(c.result)))
            << out_.toStdString();
    }
}

// Killed at any moment, a run leaves RunInfo and ItemIssue consistent once
// the database is next opened: the run is incomplete, its counts add up and
// the snapshot's item count is what was stored.
TEST_F(HarvestCli, AKilledRunIsIncompleteOnTheNextOpen) {
    StartMarket(40, 60);
    Launch({"--threads", "3", QString::fromStdString(market_->ShopAddress())});
    ASSERT_TRUE(WaitForOutput("正在读取 "));
    for (int i = 0; i < 600 && Scalar("select count(*) from ItemList") < 3; ++i)
        process_.waitForReadyRead(50);
    // Opened while the program runs, its running row is left alone.
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='running'"), 1);
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);

    Database db(dbPath_.toStdString());
    Query run(db);
    run.Open("select * from RunInfo");
    ASSERT_EQ(run.RecordCount(), 1);
    EXPECT_EQ(run.AsText("Status"), "incomplete");
    const std::int64_t stored = Scalar("select count(*) from ItemList");
    EXPECT_GE(stored, 3);
    EXPECT_EQ(run.AsInteger("ItemsRead"), stored);
    EXPECT_EQ(run.AsInteger("ItemsListed"),
              run.AsInteger("ItemsRead") + run.AsInteger("ItemsFailed") +
                  run.AsInteger("ItemsBlocked") + run.AsInteger("ItemsStopped"));
    EXPECT_GE(run.AsInteger("ItemsListed"), stored);
    EXPECT_EQ(Scalar("select ItemCount from ShopList"), stored);
}

// The items of a snapshot that hold deal records or reviews but no item row,
// read without opening the database as the programs do (that would repair it).
std::vector<std::string> ItemsWithoutTheirRow(const QString& path) {
    sqlite3* db = nullptr;
    std::vector<std::string> items;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "select distinct d.itemid from (select sid, itemid from BuyerList "
                           "union select sid, itemid from RateList) d where not exists (select 1 "
                           "from ItemList i where i.sid=d.sid and i.ItemID=d.itemid) order by 1",
                           -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            items.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return items;
}

// A kill -9 while items are between their deal records and their item row:
// the next open marks each of them `stopped`, counts them, and a second open
// adds nothing.
TEST_F(HarvestCli, ItemsCutByAKillAreMarkedStoppedOnTheNextOpen) {
    demo::DemoOptions options;
    options.items = 30;
    options.latencyMs = 40;
    options.seed = 9;
    options.maxDealRecordsPerItem = 400;  // many deal-record pages before each item row
    market_ = std::make_unique<demo::DemoMarket>(options);
    market_->Start();
    process_.setProcessEnvironment(MarketEnvironment(market_->Hosts()));
    Launch({"--threads", "6", "--max-buyers", "0", QString::fromStdString(market_->ShopAddress())});
    for (int i = 0; i < 1200 && ItemsWithoutTheirRow(dbPath_).size() < 2; ++i)
        process_.waitForFinished(50);
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
    const std::vector<std::string> cut = ItemsWithoutTheirRow(dbPath_);
    ASSERT_FALSE(cut.empty()) << "the kill came when no item was between its rows";

    std::int64_t issues = -1;
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        Database db(dbPath_.toStdString());
        Query q(db);
        q.Open(
            "select ItemID from ItemIssue where Kind='stopped' and "
            "Detail='cut by the end of the process' order by ItemID");
        std::vector<std::string> marked;
        for (; !q.Eof(); q.Next()) marked.push_back(q.AsText("ItemID"));
        EXPECT_EQ(marked, cut);
        q.Open("select * from RunInfo");
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.AsText("Status"), "incomplete");
        EXPECT_GE(q.AsInteger("ItemsStopped"), static_cast<std::int64_t>(cut.size()));
        EXPECT_EQ(q.AsInteger("ItemsListed"),
                  q.AsInteger("ItemsRead") + q.AsInteger("ItemsFailed") +
                      q.AsInteger("ItemsBlocked") + q.AsInteger("ItemsStopped"));
        q.Open("select count(*) from ItemIssue");
        const std::int64_t now = Query::ToInteger(q.FieldAt(0, 0));
        if (open == 1) {
            EXPECT_EQ(now, issues);
        }
        issues = now;
    }
}

TEST_F(HarvestCli, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(RunAlone({QString::fromLatin1(help)}), 0);
        EXPECT_TRUE(
            out_.startsWith("usage: vekt-harvest [--db FILE|ADDRESS] [--threads N] "
                            "[--max-buyers N] [--max-reviews N] ADDRESS\n"))
            << out_.toStdString();
        // A server's password belongs in a password file or PGPASSWORD.
        for (const char* option :
             {"--db", "--threads", "--max-buyers", "--max-reviews", "--init-db", "--import",
              "--version", "PGPASSFILE", "PGPASSWORD"})
            EXPECT_TRUE(out_.contains(option)) << option;
        EXPECT_TRUE(err_.isEmpty());
    }
    // --help wins over whatever else is given, and touches nothing.
    EXPECT_EQ(RunAlone({"--help", "--db", dbPath_, "http://127.0.0.1:9/"}), 0);
    EXPECT_EQ(RunAlone({"--version"}), 0);
    EXPECT_EQ(out_, QStringLiteral("vekt-harvest %1\n").arg(QLatin1String(kVersionText)));
}

TEST_F(HarvestCli, BadOptionsAreRefused) {
    const QString otherDb = QDir(dir_.path()).filePath("other.hdb");
    // Each is given after "--db FILE".
    const QStringList bad[] = {{"--threads", "0", "http://x/"},
                               {"--threads", "31", "http://x/"},
                               {"--threads", "", "http://x/"},
                               {"--threads", "2.5", "http://x/"},
                               {"--max-buyers", "many", "http://x/"},
                               {"--max-reviews", "-1", "http://x/"},
                               {"--max-reviews"},
                               {"--frobnicate", "http://x/"},
                               {"-x", "http://x/"},
                               {"http://x/", "http://y/"},
                               {"--db", "", "http://x/"},
                               {"--init-db", otherDb},
                               {"   "},
                               {}};
    for (const auto& args : bad) {
        err_.clear();
        Launch(args);
        EXPECT_EQ(Finish(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(err_.startsWith("vekt-harvest: ")) << err_.toStdString();
        EXPECT_TRUE(err_.contains("usage: vekt-harvest")) << err_.toStdString();
    }
    EXPECT_FALSE(QFile::exists(otherDb));
    EXPECT_EQ(RunAlone({"--init-db"}), 2);
    EXPECT_EQ(RunAlone({"--init-db", otherDb, "http://x/"}), 2);
    EXPECT_FALSE(QFile::exists(otherDb));
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
}

TEST_F(HarvestCli, DatabaseThatCannotBeOpenedOrCreatedEndsWithExitOne) {
    const QString missing = QDir(dir_.path()).filePath("no/such/folder/x.hdb");
    EXPECT_EQ(RunAlone({"--db", missing, "http://127.0.0.1:9/"}), 1);
    EXPECT_FALSE(err_.isEmpty());
    EXPECT_EQ(RunAlone({"--init-db", missing}), 1);
    // --init-db never touches an existing file.
    EXPECT_EQ(RunAlone({"--init-db", dbPath_}), 1);
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
    // A new file is made, and opens as an empty database.
    const QString fresh = QDir(dir_.path()).filePath("fresh.hdb");
    EXPECT_EQ(RunAlone({"--init-db", fresh}), 0);
    Database created(fresh.toStdString());
}

TEST_F(HarvestCli, FileThatIsNoVektDatabaseIsRefusedUnchanged) {
    const QString empty = QDir(dir_.path()).filePath("empty.hdb");
    QFile(empty).open(QIODevice::WriteOnly);
    // Another program's database: a table of its own, rollback journal.
    const QString foreign = QDir(dir_.path()).filePath("other.db");
    {
        QProcess sqlite;
        sqlite.start("sqlite3", {foreign, "create table Notes(x); insert into Notes values (1);"});
        if (!sqlite.waitForFinished() || sqlite.exitCode() != 0)
            GTEST_SKIP() << "the sqlite3 program is not installed";
    }
    for (const QString& path : {empty, foreign}) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        EXPECT_EQ(RunAlone({"--db", path, "http://127.0.0.1:9/"}), 1);
        EXPECT_TRUE(err_.contains(path)) << err_.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

// Ours with a table or a column taken away: every command that opens the
// database refuses it, names what is missing and writes nothing into it (no
// empty snapshot of items that all failed).
TEST_F(HarvestCli, DatabaseLackingATableOrColumnIsRefusedBeforeAnyRun) {
    StartMarket(3, 0);
    const QString shop = QString::fromStdString(market_->ShopAddress());
    struct Case {
        const char* change;
        const char* message;
    } cases[] = {
        {"alter table ItemList drop column pv", "数据库表 ItemList 缺少列 pv"},
        {"drop table ItemList", "数据库缺少表 ItemList"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const QString path = QDir(dir_.path()).filePath(QStringLiteral("damaged.hdb"));
        QFile::remove(path);
        Database::CreateFile(path.toStdString());
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, c.change, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        for (const QStringList& args :
             {QStringList{"--threads", "2", shop}, QStringList{"--watch-list"},
              QStringList{"--watch-due", "--all"}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            process_.setProcessEnvironment(MarketEnvironment(market_->Hosts()));
            EXPECT_EQ(RunAlone(QStringList{"--db", path} + args), 1);
            EXPECT_TRUE(err_.contains(QString::fromUtf8(c.message))) << err_.toStdString();
            EXPECT_TRUE(out_.isEmpty()) << out_.toStdString();
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

// Another program holds the database locked for writing: the harvest and
// the watch commands end with exit 1 and say so, before a run starts.
TEST_F(HarvestCli, DatabaseLockedByAnotherWriterEndsWithExitOne) {
    StartMarket(3, 0);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath_).constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString shop = QString::fromStdString(market_->ShopAddress());
    for (const QStringList& args :
         {QStringList{"--threads", "2", shop}, QStringList{"--watch-due", "--all"},
          QStringList{"--watch-list"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        out_.clear();
        err_.clear();
        Launch(args);
        EXPECT_EQ(Finish(), 1);
        EXPECT_TRUE(err_.contains("被其他程序锁定")) << err_.toStdString();
        EXPECT_TRUE(out_.isEmpty()) << out_.toStdString();
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
    EXPECT_EQ(Scalar("select count(*) from RunInfo"), 0);
}

// A password in a server address is overwritten in the program's own
// argument list as soon as it is read: `ps` shows '*' in its place for the
// rest of the run (here, while the program waits for a server that never
// answers).
TEST_F(HarvestCli, AServersPasswordIsHiddenFromTheProcessList) {
    SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    const QString server = QStringLiteral("127.0.0.1:%1/vekt").arg(silent.Port());
    const QStringList uses[] = {
        {"--db", "postgresql://vekt:Pa55word@" + server, "--watch-list"},
        {"--db=postgresql://vekt:Pa55word@" + server, "http://127.0.0.1:9/"},
        {"--db", "postgres://" + server + "?sslmode=disable&password=Pa55word", "--watch-due"},
        {"--init-db", "postgresql://vekt:Pa55word@" + server},
    };
    for (const QStringList& args : uses) {
        SCOPED_TRACE(args.join(' ').toStdString());
        process_.start(kProgram, args);
        ASSERT_TRUE(process_.waitForStarted());
        QByteArray shown = CommandLineOf(process_.processId());
        // Until the program runs (not the test's own fork) and has read its options.
        for (int i = 0; i < 100 && (!shown.contains("vekt-harvest") || shown.contains("Pa55word"));
             ++i) {
            process_.waitForFinished(50);
            shown = CommandLineOf(process_.processId());
        }
        EXPECT_EQ(process_.state(), QProcess::Running) << "the wait for the server ended early";
        EXPECT_FALSE(shown.contains("Pa55word")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("********")) << shown.toStdString();
        process_.kill();
        process_.waitForFinished();
    }
}

// --backup FILE copies the database while a writer holds its newest rows in
// the -wal file; an existing FILE is refused untouched, a server database is
// pg_dump's job, and --backup takes nothing else.
TEST_F(HarvestCli, BackupCopiesADatabaseInUseAndNeverOverwrites) {
    Database writer(dbPath_.toStdString());
    Query(writer).ExecSQL("insert into ShopList (SID, WWName, ItemCount) values ('1', '店', 0)");
    const QString backup = QDir(dir_.path()).filePath("backup.hdb");
    EXPECT_EQ(RunAlone({"--db", dbPath_, "--backup", backup}), 0) << err_.toStdString();
    EXPECT_TRUE(out_.contains("1 snapshots")) << out_.toStdString();
    {
        Database copy(backup.toStdString(), Database::ReadOnly{});
        Query q(copy);
        q.Open("select WWName from ShopList");
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.AsText("WWName"), "店");
    }
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const QString other = QDir(dir_.path()).filePath("other.hdb");
    struct Case {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{"--db", dbPath_, "--backup", backup}, 1, "already exists"},
        {{"--db", "postgresql://vekt:pw@127.0.0.1:9/vekt", "--backup", other}, 2, "pg_dump"},
        {{"--db", dbPath_, "--backup", "postgresql://127.0.0.1:9/vekt"}, 2, "not a server"},
        {{"--db", dbPath_, "--backup", other, "http://x/"}, 2, "unexpected"},
        {{"--db", dbPath_, "--backup", other, "--threads", "2"}, 2, "does not go with --backup"},
        {{"--db", dbPath_, "--backup", ""}, 2, "needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(RunAlone(c.args), c.code);
        EXPECT_TRUE(err_.contains(c.message)) << err_.toStdString();
        EXPECT_FALSE(err_.contains(":pw@")) << err_.toStdString();
    }
    EXPECT_FALSE(QFile::exists(other));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

}  // namespace
}  // namespace vekt::testing
