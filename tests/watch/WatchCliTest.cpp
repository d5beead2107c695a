// vekt-harvest's watch list as a program: managing entries and rules, bad
// input, --watch-due twice across the demo shop's days, two processes at once,
// a locked database, SIGTERM during a --watch run and Ctrl-C during --watch-due.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "demo/DemoMarket.h"
#include "store/Database.h"
#include "store/Query.h"
#include "watch/RuleBacktest.h"

namespace vekt::testing {
namespace {

const QString kProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-harvest");

struct Outcome {
    int code = -1;
    QString out, err;
};

class WatchCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (!QFile::exists(kProgram)) GTEST_SKIP() << "vekt-harvest is not built";
        dbPath_ = QDir(dir_.path()).filePath("cli.hdb");
        Database::CreateFile(dbPath_.toStdString());
        env_ = QProcessEnvironment::systemEnvironment();
    }
    void StartMarket(int day, int items, int latencyMs = 0) {
        demo::DemoOptions options;
        options.items = items;
        options.seed = 9;
        options.day = day;
        options.latencyMs = latencyMs;
        if (market_) {
            options.port = market_->Port();
            market_.reset();
        }
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        const HostSettings h = market_->Hosts();
        for (const HostVariable& v : HostVariables())
            if (v.address)
                env_.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    }
    std::unique_ptr<QProcess> Launch(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->start(kProgram, QStringList{"--db", dbPath_} + args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    static Outcome Finish(QProcess& p) {
        Outcome o;
        EXPECT_TRUE(p.waitForFinished(180000));
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return o;
    }
    Outcome Run(const QStringList& args) { return Finish(*Launch(args)); }
    std::int64_t Scalar(const std::string& sql) {
        Database db(dbPath_.toStdString());
        Query q(db);
        q.Open(sql);
        return Query::ToInteger(q.FieldAt(0, 0));
    }
    QString Shop() const { return QString::fromStdString(market_->ShopAddress()); }

    QTemporaryDir dir_;
    QString dbPath_;
    QProcessEnvironment env_;
    std::unique_ptr<demo::DemoMarket> market_;
};

TEST_F(WatchCli, ManagesEntriesAndRules) {
    Outcome added = Run({"--watch-add", "shop1.taobao.com/", "--daily", "06:30", "--threads", "2",
                         "--max-buyers", "0"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_EQ(added.out.trimmed(), "1");
    EXPECT_EQ(Run({"--watch-add", "http://shop2.taobao.com/"}).out.trimmed(), "2");
    EXPECT_EQ(Run({"--alert-add", "price_drop", "--threshold", "5"}).out.trimmed(), "1");
    EXPECT_EQ(Run({"--alert-add", "new_item", "--watch", "2"}).out.trimmed(), "2");

    const Outcome list = Run({"--watch-list", "--format", "json"});
    ASSERT_EQ(list.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(list.out.toUtf8()).object()["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first["shop_url"].toString(), "shop1.taobao.com/");
    EXPECT_EQ(first["schedule"].toString(), "daily 06:30");
    EXPECT_EQ(first["threads"].toInt(), 2);
    EXPECT_EQ(first["max_buyers"].toInt(), 0);
    EXPECT_EQ(first["max_reviews"].toInt(), 300);
    EXPECT_TRUE(first["enabled"].toBool());
    EXPECT_TRUE(first["next_run"].toString().endsWith("06:30:00.000"));
    EXPECT_EQ(rows[1].toObject()["schedule"].toString(), "every 24 hours");
    for (const char* field : {"id", "seller", "last_run", "last_sid", "last_status", "failures"})
        EXPECT_TRUE(first.contains(field)) << field;

    const Outcome rules = Run({"--alert-list", "--format", "csv"});
    EXPECT_TRUE(rules.out.contains("\r\n2,2,new_item,0,true,,,,0,,0\r\n"))
        << rules.out.toStdString();
    EXPECT_TRUE(rules.out.contains("\r\n1,,price_drop,5,true,,,,0,,0\r\n"));

    EXPECT_EQ(Run({"--watch-remove", "2"}).code, 0);
    EXPECT_EQ(Scalar("select count(*) from AlertRule"), 1);  // its own rule went with it
    EXPECT_EQ(Run({"--alert-remove", "1"}).code, 0);
    EXPECT_EQ(Scalar("select count(*) from AlertRule"), 0);
}

TEST_F(WatchCli, BadInputGetsAMessageAndChangesNothing) {
    ASSERT_EQ(Run({"--watch-add", "http://shop1.taobao.com/"}).code, 0);
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--watch-add", "http://shop1.taobao.com/", "--every", "0"}, "1 to 720"},
        {{"--alert-add", "price_drop", "--cooldown", "-1"}, "--cooldown needs a number of hours"},
        {{"--alert-add", "price_drop", "--cooldown", "soon"}, "--cooldown needs"},
        {{"--alert-add", "price_drop", "--min-change", "-2"}, "--min-change needs"},
        {{"--alert-add", "sold_out", "--min-change", "2"}, "no least change"},
        {{"--alert-add", "price_drop", "--min-base", "3"}, "no least older figure"},
        {{"--alert-add", "sales_jump", "--min-base", "x"}, "--min-base needs"},
        {{"--alert-add", "price_below"}, "threshold in yuan"},
        {{"--alert-add", "new_bestseller", "--threshold", "2.5"}, "whole number"},
        {{"--alert-add", "run_problem", "--item", "123"}, "takes no item"},
        {{"--alert-add", "price_drop", "--item", "abc"}, "item ID (digits)"},
        {{"--alert-add", "price_drop", "--group", ""}, "--group needs a value"},
        {{"--watch-list", "--cooldown", "3"}, "does not go with"},
        {{"--watch-add", "http://shop1.taobao.com/", "--every", "two"}, "whole number"},
        {{"--watch-add", "http://shop1.taobao.com/", "--daily", "25:00"}, "00:00 to 23:59"},
        {{"--watch-add", "http://shop1.taobao.com/", "--daily", "noon"}, "HH:MM"},
        {{"--watch-add", "http://shop1.taobao.com/", "--every", "2", "--daily", "08:00"},
         "not both"},
        {{"--watch-add", "not a shop"}, "--watch-add"},
        {{"--watch-add", "javascript:alert(1)"}, "--watch-add"},
        {{"--alert-add", "price_cut"}, "unknown kind"},
        {{"--alert-add", "new_item", "--threshold", "3"}, "does not go with"},
        {{"--alert-add", "price_drop", "--threshold", "-4"}, "percentage"},
        {{"--alert-add", "price_drop", "--watch", "x"}, "ID of a watched shop"},
        {{"--alert-add", "price_drop", "--watch", "7"}, "no watched shop"},
        {{"--watch-remove", "7"}, "no watched shop"},
        {{"--alert-remove", "0"}, "an ID"},
        {{"--watch-list", "--format", "xml"}, "table, csv or json"},
        {{"--watch-due", "--watch-list"}, "do not go together"},
        {{"--watch-due", "http://shop1.taobao.com/"}, "unexpected"},
        {{"--every", "3", "http://shop1.taobao.com/"}, "watch-list option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.message))) << o.err.toStdString();
    }
    EXPECT_EQ(Scalar("select count(*) from WatchList"), 1);
    EXPECT_EQ(Scalar("select count(*) from AlertRule"), 0);
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
}

TEST_F(WatchCli, WatchListGoesOutToAFileAndComesBackOnce) {
    ASSERT_EQ(
        Run({"--watch-add", "shop1.taobao.com/", "--group", "客户甲", "--daily", "08:30"}).code, 0);
    ASSERT_EQ(Run({"--watch-add", "http://shop2.taobao.com/", "--threads", "2"}).code, 0);
    const QString xlsx = QDir(dir_.path()).filePath("list.xlsx");
    const Outcome exported = Run({"--watch-export", xlsx});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.contains("exported 2 watched shops"));

    dbPath_ = QDir(dir_.path()).filePath("other.hdb");
    Database::CreateFile(dbPath_.toStdString());
    const Outcome first = Run({"--watch-import", xlsx});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("2 added, 0 updated, 0 unchanged")) << first.out.toStdString();
    EXPECT_TRUE(Run({"--watch-import", xlsx}).out.contains("0 added, 0 updated, 2 unchanged"));
    EXPECT_EQ(Scalar("select count(*) from WatchList where GroupName='客户甲' and "
                     "Schedule='daily 08:30'"),
              1);

    const QString bad = QDir(dir_.path()).filePath("bad.csv");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shop_url,threads\nshop3.taobao.com,2\nshop4.taobao.com,many\n");
    file.close();
    const Outcome refused = Run({"--watch-import", bad});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("bad.csv: line 3: threads must be a whole number"))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("nothing was imported"));
    EXPECT_EQ(Scalar("select count(*) from WatchList"), 2);

    const Outcome notAList = Run({"--watch-import", QDir(dir_.path()).filePath("list.txt")});
    EXPECT_EQ(notAList.code, 2);
    EXPECT_TRUE(notAList.err.contains("is not a .csv or .xlsx file"));
    EXPECT_EQ(Run({"--watch-export", QDir(dir_.path()).filePath("no/such/folder/list.csv")}).code,
              1);
}

TEST_F(WatchCli, RuleOptionsAreStoredAndAnUnknownItemOnlyWarns) {
    ASSERT_EQ(Run({"--watch-add", "http://shop1.taobao.com/", "--group", "客户甲"}).code, 0);
    const Outcome added =
        Run({"--alert-add", "price_below", "--threshold", "19.9", "--item", "520000000137",
             "--group", "客户甲", "--channel", "ops", "--min-change", "1.5", "--cooldown", "24"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains("warning: no stored snapshot holds the item 520000000137"));
    ASSERT_EQ(Run({"--alert-add", "sales_jump", "--threshold", "50", "--min-base", "0"}).code, 0);
    const Outcome rules = Run({"--alert-list", "--format", "csv"});
    EXPECT_TRUE(rules.out.contains("item_id,group,channel,min_change,min_base,cooldown_hours"))
        << rules.out.toStdString();
    EXPECT_TRUE(rules.out.contains("price_below,19.9"));
    EXPECT_TRUE(rules.out.contains("520000000137,客户甲,ops,1.5,,24")) << rules.out.toStdString();
    EXPECT_TRUE(rules.out.contains("sales_jump,50,true,,,,0,0,0")) << rules.out.toStdString();
    EXPECT_TRUE(Run({"--watch-list", "--format", "csv"}).out.contains(",客户甲"));
}

TEST_F(WatchCli, BacktestRaisesWhatTheWatchedRunsRaisedAndKeepsCooldowns) {
    StartMarket(0, 12);
    ASSERT_EQ(Run({"--watch-add", Shop(), "--threads", "4"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "new_item"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "price_drop"}).code, 0);
    ASSERT_EQ(Run({"--watch-due"}).code, 0);
    StartMarket(3, 12);
    ASSERT_EQ(Run({"--watch-due", "--all"}).code, 0);
    const std::int64_t logged = Scalar("select count(*) from AlertLog");
    ASSERT_GT(logged, 0);
    {
        Database db(dbPath_.toStdString());
        const BacktestResult tried = BacktestRules(db, "");
        EXPECT_EQ(tried.comparisons, 1);
        EXPECT_EQ(static_cast<std::int64_t>(tried.matches.size()), logged);
        EXPECT_EQ(BacktestRules(db, "2999-01-01").matches.size(), 0u);
    }
    // A third day, and the same rules with a cooldown far longer than the runs take.
    StartMarket(6, 12);
    ASSERT_EQ(Run({"--watch-due", "--all"}).code, 0);
    ASSERT_EQ(Run({"--alert-remove", "1"}).code, 0);
    ASSERT_EQ(Run({"--alert-remove", "2"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "price_drop", "--cooldown", "1000"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "new_item", "--cooldown", "1000"}).code, 0);
    Database db(dbPath_.toStdString());
    const BacktestResult cooled = BacktestRules(db, "");
    EXPECT_EQ(cooled.comparisons, 2);
    std::set<std::string> seen;
    for (const RuleMatch& m : cooled.matches)
        EXPECT_TRUE(seen.insert(m.alert.kind + m.alert.itemId).second) << m.alert.text;
    EXPECT_GE(cooled.matches.size(), static_cast<std::size_t>(logged));
}

TEST_F(WatchCli, WatchDuePrintsTheAlertsOfTheSecondDay) {
    StartMarket(0, 12);
    ASSERT_EQ(Run({"--watch-add", Shop(), "--threads", "4"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "new_item"}).code, 0);
    ASSERT_EQ(Run({"--alert-add", "price_drop", "--threshold", "5"}).code, 0);
    const Outcome first = Run({"--watch-due"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_FALSE(first.out.contains("提醒："));
    const Outcome idle = Run({"--watch-due"});
    EXPECT_EQ(idle.code, 0);
    EXPECT_TRUE(idle.out.contains("没有到期的店铺"));

    StartMarket(3, 12);
    const Outcome second = Run({"--watch-due", "--all"});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    const QRegularExpression alert(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d 提醒：.+$"),
                                   QRegularExpression::MultilineOption);
    int printed = 0;
    for (auto it = alert.globalMatch(second.out); it.hasNext(); it.next()) ++printed;
    EXPECT_GT(printed, 0) << second.out.toStdString();
    EXPECT_EQ(printed, Scalar("select count(*) from AlertLog"));
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='complete'"), 2);
}

TEST_F(WatchCli, TwoProcessesRunEachEntryOnce) {
    StartMarket(0, 3);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Run({"--watch-add", Shop(), "--threads", "3"}).code, 0);
    auto one = Launch({"--watch-due", "--all"});
    auto two = Launch({"--watch-due", "--all"});
    EXPECT_EQ(Finish(*one).code, 0);
    EXPECT_EQ(Finish(*two).code, 0);
    EXPECT_EQ(Scalar("select count(*) from RunInfo"), 4);
    EXPECT_EQ(Scalar("select count(distinct LastSID) from WatchList where LastStatus='complete'"),
              4);
}

TEST_F(WatchCli, ALockedDatabaseEndsWithAMessageAndLosesNothing) {
    StartMarket(0, 3);
    ASSERT_EQ(Run({"--watch-add", Shop()}).code, 0);
    Database holder(dbPath_.toStdString());
    Query q(holder);
    q.ExecSQL("BEGIN IMMEDIATE");  // another program in the middle of writing
    const Outcome locked = Run({"--watch-due"});
    q.ExecSQL("ROLLBACK");
    EXPECT_EQ(locked.code, 1);
    EXPECT_TRUE(locked.err.contains("locked")) << locked.err.toStdString();
    EXPECT_EQ(Scalar("select count(*) from WatchList where ClaimedBy='' and LastStatus=''"), 1);
    EXPECT_EQ(Run({"--watch-due"}).code, 0);  // the entry is still due, and runs now
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='complete'"), 1);
}

TEST_F(WatchCli, SigtermDuringAWatchedRunStopsItAsStopDoes) {
    StartMarket(0, 40, 100);
    ASSERT_EQ(Run({"--watch-add", Shop(), "--threads", "1"}).code, 0);
    auto watch = Launch({"--watch"});
    QString out;
    // One downloader: by its third item, the first two are stored.
    for (int i = 0; i < 600 && out.count("正在读取 ") < 3; ++i) {
        watch->waitForReadyRead(100);
        out += QString::fromUtf8(watch->readAllStandardOutput());
    }
    ASSERT_GE(out.count("正在读取 "), 3) << out.toStdString();
    ::kill(static_cast<pid_t>(watch->processId()), SIGTERM);
    const Outcome o = Finish(*watch);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='stopped'"), 1);
    const std::int64_t kept = Scalar("select count(*) from ItemList");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
    // Still due, unclaimed: the next start runs it again.
    EXPECT_EQ(Scalar("select count(*) from WatchList where ClaimedBy='' and Failures=0 and "
                     "LastStatus='stopped'"),
              1);
}

// --watch-due runs on the calling thread of the program: a Ctrl-C stops the
// run under way as Stop does (exit 0, the rows kept), a second one ends it
// at once (exit 130).
TEST_F(WatchCli, CtrlCDuringWatchDueStopsTheRunAndASecondEndsIt) {
    for (const int ctrlCs : {1, 2}) {
        SCOPED_TRACE(ctrlCs);
        StartMarket(0, 40, 100);
        ASSERT_EQ(Run({"--watch-add", Shop(), "--threads", "1"}).code, 0);
        auto due = Launch({"--watch-due", "--all"});
        QString out;
        for (int i = 0; i < 600 && out.count("正在读取 ") < 3; ++i) {
            due->waitForReadyRead(100);
            out += QString::fromUtf8(due->readAllStandardOutput());
        }
        ASSERT_GE(out.count("正在读取 "), 3) << out.toStdString();
        for (int i = 0; i < ctrlCs; ++i) {
            ::kill(static_cast<pid_t>(due->processId()), SIGINT);
            due->waitForReadyRead(200);
        }
        const Outcome o = Finish(*due);
        EXPECT_EQ(o.code, ctrlCs == 1 ? 0 : 130) << o.err.toStdString();
        EXPECT_TRUE((out + o.out).contains(QStringLiteral("收到停止信号")));
        if (ctrlCs == 1) {
            EXPECT_EQ(Scalar("select count(*) from RunInfo where Status='stopped'"), 1);
            const std::int64_t kept = Scalar("select count(*) from ItemList");
            EXPECT_GT(kept, 0);
            EXPECT_LT(kept, 40);
        }
        ASSERT_EQ(Run({"--watch-remove", QString::number(ctrlCs)}).code, 0);
    }
}

}  // namespace
}  // namespace vekt::testing
