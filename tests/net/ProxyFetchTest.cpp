// Fetching through a proxy: VEKT_PROXY and the standard variables, a proxy
// with and without a password, and every way a proxy can fail, each with a
// clear message that never shows the password.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "common/RefusingPort.h"
#include "common/SilentPort.h"
#include "common/TlsServer.h"
#include "net/PageFetcher.h"
#include "support/ConnectProxy.h"

namespace vekt {
namespace {

using testing::ConnectProxy;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RefusingPort;
using testing::SilentPort;
using testing::TestAuthority;
using testing::TestServer;
using testing::TrustingTestAuthority;

constexpr char kHost[] = "item.taobao.localhost";
constexpr char kPassword[] = "s3cret-Pw";

class Proxies : public ::testing::Test {
protected:
    std::string Address() const { return server.Base(kHost) + "/item.htm?id=1"; }
    std::string Connect() const {
        return "CONNECT " + std::string(kHost) + ":" + std::to_string(server.Port()) + " HTTP/1.1";
    }
    // The page, or the fetch's error message and kind.
    std::string Fetch(const TransportSettings& transport, int timeoutMs = 10000) {
        PageFetcher fetcher(timeoutMs, true);
        fetcher.SetTransport(transport);
        try {
            return fetcher.Get(Address());
        } catch (const FetchError& error) {
            failure = error.Failure();
            return std::string("error: ") + error.what();
        }
    }
    static TransportSettings Through(const std::string& proxy) {
        TransportSettings transport = TrustingTestAuthority();
        transport.proxy = proxy;
        return transport;
    }

    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server{&identity, [](demo::DemoServer& s) {
                          s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
                              res.set_content("item", "text/plain");
                          });
                      }};
    FetchFailure failure = FetchFailure::Other;
};

TEST_F(Proxies, VektProxyTunnelsHttpsThroughConnect) {
    ConnectProxy proxy;
    EXPECT_EQ(Fetch(Through(proxy.Address())), "item");
    EXPECT_THAT(proxy.RequestLines(), Contains(Connect()));
    EXPECT_EQ(proxy.Tunnels(), 1);
}

TEST_F(Proxies, AProxyPasswordIsSentAndNeverShown) {
    ConnectProxy proxy("vekt", kPassword);
    EXPECT_EQ(Fetch(Through(proxy.Address())), "item");
    EXPECT_EQ(proxy.Tunnels(), 1);

    const std::string wrong = Fetch(Through("http://vekt:wrong-" + std::string(kPassword) +
                                            "@127.0.0.1:" + std::to_string(proxy.Port())));
    EXPECT_THAT(wrong, HasSubstr("代理服务器不接受所给的用户名和密码(HTTP 407)"));
    EXPECT_THAT(wrong, HasSubstr("vekt:***@127.0.0.1"));
    EXPECT_THAT(wrong, Not(HasSubstr(kPassword)));
    EXPECT_EQ(failure, FetchFailure::Setup);

    EXPECT_THAT(Fetch(Through(proxy.Address(false))),
                HasSubstr("代理服务器要求用户名和密码(HTTP 407): http://127.0.0.1:"));
    EXPECT_EQ(proxy.Tunnels(), 1);
}

TEST_F(Proxies, TheStandardVariablesServeTheirSchemeAndVektProxyWins) {
    ConnectProxy proxy;
    RefusingPort refusing;
    const std::string dead = "http://127.0.0.1:" + std::to_string(refusing.Port());

    TransportSettings standard = TrustingTestAuthority();
    standard.httpProxy = dead;  // for http addresses only
    standard.httpsProxy = proxy.Address();
    EXPECT_EQ(Fetch(standard), "item");
    EXPECT_EQ(proxy.Tunnels(), 1);

    standard.httpsProxy.clear();
    standard.allProxy = proxy.Address();
    EXPECT_EQ(Fetch(standard), "item");
    EXPECT_EQ(proxy.Tunnels(), 2);

    // no_proxy names hosts reached straight.
    standard.httpsProxy = dead;
    standard.noProxy = "localhost";
    EXPECT_EQ(Fetch(standard), "item");
    EXPECT_EQ(proxy.Tunnels(), 2);

    // VEKT_PROXY covers every request, no_proxy's hosts too.
    TransportSettings own = standard;
    own.proxy = proxy.Address();
    EXPECT_EQ(Fetch(own), "item");
    EXPECT_EQ(proxy.Tunnels(), 3);
}

TEST_F(Proxies, AProxyThatRefusesOrNeverAnswersSaysSo) {
    RefusingPort refusing;
    const std::string refused = Fetch(Through("http://u:" + std::string(kPassword) +
                                              "@127.0.0.1:" + std::to_string(refusing.Port())));
    EXPECT_THAT(refused, HasSubstr("连不上代理服务器 http://u:***@127.0.0.1:"));
    EXPECT_THAT(refused, Not(HasSubstr(kPassword)));
    EXPECT_EQ(failure, FetchFailure::Connection);

    SilentPort silent;
    const std::string silence =
        Fetch(Through("http://127.0.0.1:" + std::to_string(silent.Port())), 300);
    EXPECT_THAT(silence, HasSubstr("代理服务器 http://127.0.0.1:"));
    EXPECT_THAT(silence, HasSubstr("没有回应: Read timed out"));
    EXPECT_EQ(failure, FetchFailure::TimedOut);
}

TEST(TransportSettings, ReadTheVariablesLowerCaseFirst) {
    const char* names[] = {"VEKT_CA_BUNDLE", "VEKT_PROXY",  "http_proxy", "HTTP_PROXY",
                           "https_proxy",    "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                           "no_proxy",       "NO_PROXY"};
    // The variables as the test found them come back at its end.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    setenv("HTTP_PROXY", "http://upper:1", 1);
    setenv("https_proxy", "http://lower:2", 1);
    setenv("HTTPS_PROXY", "http://upper:2", 1);
    setenv("ALL_PROXY", "socks5h://all:3", 1);
    setenv("NO_PROXY", "intranet.example", 1);
    setenv("VEKT_CA_BUNDLE", "/etc/vekt/ca.pem", 1);
    TransportSettings s = TransportSettings::FromEnvironment();
    setenv("VEKT_PROXY", "socks5h://own:4", 1);
    const TransportSettings own = TransportSettings::FromEnvironment();
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    EXPECT_EQ(s.caBundle, "/etc/vekt/ca.pem");
    EXPECT_EQ(s.ProxyFor("http://shop1.taobao.com/"), "http://upper:1");
    EXPECT_EQ(s.ProxyFor("HTTPS://shop1.taobao.com/"), "http://lower:2");
    EXPECT_EQ(s.NoProxyList(), "intranet.example");
    s.httpProxy.clear();
    EXPECT_EQ(s.ProxyFor("http://shop1.taobao.com/"), "socks5h://all:3");
    EXPECT_EQ(own.ProxyFor("http://shop1.taobao.com/"), "socks5h://own:4");
    EXPECT_EQ(own.ProxyFor("https://shop1.taobao.com/"), "socks5h://own:4");
    EXPECT_EQ(own.NoProxyList(), "");
}

TEST(TransportSettings, AProxyThatIsNoAddressIsAProblem) {
    struct Case {
        const char* proxy;
        bool usable;
    } cases[] = {
        {"http://127.0.0.1:3128", true},
        {"HTTP://proxy.corp.example:8080/", true},
        {"http://user:p%40ss@proxy.corp.example:8080", true},
        {"socks5h://127.0.0.1:1080", true},
        {"http://[::1]:3128", true},
        {"proxy.corp.example:8080", false},  // the scheme says which kind of proxy
        {"socks5://127.0.0.1:1080", false},  // names resolved by the proxy only
        {"ftp://proxy.corp.example", false},
        {"http://", false},
        {"http://:3128", false},
        {"http://proxy:99999", false},
        {"http://proxy:port", false},
        {"http://pro xy:3128", false},
        {"http://proxy:3128/path", false},
        {"代理服务器", false},
    };
    for (const Case& c : cases) {
        TransportSettings s;
        s.proxy = c.proxy;
        EXPECT_EQ(s.Problem().empty(), c.usable) << c.proxy << ": " << s.Problem();
    }
    TransportSettings secret;
    secret.proxy = "ftp://me:" + std::string(kPassword) + "@proxy";
    EXPECT_EQ(secret.Problem(),
              "VEKT_PROXY 不是代理地址(应为 http://主机:端口 或 socks5h://主机:端口): "
              "ftp://me:***@proxy");
}

TEST(TransportSettings, PasswordsAreMasked) {
    EXPECT_EQ(MaskProxyPassword("http://me:pw@proxy:3128"), "http://me:***@proxy:3128");
    EXPECT_EQ(MaskProxyPassword("socks5h://me:p@w@proxy:1080/"), "socks5h://me:***@proxy:1080/");
    EXPECT_EQ(MaskProxyPassword("me:pw@proxy:3128"), "me:***@proxy:3128");
    EXPECT_EQ(MaskProxyPassword("http://me@proxy:3128"), "http://me@proxy:3128");
    EXPECT_EQ(MaskProxyPassword("http://proxy:3128/a@b"), "http://proxy:3128/a@b");

    TransportSettings s;
    s.proxy = "http://me:p%40ss@proxy:3128";
    EXPECT_EQ(HideProxyPasswords("failed at http://me:p%40ss@proxy:3128 with p@ss", s),
              "failed at http://me:***@proxy:3128 with ***");
}

}  // namespace
}  // namespace vekt
