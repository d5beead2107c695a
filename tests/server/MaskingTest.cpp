// A password in the server's address never reaches the programs' output,
// whether it is right or wrong, and a server that is down ends the programs
// with a clear message and exit 1.

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QUrl>

#include "CliRun.h"
#include "common/RefusingPort.h"
#include "support/PgCluster.h"

namespace vekt::test {
namespace {

using testing::RefusingPort;

const char kPassword[] = "Sh0p:s@fe/pa%ss#7";
const char kWrongPassword[] = "Wr0ng:gu@ss/%9";

// Neither the password nor its percent-encoded form is in the output.
void ExpectNoSecret(const Outcome& o, const char* password) {
    const QByteArray raw(password);
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(raw));
    for (const QByteArray* stream : {&o.out, &o.err}) {
        EXPECT_FALSE(stream->contains(raw)) << stream->toStdString();
        EXPECT_FALSE(stream->contains(encoded)) << stream->toStdString();
    }
}

// The commands of both programs that open the database, each given the
// database as --db or through the setting.
struct Use {
    const QString* program;
    QStringList args;
};

const Use kUses[] = {
    {&kHarvestProgram, {"--watch-list"}},
    {&kHarvestProgram, {"--watch-due"}},
    {&kHarvestProgram, {"--import", "/nonexistent/old.hdb"}},
    {&kHarvestProgram, {"http://127.0.0.1:9/"}},
    {&kReportProgram, {"snapshots"}},
};

Outcome RunWithDatabase(const Use& use, const std::string& address, bool throughSetting) {
    const QString db = QString::fromStdString(address);
    if (!throughSetting) return RunProgram(*use.program, QStringList{"--db", db} + use.args);
    QProcessEnvironment setting;
    setting.insert(QStringLiteral("VEKT_DATABASE_URL"), db);
    return RunProgram(*use.program, use.args, setting);
}

TEST(Masking, NoPasswordIsPrintedRightOrWrong) {
    PgCluster& cluster = PgCluster::Shared();
    cluster.AddUser("mei_lin", kPassword);
    const std::string name = cluster.NewDatabaseName("mei_lin");
    const std::string base =
        "postgresql://mei_lin@127.0.0.1:" + std::to_string(cluster.Port()) + "/" + name;
    const std::string asParameter =
        base + "?password=" + QUrl::toPercentEncoding(kPassword).toStdString();
    const std::string right = cluster.Address(name, "mei_lin", kPassword);
    const std::string wrong = cluster.Address(name, "mei_lin", kWrongPassword);

    for (const std::string& address : {right, asParameter}) {
        for (bool throughSetting : {false, true}) {
            SCOPED_TRACE(std::string(throughSetting ? "setting " : "--db ") + address);
            const Outcome init =
                RunProgram(kHarvestProgram, {"--init-db", QString::fromStdString(address)});
            EXPECT_EQ(init.code, 0) << init.err.toStdString();
            EXPECT_TRUE(init.out.contains("***")) << init.out.toStdString();
            ExpectNoSecret(init, kPassword);
            for (const Use& use : kUses) {
                // A harvest that opened the server spends its time on the shop:
                // the other uses cover opening it.
                if (use.args.first().startsWith("http")) continue;
                SCOPED_TRACE(use.args.join(' ').toStdString());
                const Outcome o = RunWithDatabase(use, address, throughSetting);
                ExpectNoSecret(o, kPassword);
                if (use.args.first() == "--import") {
                    EXPECT_EQ(o.code, 1);
                    EXPECT_TRUE(o.err.contains("***")) << o.err.toStdString();  // names the server
                } else {
                    EXPECT_EQ(o.code, 0) << o.err.toStdString();
                }
            }
        }
    }

    for (bool throughSetting : {false, true}) {
        for (const Use& use : kUses) {
            SCOPED_TRACE(use.args.join(' ').toStdString());
            const Outcome o = RunWithDatabase(use, wrong, throughSetting);
            EXPECT_EQ(o.code, 1);
            EXPECT_TRUE(o.err.contains("无法连接数据库服务器")) << o.err.toStdString();
            EXPECT_TRUE(o.err.contains("password authentication failed")) << o.err.toStdString();
            EXPECT_TRUE(o.err.contains("mei_lin:***@")) << o.err.toStdString();
            ExpectNoSecret(o, kWrongPassword);
        }
    }
    const Outcome init = RunProgram(kHarvestProgram, {"--init-db", QString::fromStdString(wrong)});
    EXPECT_EQ(init.code, 1);
    ExpectNoSecret(init, kWrongPassword);
}

TEST(Masking, AServerThatIsDownEndsWithExitOne) {
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    const std::string address = "postgresql://mei_lin:" + std::string("s3cret") +
                                "@127.0.0.1:" + std::to_string(refusing.Port()) + "/vekt";
    for (bool throughSetting : {false, true}) {
        for (const Use& use : kUses) {
            SCOPED_TRACE(use.args.join(' ').toStdString());
            const Outcome o = RunWithDatabase(use, address, throughSetting);
            EXPECT_EQ(o.code, 1);
            EXPECT_TRUE(o.err.contains("无法连接数据库服务器")) << o.err.toStdString();
            EXPECT_TRUE(o.err.contains(QByteArray::number(refusing.Port())));
            EXPECT_FALSE(o.err.contains("找不到数据文件"));
            ExpectNoSecret(o, "s3cret");
        }
    }
}

}  // namespace
}  // namespace vekt::test
