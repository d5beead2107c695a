// Harvests over https: every way the TLS or the proxy can fail ends the run
// with a clear log line and an honest state (the run incomplete, its items
// failed, nothing stored as if read), and a proxy password never shows.

#include "HarvestFixture.h"
#include "common/RefusingPort.h"
#include "common/SilentPort.h"
#include "common/TlsServer.h"
#include "demo/DemoMarket.h"
#include "store/RunInfoStore.h"
#include "support/ConnectProxy.h"

namespace vekt::testing {
namespace {

constexpr char kPassword[] = "s3cret-Pw";

// What a bad-input case changes: the market's certificate, the hosts' scheme
// and the transport settings. Each starts from a TLS market whose authority
// the run trusts.
struct BadSetting {
    demo::DemoOptions options;
    HostSettings hosts;
    std::unique_ptr<PemFile> caFile;
    std::unique_ptr<ConnectProxy> proxy;
    std::unique_ptr<RefusingPort> refusing;
    std::unique_ptr<SilentPort> silent;
    int readTimeoutMs = 10000;
};

struct BadCase {
    const char* name;
    void (*before)(BadSetting&);  // before the market starts
    void (*after)(BadSetting&);   // once its port is known
    const char* logLine;          // a line of the run log holds this
};

std::string ProxyAt(int port, const std::string& login = {}) {
    return "http://" + login + "127.0.0.1:" + std::to_string(port);
}

const BadCase kBadCases[] = {
    {"SelfSignedWithoutCaFile",
     [](BadSetting& s) {
         s.options.tlsIdentity = std::make_shared<demo::TlsIdentity>(
             demo::TestCertificateAuthority::SelfSigned(demo::DemoHostNames()));
     },
     [](BadSetting& s) { s.hosts.transport = {}; }, "(自签名证书,没有受信任的机构为它担保"},
    {"CertificateForAnotherHost",
     [](BadSetting& s) {
         s.options.tlsIdentity =
             std::make_shared<demo::TlsIdentity>(TestAuthority().Issue({"www.other.localhost"}));
     },
     nullptr, "(证书不是签发给这个主机名的"},
    {"ExpiredCertificate",
     [](BadSetting& s) {
         s.options.tlsIdentity = std::make_shared<demo::TlsIdentity>(
             TestAuthority().Issue(demo::DemoHostNames(), {-7200, -3600}));
     },
     nullptr, "(证书已过期"},
    {"PlainHttpOnTheHttpsPort", [](BadSetting& s) { s.options.tls = false; }, nullptr,
     "对方不是 https 服务"},
    {"CaFileMissing", nullptr,
     [](BadSetting& s) { s.hosts.transport.caBundle = "/nonexistent/ca.pem"; },
     "VEKT_CA_BUNDLE 指定的证书文件不存在或无法读取: /nonexistent/ca.pem"},
    {"ProxyNotAnAddress", nullptr,
     [](BadSetting& s) { s.hosts.transport.proxy = "proxy.corp.example:3128"; },
     "VEKT_PROXY 不是代理地址"},
    {"ProxyRefuses", nullptr,
     [](BadSetting& s) {
         s.refusing = std::make_unique<RefusingPort>();
         s.hosts.transport.proxy =
             ProxyAt(s.refusing->Port(), "me:" + std::string(kPassword) + "@");
     },
     "连不上代理服务器 http://me:***@127.0.0.1:"},
    {"ProxyAsksForAPassword", nullptr,
     [](BadSetting& s) {
         s.proxy = std::make_unique<ConnectProxy>("me", kPassword);
         s.hosts.transport.proxy = s.proxy->Address(false);
     },
     "代理服务器要求用户名和密码(HTTP 407)"},
    {"ProxyRefusesThePassword", nullptr,
     [](BadSetting& s) {
         s.proxy = std::make_unique<ConnectProxy>("me", "another");
         s.hosts.transport.proxy = ProxyAt(s.proxy->Port(), "me:" + std::string(kPassword) + "@");
     },
     "代理服务器不接受所给的用户名和密码(HTTP 407): http://me:***@127.0.0.1:"},
    {"ProxyNeverAnswers", nullptr,
     [](BadSetting& s) {
         s.silent = std::make_unique<SilentPort>();
         s.hosts.transport.proxy = ProxyAt(s.silent->Port());
         s.readTimeoutMs = 300;
     },
     "没有回应: Read timed out"},
};

class TlsHarvest : public HarvestFixture, public ::testing::WithParamInterface<BadCase> {
protected:
    // Harvests the market's shop with the settings; the run's record.
    std::optional<RunRecord> Harvest(const std::string& address, const HostSettings& hosts,
                                     int readTimeoutMs = 10000) {
        run_ = std::make_unique<HarvestRun>(*db_, hosts);
        RunPauses pauses = RunPauses::None();
        pauses.readTimeoutMs = readTimeoutMs;
        run_->SetPauses(pauses);
        if (!run_->Start(QString::fromStdString(address), 4, 300, 300)) return {};
        const std::string sid = run_->RunSID().toStdString();
        if (!RunToEnd()) return {};
        return RunInfoStore(*db_).Run(sid);
    }
    // Whether a line of the run log holds `text`.
    bool LogHolds(const std::string& text) const {
        for (const QString& line : run_->LogLines())
            if (line.contains(QString::fromStdString(text))) return true;
        return false;
    }
};

TEST_P(TlsHarvest, EndsIncompleteWithAClearLineAndNothingStored) {
    const BadCase& c = GetParam();
    BadSetting s;
    s.options.items = 6;
    s.options.tls = true;
    s.options.tlsIdentity =
        std::make_shared<demo::TlsIdentity>(TestAuthority().Issue(demo::DemoHostNames()));
    if (c.before) c.before(s);
    demo::DemoMarket market(s.options);
    market.Start();
    s.hosts = HostSettings::ForLocalMarket(market.Port(), true);
    s.hosts.transport = TrustingTestAuthority();
    if (c.after) c.after(s);

    // The shop's https address, whether or not the market speaks TLS.
    const auto run =
        Harvest(market.Shop().ShopAddress(market.Port(), true), s.hosts, s.readTimeoutMs);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Incomplete);
    EXPECT_EQ(run->counts.read, 0);
    EXPECT_TRUE(run->counts.AddUp());
    EXPECT_NE(run->note.find("店铺页读取失败"), std::string::npos) << run->note;
    EXPECT_TRUE(LogHolds(c.logLine)) << c.logLine;
    EXPECT_TRUE(LogHas("读取店铺资料失败"));
    EXPECT_FALSE(LogHolds(kPassword));
    EXPECT_EQ(run->note.find(kPassword), std::string::npos);
    EXPECT_EQ(Count("select count(*) from ShopList"), 0);
    EXPECT_EQ(Count("select count(*) from ItemList"), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TlsHarvest, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shop and its list are read over https, but the item host's
// certificate has expired: every item fails with the reason, none is stored
// with figures it never read, and the run is incomplete.
TEST_F(TlsHarvest, ItemsBehindABadCertificateFailAndAreNotStored) {
    demo::DemoOptions options;
    options.items = 5;
    options.tls = true;
    demo::DemoMarket market(options);
    market.Start();
    // One CA file with both authorities: the market's and the item host's.
    const PemFile ca(market.CaCertificatePem() + TestAuthority().CertificatePem());
    const demo::TlsIdentity expired = TestAuthority().Issue(demo::DemoHostNames(), {-7200, -3600});
    TestServer items(&expired, [](demo::DemoServer& server) {
        server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("never read", "text/html");
        });
    });
    HostSettings hosts = market.Hosts();
    hosts.taobaoItemHost = items.Base("item.taobao.localhost");
    hosts.transport.caBundle = ca.Path();

    const auto run = Harvest(market.ShopAddress(), hosts);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Incomplete);
    EXPECT_EQ(run->counts.listed, 5);
    EXPECT_EQ(run->counts.failed, 5);
    EXPECT_NE(run->note.find("没有读到任何宝贝"), std::string::npos) << run->note;
    EXPECT_EQ(Count("select count(*) from ItemList"), 0);
    EXPECT_EQ(Count("select count(*) from ItemIssue where Kind='failed' and Detail like "
                    "'%证书无法验证: item.taobao.localhost (证书已过期%'"),
              5);
    EXPECT_TRUE(LogHolds("证书无法验证: item.taobao.localhost (证书已过期"));
}

}  // namespace
}  // namespace vekt::testing
