// The harvest window: its controls, the limits' rules, Start and Stop, and a
// whole harvest of the demo shop started from it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/Dialogs.h"
#include "common/SpinUntil.h"
#include "common/TlsServer.h"
#include "demo/DemoMarket.h"
#include "harvest/FmReadData.h"
#include "harvest/HarvestRun.h"
#include "store/Database.h"
#include "store/Query.h"

namespace vekt::testing {
namespace {

class FmReadDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = QDir(dir_.path()).filePath("ui.hdb").toStdString();
        Database::CreateFile(path);
        db_ = std::make_unique<Database>(path);
        demo::DemoOptions options;
        options.items = 30;
        options.seed = 3;
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
        form_ = std::make_unique<TFmReadData>(*db_, nullptr, market_->Hosts());
        form_->Run().SetPauses(RunPauses::None());
        ui::SetAutoAnswer(true);
        ui::ResetShown();
    }
    void TearDown() override {
        form_.reset();
        market_.reset();
        ui::SetAutoAnswer(false);
    }

    template <typename W>
    W* Find(const char* name) {
        W* w = form_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList LogLines() { return Find<QPlainTextEdit>("mmoLog")->toPlainText().split('\n'); }
    bool WaitFor(const std::function<bool()>& done) { return testing::SpinUntil(done, 120000); }

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<demo::DemoMarket> market_;
    std::unique_ptr<TFmReadData> form_;
};

TEST_F(FmReadDataTest, ShowsItsControlsAndResetsOnEveryShowing) {
    form_->show();
    EXPECT_EQ(form_->windowTitle(), "分析店铺");
    EXPECT_EQ(form_->size(), QSize(458, 370));
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowCloseButtonHint);
    auto* type = Find<QComboBox>("cbbInputType");
    EXPECT_FALSE(type->isEnabled());
    EXPECT_EQ(type->currentText(), "店铺地址");
    EXPECT_EQ(type->count(), 2);
    EXPECT_EQ(type->itemText(0), "掌柜名称");
    EXPECT_EQ(Find<QLabel>("lbl1")->text(), "每个宝贝最多只下载");
    EXPECT_EQ(Find<QLabel>("lbl2")->text(), "个买家记录 ");
    EXPECT_EQ(Find<QLabel>("lbl3")->text(), "个评价记录(0代表所有)");
    EXPECT_EQ(Find<QLabel>("lblThrCount")->text(), "设置线程数");
    EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), "300");
    EXPECT_EQ(Find<QLineEdit>("edtMaxRateCount")->text(), "300");
    auto* threads = Find<QSpinBox>("edtThrCount");
    EXPECT_EQ(threads->value(), 6);
    EXPECT_EQ(threads->minimum(), 1);
    EXPECT_EQ(threads->maximum(), 30);
    EXPECT_EQ(Find<QPushButton>("btnStart")->text(), "开始分析");
    EXPECT_EQ(Find<QPushButton>("btnStop")->text(), "停止分析");
    EXPECT_EQ(Find<QPushButton>("btnMinimize")->text(), "最小化");
    EXPECT_EQ(Find<QPushButton>("btnClose")->text(), "关闭");
    EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnStop")->isEnabled());
    EXPECT_TRUE(Find<QPlainTextEdit>("mmoLog")->isReadOnly());
    EXPECT_EQ(LogLines(), (QStringList{"请输入您要分析的店铺地址,再点开始分析! ",
                                       "要分析的店铺必须要有店铺,且要有在售中的宝贝."}));

    // Limits and thread count keep their values; the input and log do not.
    Find<QLineEdit>("edtInput")->setText("http://x/");
    Find<QLineEdit>("edtMaxBuyerCount")->setText("20");
    threads->setValue(3);
    form_->hide();
    form_->show();
    EXPECT_EQ(Find<QLineEdit>("edtInput")->text(), "");
    EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), "20");
    EXPECT_EQ(threads->value(), 3);
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_F(FmReadDataTest, BlankInputAsksForAnAddressAndNormalisesTheLimits) {
    form_->show();
    Find<QLineEdit>("edtInput")->setText("   ");
    Find<QLineEdit>("edtMaxBuyerCount")->setText("");
    Find<QLineEdit>("edtMaxRateCount")->setText("");
    QTest::mouseClick(Find<QPushButton>("btnStart"), Qt::LeftButton);
    EXPECT_EQ(ui::LastShown().caption, "提示");
    EXPECT_EQ(ui::LastShown().text, "请先输入要分析的店铺旺旺名或地址!");
    EXPECT_EQ(ui::LastShown().icon, QMessageBox::Information);
    EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), "300");
    EXPECT_EQ(Find<QLineEdit>("edtMaxRateCount")->text(), "300");
    EXPECT_FALSE(form_->Run().Running());
    EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());

    Find<QLineEdit>("edtMaxBuyerCount")->setText("0");
    Find<QLineEdit>("edtMaxRateCount")->setText(" 25");
    QTest::mouseClick(Find<QPushButton>("btnStart"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), "0");
    EXPECT_EQ(Find<QLineEdit>("edtMaxRateCount")->text(), "25");
}

// A limit that is no whole number from 0 to 1000000 is said, in the same
// words as in the watch list's dialog, and nothing starts: it is never read
// as 300 or as "all" behind the user's back.
TEST_F(FmReadDataTest, ALimitOutOfRangeIsRefusedAndNothingStarts) {
    form_->show();
    Find<QLineEdit>("edtInput")->setText(QString::fromStdString(market_->ShopAddress()));
    struct Case {
        const char* buyers;
        const char* reviews;
        const char* rule;  // the limit named; empty when both are good
    };
    const Case cases[] = {
        {"99999999999999", "300", "成交记录上限须为 0（全部）到 1000000 之间的整数"},
        {"300", "-5", "评价记录上限须为 0（全部）到 1000000 之间的整数"},
        {"12abc", "300", "成交记录上限"},
        {"1.5", "300", "成交记录上限"},
        {"300", "1000001", "评价记录上限"},
        {"+7", "300", "成交记录上限"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buyers) + " / " + c.reviews);
        ui::ResetShown();
        Find<QLineEdit>("edtMaxBuyerCount")->setText(c.buyers);
        Find<QLineEdit>("edtMaxRateCount")->setText(c.reviews);
        form_->btnStartClick();
        EXPECT_FALSE(form_->Run().Running());
        ASSERT_EQ(ui::ShownCount(), 1);
        EXPECT_EQ(ui::LastShown().caption, "提示");
        EXPECT_TRUE(ui::LastShown().text.startsWith(QString::fromUtf8(c.rule)))
            << ui::LastShown().text.toStdString();
        EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), c.buyers);  // kept to be corrected
        EXPECT_EQ(Find<QLineEdit>("edtMaxRateCount")->text(), c.reviews);
    }
    Query q(*db_);
    q.Open("select count(*) from RunInfo");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 0);

    // Full-width digits, as a Chinese input method types them, are digits;
    // the bounds themselves are accepted.
    Find<QLineEdit>("edtMaxBuyerCount")->setText(QStringLiteral("１０００"));
    Find<QLineEdit>("edtMaxRateCount")->setText("1000000");
    form_->btnStartClick();
    EXPECT_TRUE(form_->Run().Running());
    EXPECT_EQ(Find<QLineEdit>("edtMaxBuyerCount")->text(), "1000");
    form_->btnStopClick();
    ASSERT_TRUE(WaitFor([&] { return !form_->Run().Running(); }));
}

// The address, thread count and limits of the last run started are offered
// again when the window is shown again, and after a restart of the program.
TEST_F(FmReadDataTest, TheLastInputIsOfferedAgainAcrossRestarts) {
    const QString file = QDir(dir_.path()).filePath("config/vekt/layout.conf");
    form_->SetSettingsFile(file);
    form_->show();
    const QString address = QString::fromStdString(market_->ShopAddress());
    Find<QLineEdit>("edtInput")->setText(address);
    Find<QSpinBox>("edtThrCount")->setValue(4);
    Find<QLineEdit>("edtMaxBuyerCount")->setText("25");
    Find<QLineEdit>("edtMaxRateCount")->setText("0");
    form_->btnStartClick();
    ASSERT_TRUE(WaitFor([&] { return !form_->Run().Running(); }));
    form_->btnCloseClick();
    form_->show();
    EXPECT_EQ(Find<QLineEdit>("edtInput")->text(), address);
    form_->btnCloseClick();

    // The program started again.
    TFmReadData again(*db_, nullptr, market_->Hosts());
    again.SetSettingsFile(file);
    again.show();
    EXPECT_EQ(again.findChild<QLineEdit*>("edtInput")->text(), address);
    EXPECT_EQ(again.findChild<QSpinBox*>("edtThrCount")->value(), 4);
    EXPECT_EQ(again.findChild<QLineEdit*>("edtMaxBuyerCount")->text(), "25");
    EXPECT_EQ(again.findChild<QLineEdit*>("edtMaxRateCount")->text(), "0");
    again.btnCloseClick();

    // A file changed by hand gives nothing that the window would refuse.
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("HarvestWindow/threads", 99);
        settings.setValue("HarvestWindow/maxBuyers", "-5");
    }
    TFmReadData edited(*db_, nullptr, market_->Hosts());
    edited.SetSettingsFile(file);
    EXPECT_EQ(edited.findChild<QSpinBox*>("edtThrCount")->value(), 6);
    EXPECT_EQ(edited.findChild<QLineEdit*>("edtMaxBuyerCount")->text(), "300");
    EXPECT_EQ(edited.findChild<QLineEdit*>("edtMaxRateCount")->text(), "0");
}

TEST_F(FmReadDataTest, OnlyTheCloseButtonClosesIt) {
    form_->show();
    form_->close();
    EXPECT_TRUE(form_->isVisible());
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    EXPECT_TRUE(form_->isVisible());
    QTest::mouseClick(Find<QPushButton>("btnClose"), Qt::LeftButton);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->result(), QDialog::Rejected);
}

TEST_F(FmReadDataTest, StopWithoutARunSetsTheFlagUntilTheNextStart) {
    form_->show();
    form_->btnStopClick();
    EXPECT_TRUE(form_->Run().StopRequested());
    EXPECT_TRUE(LogLines().last().endsWith("正在终止程序,此过程可能需要几分钟时间,请稍候..."));
    Find<QLineEdit>("edtInput")->setText(QString::fromStdString(market_->ShopAddress()));
    QTest::mouseClick(Find<QPushButton>("btnStart"), Qt::LeftButton);
    EXPECT_FALSE(form_->Run().StopRequested());
    form_->btnStopClick();
    ASSERT_TRUE(WaitFor([&] { return !form_->Run().Running(); }));
}

TEST_F(FmReadDataTest, HarvestsTheDemoShop) {
    form_->show();
    const demo::DemoShop& shop = market_->Shop();
    // Typed as copied from a browser bar: no scheme, a space in front. The box
    // then shows the address the run reads.
    std::string typed = market_->ShopAddress();
    ASSERT_EQ(typed.rfind("http://", 0), 0u);
    typed = " " + typed.substr(7);
    Find<QLineEdit>("edtInput")->setText(QString::fromStdString(typed));
    QTest::mouseClick(Find<QPushButton>("btnStart"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("edtInput")->text().toStdString(), market_->ShopAddress());
    EXPECT_FALSE(Find<QPushButton>("btnStart")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btnStop")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Find<QPushButton>("btnStart")->isEnabled(); }));
    EXPECT_FALSE(Find<QPushButton>("btnStop")->isEnabled());

    const QStringList log = LogLines();
    EXPECT_TRUE(log.last().endsWith("程序执行完成!"));
    EXPECT_TRUE(
        log[2].endsWith(QString::fromStdString("开始读 " + market_->ShopAddress() + " 的数据...")))
        << log.join("\n").toStdString();
    const std::string sid = form_->Run().RunSID().toStdString();
    Query q(*db_);
    q.Open("select * from ShopList where SID=?", {Value(sid)});
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.AsText("WWName"), shop.Nick());
    EXPECT_EQ(q.AsInteger("ItemCount"), static_cast<int>(shop.Items().size()));

    if (const QByteArray out = qgetenv("VEKT_SCREENSHOT_DIR"); !out.isEmpty())
        form_->grab().save(QDir(QString::fromLocal8Bit(out)).filePath("FmReadData.png"));
}

// An https address as a browser bar shows it, with a line break pasted after
// it: the window reads the shop over TLS, trusting the market's CA file.
TEST_F(FmReadDataTest, HarvestsTheDemoShopOverHttps) {
    demo::DemoOptions options;
    options.items = 12;
    options.tls = true;
    demo::DemoMarket market(options);
    market.Start();
    const PemFile ca(market.CaCertificatePem());
    HostSettings hosts = market.Hosts();
    hosts.transport.caBundle = ca.Path();
    form_ = std::make_unique<TFmReadData>(*db_, nullptr, hosts);
    form_->Run().SetPauses(RunPauses::None());
    form_->show();
    ASSERT_EQ(market.ShopAddress().rfind("https://", 0), 0u);
    Find<QLineEdit>("edtInput")->setText(QString::fromStdString(market.ShopAddress() + "\n"));
    QTest::mouseClick(Find<QPushButton>("btnStart"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("edtInput")->text().toStdString(), market.ShopAddress());
    ASSERT_TRUE(WaitFor([&] { return Find<QPushButton>("btnStart")->isEnabled(); }));
    const QStringList log = LogLines();
    EXPECT_TRUE(log.filter(QStringLiteral("采集结果: 完整")).size() == 1)
        << log.join("\n").toStdString();
    Query q(*db_);
    q.Open("select * from ShopList where SID=?", {Value(form_->Run().RunSID().toStdString())});
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.AsText("ShopURL"), market.ShopAddress());
    EXPECT_EQ(q.AsInteger("ItemCount"), 12);
    form_.reset();
}

TEST_F(FmReadDataTest, ThreadCountTypedPastItsRangeShowsTheNearestBound) {
    form_->show();
    auto* threads = Find<QSpinBox>("edtThrCount");
    const std::pair<const char*, int> cases[] = {{"999", 30}, {"31", 30}, {"0", 1}, {"12", 12}};
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed);
        threads->selectAll();
        QTest::keyClicks(threads, typed);
        QTest::keyClick(threads, Qt::Key_Return);
        EXPECT_EQ(threads->value(), shown);
        EXPECT_EQ(threads->text(), QString::number(shown));
    }
    // Start takes the number still being typed, clamped.
    threads->selectAll();
    QTest::keyClicks(threads, "500");
    Find<QLineEdit>("edtInput")->setText("   ");
    form_->btnStartClick();
    EXPECT_EQ(threads->value(), 30);
}

TEST_F(FmReadDataTest, ReopenedDuringARunItShowsThatRun) {
    // Answers slow enough for the run to outlast the reopening.
    demo::DemoOptions options;
    options.items = 3;
    options.latencyMs = 1500;
    demo::DemoMarket slow(options);
    slow.Start();
    TFmReadData form(*db_, nullptr, slow.Hosts());
    form.Run().SetPauses(RunPauses::None());
    form.show();
    auto* input = form.findChild<QLineEdit*>("edtInput");
    auto* start = form.findChild<QPushButton*>("btnStart");
    auto* stop = form.findChild<QPushButton*>("btnStop");
    auto* log = form.findChild<QPlainTextEdit*>("mmoLog");
    input->setText(QString::fromStdString(slow.ShopAddress()));
    start->click();
    ASSERT_TRUE(form.Run().Running());
    const QString logDuringRun = log->toPlainText();
    ASSERT_TRUE(logDuringRun.contains("开始读")) << logDuringRun.toStdString();

    form.findChild<QPushButton*>("btnClose")->click();
    ASSERT_FALSE(form.isVisible());
    form.show();
    ASSERT_TRUE(form.Run().Running());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(log->toPlainText().startsWith(logDuringRun));
    EXPECT_EQ(input->text(), QString::fromStdString(slow.ShopAddress()));

    // Once the run is over, a new showing is the idle one again.
    stop->click();
    ASSERT_TRUE(WaitFor([&] { return !form.Run().Running(); }));
    form.findChild<QPushButton*>("btnClose")->click();
    form.show();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(log->toPlainText().split('\n').size(), 2);
    form.findChild<QPushButton*>("btnClose")->click();
    ASSERT_TRUE(WaitFor([&] { return form.Run().ActiveWorkers() == 0; }));
}

}  // namespace
}  // namespace vekt::testing
