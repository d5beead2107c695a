// vekt-report prints the same bytes from the server as from the file the
// server's data was imported from.

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "CliRun.h"
#include "support/PgCluster.h"

namespace vekt::test {
namespace {

TEST(ReportParity, EveryReportIsTheSameFromTheServerAsFromTheFile) {
    const HarvestedFile& harvested = HarvestedFile::Shared();
    const std::string name = PgCluster::Shared().NewDatabaseName();
    const QString address = QString::fromStdString(PgCluster::Shared().Address(name));
    const Outcome imported =
        RunProgram(kHarvestProgram, {"--db", address, "--import", harvested.Path()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // The reports below read deal records and reviews from month partitions.
    for (const std::string table : {"buyerlist", "ratelist"}) {
        EXPECT_EQ(
            PgCluster::Shared().Psql(
                name, "select count(*) from " + table + " where tableoid <> '" + table + "_" +
                          harvested.NewSid().substr(0, 4) + "_" + harvested.NewSid().substr(4, 2) +
                          "'::regclass and sid='" + harvested.NewSid() + "'"),
            "0")
            << table;
        EXPECT_NE(PgCluster::Shared().Psql(name, "select count(*) from " + table), "0");
    }

    const QString oldSid = QString::fromStdString(harvested.OldSid());
    const QString newSid = QString::fromStdString(harvested.NewSid());
    const QString seller = QString::fromStdString(harvested.Seller());
    const QStringList commands[] = {
        {"snapshots"},
        {"snapshots", "--seller", seller},
        {"items", newSid},
        {"diff", oldSid, newSid},
        {"diff", newSid, oldSid},
        {"history", "--seller", seller},
        {"history", "--seller", seller, "--item", QString::fromStdString(harvested.ItemId())},
        {"alerts"},
        {"alerts", "--since", "2000-01-01 00:00:00"},
        {"price-effects", "--seller", seller},
        {"price-effects", "--seller", seller, "--days", "2"},
        {"items", "NO-SUCH-SID"},  // the same refusal, exit 2
    };
    for (const QStringList& command : commands) {
        for (const char* format : {"csv", "json", "table"}) {
            const QStringList args = command + QStringList{"--format", format};
            SCOPED_TRACE(args.join(' ').toStdString());
            const Outcome file =
                RunProgram(kReportProgram, QStringList{"--db", harvested.Path()} + args);
            const Outcome server = RunProgram(kReportProgram, QStringList{"--db", address} + args);
            EXPECT_EQ(server.code, file.code) << server.err.toStdString();
            EXPECT_EQ(server.out, file.out);
            EXPECT_EQ(server.err, file.err);
            if (command.first() != "items" || command.last() != "NO-SUCH-SID") {
                EXPECT_EQ(file.code, 0) << file.err.toStdString();
                EXPECT_GT(file.out.count('\n'), 1);
            }
        }
    }

    // VEKT_DATABASE_URL names the server when --db is absent.
    QProcessEnvironment setting;
    setting.insert(QStringLiteral("VEKT_DATABASE_URL"), address);
    const QStringList diff{"diff", oldSid, newSid, "--format", "json"};
    const Outcome fromSetting = RunProgram(kReportProgram, diff, setting);
    EXPECT_EQ(fromSetting.code, 0) << fromSetting.err.toStdString();
    EXPECT_EQ(fromSetting.out,
              RunProgram(kReportProgram, QStringList{"--db", harvested.Path()} + diff).out);
}

}  // namespace
}  // namespace vekt::test
