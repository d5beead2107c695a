// Fetching over https: certificates are always verified, and every way one
// can fail ends in a clear message; redirects cross schemes, and Secure
// cookies stay on https.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/TlsServer.h"
#include "net/ConnectionShare.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::PemFile;
using testing::TestAuthority;
using testing::TestServer;
using testing::TrustingTestAuthority;

constexpr char kHost[] = "shop1.taobao.localhost";

// A server that answers "ok" to every request.
TestServer::SetUp AnswersOk() {
    return [](demo::DemoServer& server) {
        server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
    };
}

struct Outcome {
    std::string page;
    std::string error;
    FetchFailure failure = FetchFailure::Other;
};

Outcome Fetch(const std::string& address, const TransportSettings& transport) {
    PageFetcher fetcher(10000, true);
    fetcher.SetTransport(transport);
    Outcome out;
    try {
        out.page = fetcher.Get(address);
    } catch (const FetchError& error) {
        out.error = error.what();
        out.failure = error.Failure();
    }
    return out;
}

struct CertificateCase {
    const char* name;
    demo::TlsIdentity (*identity)();
    bool trustTestAuthority;
    const char* reason;  // empty: the page is read
};

const CertificateCase kCertificateCases[] = {
    {"Trusted", [] { return TestAuthority().Issue(demo::DemoHostNames()); }, true, ""},
    {"SelfSignedWithoutCaFile",
     [] { return demo::TestCertificateAuthority::SelfSigned(demo::DemoHostNames()); }, false,
     "自签名证书"},
    // A CA file trusts its own authority, not every certificate.
    {"SelfSignedBesideACaFile",
     [] { return demo::TestCertificateAuthority::SelfSigned(demo::DemoHostNames()); }, true,
     "自签名证书"},
    {"AuthorityNotGiven", [] { return TestAuthority().Issue(demo::DemoHostNames()); }, false,
     "签发机构不受信任"},
    {"AnotherHost", [] { return TestAuthority().Issue({"www.other.localhost"}); }, true,
     "证书不是签发给这个主机名的"},
    {"Expired",
     [] {
         return TestAuthority().Issue(demo::DemoHostNames(), {-7200, -3600});
     },
     true, "证书已过期"},
};

class Certificates : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(Certificates, AreVerifiedAgainstTheSystemAndTheCaFile) {
    const CertificateCase& c = GetParam();
    const demo::TlsIdentity identity = c.identity();
    TestServer server(&identity, AnswersOk());
    const Outcome out = Fetch(server.Base(kHost) + "/",
                              c.trustTestAuthority ? TrustingTestAuthority() : TransportSettings{});
    if (*c.reason == '\0') {
        EXPECT_EQ(out.page, "ok");
        EXPECT_EQ(out.error, "");
        return;
    }
    EXPECT_THAT(out.error, HasSubstr("证书无法验证: " + std::string(kHost)));
    EXPECT_THAT(out.error, HasSubstr(c.reason));
    EXPECT_EQ(out.failure, FetchFailure::Tls);
    EXPECT_EQ(out.page, "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, Certificates, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Https, PlainHttpOnTheHttpsPortSaysSo) {
    TestServer plain(nullptr, AnswersOk());
    const Outcome out =
        Fetch("https://" + std::string(kHost) + ":" + std::to_string(plain.Port()) + "/",
              TrustingTestAuthority());
    EXPECT_THAT(out.error, HasSubstr("无法与 " + std::string(kHost) + " 建立加密连接"));
    EXPECT_THAT(out.error, HasSubstr("不是 https 服务"));
    EXPECT_EQ(out.failure, FetchFailure::Tls);
}

TEST(Https, AMissingCaFileFailsEveryFetchWithoutARequest) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server(&identity, AnswersOk());
    TransportSettings transport;
    transport.caBundle = "/nonexistent/vekt-ca.pem";
    for (const std::string& address :
         {server.Base(kHost) + "/", std::string("http://127.0.0.1:1/")}) {
        const Outcome out = Fetch(address, transport);
        EXPECT_EQ(out.error,
                  "VEKT_CA_BUNDLE 指定的证书文件不存在或无法读取: " + transport.caBundle);
        EXPECT_EQ(out.failure, FetchFailure::Setup);
    }
    EXPECT_EQ(server.Server().ConnectionCount(), 0u);
}

// http -> https -> http within one fetch, on one host name (cookies belong
// to a host, whatever its port): the Secure cookie that the https answer
// sets is never sent over http, the other one is; back on https both are.
// A Secure cookie that an http answer sets is refused.
TEST(Https, RedirectsCrossSchemesAndSecureCookiesStayOnHttps) {
    int plainPort = 0;
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    const auto echoCookies = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookies=" + req.get_header_value("Cookie"), "text/plain");
    };
    TestServer secure(&identity, [&](demo::DemoServer& server) {
        server.Get("/login", [&](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "s=1; Secure; Path=/");
            res.headers.emplace("Set-Cookie", "p=2; Path=/");
            res.set_redirect(
                "http://" + std::string(kHost) + ":" + std::to_string(plainPort) + "/back", 302);
        });
        server.Get("/check", echoCookies);
    });
    TestServer plain(nullptr, [&](demo::DemoServer& server) {
        server.Get("/start", [&](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "h=3; Secure; Path=/");
            res.set_redirect(secure.Base(kHost) + "/login", 302);
        });
        server.Get("/back", echoCookies);
    });
    plainPort = plain.Port();

    PageFetcher fetcher(10000, true);
    fetcher.SetTransport(TrustingTestAuthority());
    EXPECT_EQ(fetcher.Get(plain.Base(kHost) + "/start"), "cookies=p=2");
    const std::string back = fetcher.Get(secure.Base(kHost) + "/check");
    EXPECT_THAT(back, HasSubstr("s=1"));
    EXPECT_THAT(back, HasSubstr("p=2"));
    EXPECT_THAT(back, Not(HasSubstr("h=3")));
}

// A fetcher that opens a new connection to a host another fetcher of the
// same share reached resumes that TLS session: no full handshake.
TEST(Https, FetchersOfOneShareResumeEachOthersSessions) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server(&identity, [](demo::DemoServer& s) {
        AnswersOk()(s);
        s.set_keep_alive_max_count(1);  // every answer closes its connection
    });
    auto share = std::make_shared<ConnectionShare>();
    for (int i = 0; i < 3; ++i) {
        PageFetcher fetcher(10000, true);
        fetcher.SetConnectionShare(share);
        fetcher.SetTransport(TrustingTestAuthority());
        EXPECT_EQ(fetcher.Get(server.Base(kHost) + "/" + std::to_string(i)), "ok");
    }
    EXPECT_EQ(server.Server().HandshakeCount(), 3u);
    EXPECT_EQ(server.Server().ResumedHandshakeCount(), 2u);
}

// A server that closes an idle kept-alive connection with a TLS close
// notice: the fetcher that finds it dead in its cache sends its request
// again on a new connection, and the page is read.
TEST(Https, AConnectionTheServerClosedWhileIdleIsNotAFailure) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    TestServer server(&identity, [](demo::DemoServer& s) {
        AnswersOk()(s);
        s.set_keep_alive_timeout(1);
    });
    auto share = std::make_shared<ConnectionShare>();
    PageFetcher first(10000, true), second(10000, true);
    for (PageFetcher* f : {&first, &second}) {
        f->SetConnectionShare(share);
        f->SetTransport(TrustingTestAuthority());
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(first.Get(server.Base(kHost) + "/a"), "ok");
        EXPECT_EQ(second.Get(server.Base(kHost) + "/b"), "ok");
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    }
}

}  // namespace
}  // namespace vekt
