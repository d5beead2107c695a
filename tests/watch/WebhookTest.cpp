// The alert webhook's addresses. Its body, failures and hanging servers are
// the channels' (ChannelTest, DeliveryQueueTest): VEKT_ALERT_WEBHOOK is the
// unnamed webhook channel.

#include <gtest/gtest.h>

#include <mutex>

#include "common/TlsServer.h"
#include "support/ConnectProxy.h"
#include "watch/AlertWebhook.h"

namespace vekt::testing {
namespace {

TEST(AlertWebhook, RefusesAddressesThatAreNotHttp) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/hook", true},
        {"HTTPS://qyapi.example/cgi-bin/webhook/send?key=abc", true},
        {"ftp://example.com/hook", false},
        {"file:///etc/passwd", false},
        {"example.com/hook", false},
        {"http://", false},
        {"http://exa mple.com/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlertWebhook::CheckAddress(c.address).empty(), c.ok) << c.address;
}

// The webhook goes out as the harvest's requests do: over verified https,
// through VEKT_PROXY; a proxy that refuses the password says so, masked.
TEST(AlertWebhook, PostsOverHttpsThroughTheProxy) {
    const demo::TlsIdentity identity = TestAuthority().Issue(demo::DemoHostNames());
    std::mutex lock;
    std::vector<std::string> bodies;
    TestServer hook(&identity, [&](demo::DemoServer& server) {
        server.Post("/robot/send", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> hold(lock);
            bodies.push_back(req.body);
            res.set_content("{}", "application/json");
        });
    });
    // The server's threads add to `bodies`; the test reads it under the same lock.
    const auto posted = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return bodies.size();
    };
    ConnectProxy proxy("me", "pw-secret");
    TransportSettings transport = TrustingTestAuthority();
    transport.proxy = proxy.Address();
    const std::string address = hook.Base("hook.tarvon.localhost") + "/robot/send?key=k";

    constexpr auto kWait = std::chrono::seconds(10);
    const PostAnswer sent = AlertWebhook::PostJson(address, "{}", kWait, transport);
    EXPECT_TRUE(sent.error.empty()) << sent.error;
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(proxy.Tunnels(), 1);
    EXPECT_EQ(posted(), 1u);

    const PostAnswer unverified = AlertWebhook::PostJson(address, "{}", kWait, TransportSettings{});
    EXPECT_EQ(unverified.status, 0);
    EXPECT_NE(unverified.error.find("证书无法验证: hook.tarvon.localhost"), std::string::npos)
        << unverified.error;

    transport.proxy = "http://me:wrong-pw-secret@127.0.0.1:" + std::to_string(proxy.Port());
    const PostAnswer refused = AlertWebhook::PostJson(address, "{}", kWait, transport);
    EXPECT_NE(refused.status, 200);
    EXPECT_NE(refused.error.find("代理服务器不接受所给的用户名和密码"), std::string::npos)
        << refused.error;
    EXPECT_EQ(refused.error.find("pw-secret"), std::string::npos) << refused.error;
    EXPECT_EQ(posted(), 1u);
}

}  // namespace
}  // namespace vekt::testing
