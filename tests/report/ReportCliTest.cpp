// vekt-report as a program: exit codes, the formats on a real file, and a
// database that stays byte for byte as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ReportFixture.h"
#include "common/SilentPort.h"
#include "report/ReportProgram.h"

namespace vekt::testing {
namespace {

// Runs the program as a user who may read `folder` but not write it: as
// root, the program runs as nobody (root writes anywhere); otherwise the
// folder is made read-only for the run.
ReportOutcome RunWithoutWriteAccess(const QString& folder, const QStringList& args) {
    if (::geteuid() != 0) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const ReportOutcome o = RunReport(args);
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return o;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    return RunReport(args, QStringLiteral("setpriv"),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", kReportProgram});
}

class ReportCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(kReportProgram)) GTEST_SKIP() << "vekt-report is not built";
        f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
        f.AddShop("S2", "卖家", "2026-12-16 09:00:00.000");
        f.AddItem("S1", "A", {.title = "旧, \"名\"", .price = 10});
        f.AddItem("S1", "B");
        f.AddItem("S2", "A", {.title = "新\n名 😀", .price = 12});
        f.AddItem("S2", "C", {.price = 5});
        f.AddRun("S2", "complete", 300);
        f.AddDeal("S2", "A", "2026-12-15 10:00:00.000", 2, 24);
        db = QString::fromStdString(f.Path());
    }
    ReportDb f;
    QString db;
};

TEST_F(ReportCli, ExitCodes) {
    f.Close();
    QFile text(QDir(f.Folder()).filePath("not-a-db.hdb"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a database, just some text that is long enough for a header");
    text.close();
    const QString missing = QDir(f.Folder()).filePath("missing.hdb");
    struct Case {
        QStringList args;
        int code;
        const char* stderrHolds;
    } cases[] = {
        {{"--db", db, "snapshots"}, 0, ""},
        {{"--db", db, "items", "S1", "--format", "csv"}, 0, ""},
        {{"--db", db, "diff", "S1", "S2", "--format", "json"}, 0, ""},
        {{"--db", db, "history", "--seller", "卖家"}, 0, ""},
        {{"--db", db, "history", "--seller", "卖家", "--item", "A", "--format", "json"}, 0, ""},
        {{"--db", db, "alerts", "--since", "2026-12-01"}, 0, ""},
        {{"--db", db, "alerts", "--since", "2026-12-01 08:00:00"}, 0, ""},
        {{"--db", db}, 2, "give a command"},
        {{"--db", db, "frobnicate"}, 2, "unknown command"},
        {{"--db", db, "snapshots", "--bogus"}, 2, "bogus"},
        {{"--db", db, "diff", "S1"}, 2, "usage"},
        {{"--db", db, "diff", "S1", "S1"}, 2, "two different"},
        {{"--db", db, "diff", "S1", "S9"}, 2, "S9"},
        {{"--db", db, "items", "S9"}, 2, "S9"},
        {{"--db", db, "items"}, 2, "usage"},
        {{"--db", db, "snapshots", "--format", "xml"}, 2, "xml"},
        {{"--db", db, "history"}, 2, "--seller"},
        {{"--db", db, "alerts", "--since", "yesterday"}, 2, "YYYY-MM-DD"},
        {{"--db", db, "alerts", "--since", "2026-13-01"}, 2, "YYYY-MM-DD"},
        {{"--db", db, "diff", "S1", "S2", "--seller", "x"}, 2, "diff"},
        {{"--db", missing, "snapshots"}, 1, "missing.hdb"},
        {{"--db", text.fileName(), "snapshots"}, 1, "not-a-db.hdb"},
        // A server address that nothing answers at (port 1 is closed).
        {{"--db", "postgresql://vekt@127.0.0.1:1/vekt", "snapshots"}, 1, "无法连接数据库服务器"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ReportOutcome o = RunReport(c.args);
        EXPECT_EQ(o.code, c.code) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.stderrHolds)) << o.err.toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(o.out.isEmpty());
        }
    }
}

TEST_F(ReportCli, HelpShowsAnExampleForEachCommand) {
    const ReportOutcome o = RunReport({"--help"});
    EXPECT_EQ(o.code, 0);
    for (const char* example :
         {"vekt-report snapshots", "items ", "vekt-report diff ", "history --seller", "--item ",
          "alerts --since", "PGPASSFILE", "PGPASSWORD"})
        EXPECT_TRUE(o.out.contains(example)) << example;
}

TEST_F(ReportCli, DiffAsJsonAndCsv) {
    f.Close();
    const ReportOutcome json = RunReport({"--db", db, "diff", "S1", "S2", "--format", "json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(root["command"].toString(), "diff");
    const QJsonArray rows = root["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject a = rows[0].toObject();
    EXPECT_EQ(a["item_id"].toString(), "A");
    EXPECT_EQ(a["change"].toString(), "changed");
    EXPECT_EQ(a["title"].toString(), QString::fromUtf8("新\n名 😀"));
    EXPECT_EQ(a["price_pct"].toDouble(), 20.0);
    EXPECT_EQ(a["units_between"].toInteger(), 2);
    EXPECT_TRUE(a["between_complete"].toBool());  // 10 records of at most 300: all of them
    EXPECT_EQ(rows[1].toObject()["change"].toString(), "new");
    EXPECT_TRUE(rows[1].toObject()["price_delta"].isNull());
    EXPECT_EQ(rows[2].toObject()["change"].toString(), "removed");
    EXPECT_EQ(root["summary"].toObject()["removed_items"].toInteger(), 1);

    const ReportOutcome csv = RunReport({"--db", db, "diff", "S1", "S2", "--format", "csv"});
    ASSERT_EQ(csv.code, 0);
    EXPECT_TRUE(csv.out.startsWith("\xEF\xBB\xBFitem_id,change,title,old_title,"));
    EXPECT_TRUE(csv.out.contains("\"新\n名 😀\",\"旧, \"\"名\"\"\""));
    EXPECT_TRUE(csv.out.endsWith("\r\n"));
}

// The csv record of an item, by its ID at the start of the line.
QByteArray CsvRecord(const QByteArray& csv, const QByteArray& itemId) {
    for (const QByteArray& line : csv.split('\n'))
        if (line.startsWith(itemId + ",")) return line;
    return {};
}

TEST_F(ReportCli, ItemsGiveFiguresNotReadAsNullOrEmpty) {
    const ReportOutcome before = RunReport({"--db", db, "items", "S2", "--format", "csv"});
    ASSERT_EQ(before.code, 0) << before.err.toStdString();
    f.AddIssue("S2", "C", "partial", "defaults: sales_30d, views; cut: review_pages (failed)");
    f.AddIssue("S2", "A", "partial", "cut: deal_record_pages (blocked)");
    f.Close();

    const ReportOutcome json = RunReport({"--db", db, "items", "S2", "--format", "json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    const QJsonArray rows = root["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject a = rows[0].toObject(), c = rows[1].toObject();
    ASSERT_EQ(c["item_id"].toString(), "C");
    for (const char* field : {"sales_30d", "sales_amount", "views"})
        EXPECT_TRUE(c[field].isNull()) << field;
    EXPECT_EQ(c["reviews"].toInteger(), 5);
    EXPECT_EQ(c["price"].toDouble(), 5.0);
    EXPECT_EQ(a["sales_30d"].toInteger(), 10);
    // The total leaves out the amount that was not read: A's 12 x 10 alone.
    EXPECT_EQ(root["summary"].toObject()["sales_amount"].toDouble(), 120.0);

    const ReportOutcome csv = RunReport({"--db", db, "items", "S2", "--format", "csv"});
    ASSERT_EQ(csv.code, 0);
    const QList<QByteArray> fields = CsvRecord(csv.out, "C").split(',');
    ASSERT_EQ(fields.size(), 14);
    EXPECT_EQ(fields[3], "");   // sales_30d
    EXPECT_EQ(fields[4], "");   // sales_amount
    EXPECT_EQ(fields[6], "5");  // reviews
    EXPECT_EQ(fields[7], "");   // views
    // An item whose issue names no figure gives the same bytes as before it.
    EXPECT_EQ(CsvRecord(csv.out, "A"), CsvRecord(before.out, "A"));
    EXPECT_FALSE(CsvRecord(before.out, "A").isEmpty());
}

TEST_F(ReportCli, SnapshotsTableTellsACompleteRunWithItemsNotReadFromACleanOne) {
    f.AddShop("S3", "卖家", "2026-12-17 09:00:00.000");
    f.AddRun("S3", "complete", 300);
    f.Exec("update RunInfo set ItemsFailed=2, ItemsBlocked=1 where SID='S3'");
    f.Close();
    const ReportOutcome table = RunReport({"--db", db, "snapshots"});
    ASSERT_EQ(table.code, 0) << table.err.toStdString();
    const QString text = QString::fromUtf8(table.out);
    const QStringList lines = text.split('\n');
    const auto lineOf = [&](const QString& sid) {
        for (const QString& line : lines)
            if (line.startsWith(sid + " ")) return line;
        return QString();
    };
    EXPECT_TRUE(lineOf("S3").contains(QStringLiteral("完整（3个宝贝未读到）")))
        << text.toStdString();
    EXPECT_TRUE(lineOf("S2").contains(QStringLiteral("完整"))) << text.toStdString();
    EXPECT_FALSE(lineOf("S2").contains(QStringLiteral("未读到"))) << text.toStdString();

    // The machine formats keep the stored state and the counts.
    const ReportOutcome csv = RunReport({"--db", db, "snapshots", "--format", "csv"});
    EXPECT_TRUE(csv.out.contains(",complete,0,2,1\r\n")) << csv.out.toStdString();
}

TEST_F(ReportCli, NeverChangesTheDatabase) {
    // Once with every row folded into the file, once with the writer still
    // holding rows in its write-ahead log.
    for (bool writerOpen : {false, true}) {
        SCOPED_TRACE(writerOpen ? "writer open" : "file closed");
        ReportDb local;
        local.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
        local.AddShop("S2", "卖家", "2026-12-16 09:00:00.000");
        local.AddItem("S1", "A");
        local.AddItem("S2", "A", {.price = 11});
        if (!writerOpen) local.Close();
        const QString path = QString::fromStdString(local.Path());
        const QByteArray file = FileDigest(local.Path());
        const QByteArray wal = FileDigest(local.Path() + "-wal");
        const bool walExisted = QFile::exists(path + "-wal");
        for (const QStringList& args :
             {QStringList{"snapshots"}, QStringList{"items", "S1"}, QStringList{"diff", "S1", "S2"},
              QStringList{"history", "--seller", "卖家"}, QStringList{"alerts"}}) {
            const ReportOutcome o = RunReport(QStringList{"--db", path} + args);
            EXPECT_EQ(o.code, 0) << o.err.toStdString();
        }
        const ReportOutcome diff =
            RunReport({"--db", path, "diff", "S1", "S2", "--format", "json"});
        EXPECT_TRUE(diff.out.contains("\"changed\"")) << "rows still in the log are read";
        EXPECT_EQ(FileDigest(local.Path()), file);
        // SQLite's reader of a WAL file may leave an empty log beside it; never
        // one that holds anything.
        if (walExisted)
            EXPECT_EQ(FileDigest(local.Path() + "-wal"), wal);
        else
            EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    }
}

// A colleague's copy or a backup in a folder that this user may not write:
// a WAL reader cannot make its -shm file there. The file is still read, in
// one of SQLite's read-only ways that the program names, and never changed;
// a -wal whose rows cannot be read that way is refused with what to do.
TEST_F(ReportCli, ReadsAFileInAFolderItMayNotWrite) {
    // Closed: the file alone holds every row.
    {
        ReportDb local;
        local.AddShop("S1", "同事的店", "2026-12-13 09:00:00.000");
        local.Close();
        const QByteArray digest = FileDigest(local.Path());
        const ReportOutcome o = RunWithoutWriteAccess(
            local.Folder(), {"--db", QString::fromStdString(local.Path()), "snapshots"});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("同事的店")) << o.out.toStdString();
        EXPECT_TRUE(o.err.contains("immutable=1")) << o.err.toStdString();
        EXPECT_EQ(FileDigest(local.Path()), digest);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(local.Path()) + "-shm"));
    }
    // A writer holds rows in its -wal and shares its -shm: read through it.
    {
        ReportDb local;
        local.AddShop("S1", "还在写的店", "2026-12-13 09:00:00.000");
        const QByteArray digest = FileDigest(local.Path());
        const ReportOutcome o = RunWithoutWriteAccess(
            local.Folder(), {"--db", QString::fromStdString(local.Path()), "snapshots"});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("还在写的店")) << o.out.toStdString();
        EXPECT_TRUE(o.err.contains("-shm")) << o.err.toStdString();
        EXPECT_EQ(FileDigest(local.Path()), digest);
    }
    // A copy of the file and its -wal without the -shm: the rows in the
    // -wal cannot be read here, and are not silently left out.
    {
        ReportDb local;
        local.AddShop("S1", "复制的店", "2026-12-13 09:00:00.000");
        QTemporaryDir copyDir;
        const QString copy = QDir(copyDir.path()).filePath("copy.hdb");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(local.Path()), copy));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(local.Path()) + "-wal", copy + "-wal"));
        ASSERT_GT(QFileInfo(copy + "-wal").size(), 0);
        const QByteArray digest = FileDigest(copy.toStdString());
        const ReportOutcome o = RunWithoutWriteAccess(copyDir.path(), {"--db", copy, "snapshots"});
        EXPECT_EQ(o.code, 1) << o.out.toStdString();
        EXPECT_TRUE(o.err.contains("-wal")) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("--backup")) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_EQ(FileDigest(copy.toStdString()), digest);
    }
}

// A database lacking a snapshot table or column is refused, unchanged.
TEST_F(ReportCli, DatabaseLackingATableOrColumnIsRefused) {
    f.Close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(f.Path().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "alter table ItemList drop column pv", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    const QByteArray digest = FileDigest(f.Path());
    for (const char* command : {"snapshots", "items"}) {
        QStringList args{"--db", db, QString::fromLatin1(command)};
        if (args.last() == "items") args << "S1";
        const ReportOutcome o = RunReport(args);
        EXPECT_EQ(o.code, 1) << command;
        EXPECT_TRUE(o.err.contains("数据库表 ItemList 缺少列 pv")) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_EQ(FileDigest(f.Path()), digest);
}

// As for vekt-harvest: `ps` shows '*' for a server's password while the
// program waits for a server that never answers.
TEST(ReportCliPassword, IsHiddenFromTheProcessList) {
    SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    QProcess p;
    p.start(kReportProgram,
            {QStringLiteral("--db=postgresql://vekt:Pa55word@127.0.0.1:%1/vekt").arg(silent.Port()),
             "snapshots"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray shown = CommandLineOf(p.processId());
    // Until the program runs (not the test's own fork) and has read its options.
    for (int i = 0; i < 100 && (!shown.contains("vekt-report") || shown.contains("Pa55word"));
         ++i) {
        p.waitForFinished(50);
        shown = CommandLineOf(p.processId());
    }
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_FALSE(shown.contains("Pa55word")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("vekt:********@127.0.0.1")) << shown.toStdString();
    p.kill();
    p.waitForFinished();
}

}  // namespace
}  // namespace vekt::testing
