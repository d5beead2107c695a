// The alert webhook: the body the robots accept, addresses it refuses, and a
// server that fails or hangs (tried once more, reported, never waited for).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <condition_variable>
#include <mutex>

#include "HookServer.h"
#include "common/TlsServer.h"
#include "support/ConnectProxy.h"
#include "watch/AlertWebhook.h"

namespace vekt::testing {
namespace {

// The results the poster's thread reports, for the test to wait on.
class Results {
public:
    std::function<void(const WebhookResult&)> Sink() {
        return [this](const WebhookResult& r) {
            std::lock_guard<std::mutex> guard(mutex_);
            results_.push_back(r);
            changed_.notify_all();
        };
    }
    WebhookResult Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return results_.size() > taken_; });
        return results_.size() > taken_ ? results_[taken_++] : WebhookResult{false, -1, "none"};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WebhookResult> results_;
    std::size_t taken_ = 0;
};

TEST(AlertWebhook, PostsTheTextMessageBody) {
    HookServer server;
    Results results;
    const std::string content = "Vekt 提醒（青柠阁13，2条）：\n宝贝1「\"限量\"款」降价 10.00%\t\\";
    {
        AlertWebhook hook(server.Address(), std::chrono::seconds(10), results.Sink());
        hook.Post(content);
        const WebhookResult r = results.Next();
        EXPECT_TRUE(r.delivered) << r.error;
        EXPECT_EQ(r.attempts, 1);
    }
    const auto bodies = server.Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bodies[0]), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << bodies[0];
    EXPECT_EQ(doc.object().value("msgtype").toString(), "text");
    EXPECT_EQ(doc.object().value("text").toObject().value("content").toString().toStdString(),
              content);
    EXPECT_EQ(doc.object().size(), 2);
    EXPECT_EQ(server.ContentTypes()[0], "application/json; charset=utf-8");
}

TEST(AlertWebhook, AFailureIsTriedOnceMoreThenReported) {
    HookServer server;
    server.SetStatus(500);
    Results results;
    AlertWebhook hook(server.Address(), std::chrono::seconds(10), results.Sink());
    hook.Post("a");
    const WebhookResult r = results.Next();
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_NE(r.error.find("500"), std::string::npos) << r.error;
    EXPECT_EQ(server.Bodies().size(), 2u);

    // Nothing listening at all.
    AlertWebhook nobody("http://127.0.0.1:1/hook", std::chrono::seconds(10), results.Sink());
    const WebhookResult refused = nobody.PostNow("a");
    EXPECT_FALSE(refused.delivered);
    EXPECT_EQ(refused.attempts, 2);
}

TEST(AlertWebhook, AHangingServerIsCutOffAndDoesNotHoldTheCaller) {
    HookServer server;
    server.SetDelayMs(3000);
    Results results;
    AlertWebhook hook(server.Address(), std::chrono::milliseconds(300), results.Sink());
    // Post hands the message to the poster's thread: the result comes later.
    hook.Post("a");
    hook.Post("b");
    EXPECT_FALSE(results.Next().delivered);
    const WebhookResult second = results.Next();
    EXPECT_FALSE(second.delivered);
    EXPECT_EQ(second.attempts, 2);
    EXPECT_FALSE(second.error.empty());
}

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
    ConnectProxy proxy("me", "pw-secret");
    TransportSettings transport = TrustingTestAuthority();
    transport.proxy = proxy.Address();
    const std::string address = hook.Base("hook.tarvon.localhost") + "/robot/send?key=k";

    const WebhookResult sent =
        AlertWebhook(address, std::chrono::seconds(10), {}, transport).PostNow("提醒");
    EXPECT_TRUE(sent.delivered) << sent.error;
    EXPECT_EQ(proxy.Tunnels(), 1);
    EXPECT_EQ(bodies.size(), 1u);

    const WebhookResult unverified =
        AlertWebhook(address, std::chrono::seconds(10), {}, TransportSettings{}).PostNow("提醒");
    EXPECT_FALSE(unverified.delivered);
    EXPECT_NE(unverified.error.find("证书无法验证: hook.tarvon.localhost"), std::string::npos)
        << unverified.error;

    transport.proxy = "http://me:wrong-pw-secret@127.0.0.1:" + std::to_string(proxy.Port());
    const WebhookResult refused =
        AlertWebhook(address, std::chrono::seconds(10), {}, transport).PostNow("提醒");
    EXPECT_FALSE(refused.delivered);
    EXPECT_NE(refused.error.find("代理服务器不接受所给的用户名和密码"), std::string::npos)
        << refused.error;
    EXPECT_EQ(refused.error.find("pw-secret"), std::string::npos) << refused.error;
    EXPECT_EQ(bodies.size(), 1u);
}

}  // namespace
}  // namespace vekt::testing
