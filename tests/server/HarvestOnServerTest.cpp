// vekt-harvest on the server named by VEKT_DATABASE_URL: a harvest, the
// watch list, --watch-due and --watch, with no --db given.

#include <gtest/gtest.h>
#include <signal.h>

#include <QThread>

#include "CliRun.h"
#include "store/Database.h"
#include "store/Query.h"
#include "support/PgCluster.h"

namespace vekt::test {
namespace {

std::int64_t Scalar(Database& db, const std::string& sql) {
    Query q(db);
    q.Open(sql);
    return Query::ToInteger(q.FieldAt(0, 0));
}

TEST(HarvestOnServer, EveryActionUsesTheServerOfTheSetting) {
    demo::DemoOptions options;
    options.items = 6;
    options.seed = 9;
    demo::DemoMarket market(options);
    market.Start();
    const QString shop = QString::fromStdString(market.ShopAddress());
    const std::string address = PgCluster::Shared().NewDatabase();
    QProcessEnvironment env = MarketEnvironment(market);
    env.insert(QStringLiteral("VEKT_DATABASE_URL"), QString::fromStdString(address));
    const auto run = [&](const QStringList& args) {
        const Outcome o = RunProgram(kHarvestProgram, args, env);
        EXPECT_EQ(o.code, 0) << args.join(' ').toStdString() << ": " << o.err.toStdString();
        return o;
    };

    const Outcome harvest = run({"--threads", "3", "--max-buyers", "15", shop});
    EXPECT_TRUE(harvest.out.trimmed().endsWith("程序执行完成!")) << harvest.out.toStdString();
    EXPECT_EQ(run({"--watch-add", shop, "--threads", "3"}).out.trimmed(), "1");
    EXPECT_EQ(run({"--alert-add", "new_item"}).out.trimmed(), "1");
    run({"--watch-due"});
    EXPECT_TRUE(run({"--watch-list", "--format", "csv"}).out.contains(",complete,0,\r\n"));

    Database db(address);
    EXPECT_EQ(Scalar(db, "select count(*) from RunInfo where Status='complete'"), 2);
    EXPECT_EQ(Scalar(db, "select count(*) from ItemList"), 12);

    // --watch runs an entry that falls due while it is up, until SIGTERM.
    EXPECT_EQ(run({"--watch-add", shop, "--threads", "3"}).out.trimmed(), "2");
    auto watch = StartProgram(kHarvestProgram, {"--watch"}, env);
    for (int i = 0;
         i < 600 && Scalar(db, "select count(*) from RunInfo where Status='complete'") < 3; ++i)
        QThread::msleep(100);
    ::kill(static_cast<pid_t>(watch->processId()), SIGTERM);
    const Outcome watched = FinishProgram(*watch);
    EXPECT_EQ(watched.code, 0) << watched.err.toStdString();
    EXPECT_EQ(Scalar(db, "select count(*) from RunInfo where Status='complete'"), 3);
    EXPECT_EQ(Scalar(db, "select count(*) from WatchList where LastStatus='complete'"), 2);
}

}  // namespace
}  // namespace vekt::test
