// vekt-harvest as a program: a harvest of the demo shop, Ctrl-C once and
// twice, and bad options.

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "HarvestFixture.h"
#include "demo/DemoMarket.h"

namespace vekt::testing {
namespace {

const QString kProgram = QStringLiteral(VEKT_BINARY_DIR "/src/cli/vekt-harvest");

QProcessEnvironment MarketEnvironment(const HostSettings& h) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, std::string> vars[] = {
        {"VEKT_TAOBAO_ITEM_HOST", h.taobaoItemHost},
        {"VEKT_TMALL_ITEM_HOST", h.tmallItemHost},
        {"VEKT_TMALL_RATE_HOST", h.tmallRateHost},
        {"VEKT_TMALL_DETAIL_SERVICE_HOST", h.tmallDetailServiceHost},
        {"VEKT_CREDIT_IMAGE_HOST", h.creditImageHost},
        {"VEKT_MEMBERSHIP_HOST", h.membershipHost},
        {"VEKT_TMALL_DOMAIN", h.tmallDomain},
        {"VEKT_TAOBAO_DOMAIN", h.taobaoDomain},
    };
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromStdString(value));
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
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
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

TEST_F(HarvestCli, BadOptionsAreRefused) {
    const QStringList bad[] = {{"--threads", "0", "http://x/"},
                               {"--threads", "31", "http://x/"},
                               {"--max-buyers", "many", "http://x/"},
                               {"--frobnicate", "http://x/"},
                               {"   "},
                               {}};
    for (const auto& args : bad) {
        Launch(args);
        EXPECT_EQ(Finish(), 2) << args.join(' ').toStdString();
    }
    // --init-db never touches an existing file.
    process_.start(kProgram, {"--init-db", dbPath_});
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(Scalar("select count(*) from ShopList"), 0);
}

}  // namespace
}  // namespace vekt::testing
