// The desktop program as a program: SIGTERM (a logout, a service manager)
// during a run ends it as "退出" does, with the run recorded as stopped and
// its rows kept, instead of a run left "running" until the next open.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/WatchStore.h"

namespace vekt::testing {
namespace {

const QString kProgram = QStringLiteral(VEKT_BINARY_DIR "/src/gui/vekt");

std::int64_t Scalar(const std::string& path, const std::string& sql) {
    Database db(path, Database::ReadOnly{});
    Query q(db);
    q.Open(sql);
    return Query::ToInteger(q.FieldAt(0, 0));
}

TEST(QuitSignalTest, SigtermDuringARunStopsItAndKeepsItsRows) {
    if (!QFile::exists(kProgram)) GTEST_SKIP() << "vekt is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // vekt takes the database beside itself: a copy of the program in a
    // folder of its own, so no database of the build folder is touched.
    const QString program = dir.filePath("vekt");
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const std::string path = dir.filePath("vektdb.hdb").toStdString();
    Database::CreateFile(path);

    demo::DemoOptions options;
    options.items = 40;
    options.seed = 7;
    options.latencyMs = 40;
    demo::DemoMarket market(options);
    market.Start();
    {
        // A watched shop that is due: the program harvests it at once, in
        // the background, one item at a time.
        Database db(path);
        WatchEntry entry;
        entry.shopUrl = market.ShopAddress();
        entry.schedule = "every 24 hours";
        entry.threads = 1;
        entry.maxBuyers = 30;
        entry.maxReviews = 20;
        entry.nextRunAt = FormatDbDateTime(NowDateTime() - 1.0 / 24);
        WatchStore(db).AddEntry(entry);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const HostSettings hosts = market.Hosts();
    for (const HostVariable& v : HostVariables())
        if (v.address)
            env.insert(QString::fromLatin1(v.name), QString::fromStdString(hosts.*v.field));
    env.insert("VEKT_VERSION_INFO_HOST", "http://127.0.0.1:9");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.remove("VEKT_DATABASE_URL");
    QProcess vekt;
    vekt.setProcessEnvironment(env);
    vekt.setProcessChannelMode(QProcess::MergedChannels);
    vekt.start(program, {});
    ASSERT_TRUE(vekt.waitForStarted());

    // Under way: two items stored, the run still going.
    const bool reading = SpinUntil(
        [&] {
            return Scalar(path, "select count(*) from RunInfo where Status = 'running'") == 1 &&
                   Scalar(path, "select count(*) from ItemList") >= 2;
        },
        120000);
    if (!reading) vekt.kill();
    ASSERT_TRUE(reading) << vekt.readAll().toStdString();

    ::kill(static_cast<pid_t>(vekt.processId()), SIGTERM);
    ASSERT_TRUE(vekt.waitForFinished(60000)) << "vekt did not end after SIGTERM";
    EXPECT_EQ(vekt.exitStatus(), QProcess::NormalExit) << vekt.readAll().toStdString();
    EXPECT_EQ(vekt.exitCode(), 0);

    EXPECT_EQ(Scalar(path, "select count(*) from RunInfo"), 1);
    EXPECT_EQ(Scalar(path, "select count(*) from RunInfo where Status = 'stopped'"), 1);
    const std::int64_t kept = Scalar(path, "select count(*) from ItemList");
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 40);
}

}  // namespace
}  // namespace vekt::testing
