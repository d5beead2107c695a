#pragma once

// A chat robot on 127.0.0.1 for the tests and the try-out: it speaks each
// service's contract as the services document it and answers with their own
// error codes inside HTTP 200:
//  - DingTalk  POST /dingtalk/send?access_token=T[&timestamp=ms&sign=S]:
//    signature (310000 "sign not match"), timestamp within an hour (310000
//    "invalid timestamp"), keyword (310000 "keywords not in content"),
//    markdown text at most 20,000 bytes (460101), 20 a minute (130101);
//  - WeCom     POST /wecom/send?key=K: markdown.content at most 4,096 bytes
//    (40058), 20 a minute (45009);
//  - Feishu    POST /feishu/hook/T: signature and timestamp in the body
//    (19021), body at most 20 KB (9499), 5 a second and 100 a minute (11232);
//  - webhook   POST /webhook: takes anything.
// The rate windows run on the robot's clock, which a test may set to its own.
// A test may also force one answer (any status and body), a delay, or stop it.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vekt::testing {

struct RobotPost {
    std::string service;  // dingtalk, wecom, feishu, webhook
    std::string target;   // path and query as sent
    std::string body;
    bool taken = false;
    std::string answer;
    double at = 0;  // the robot's clock, seconds
};

class FakeRobot {
public:
    struct Settings {
        std::string dingtalkSecret, dingtalkKeyword, feishuSecret;
        // Seconds on the rate clock; the steady clock when empty.
        std::function<double()> rateClock;
        // Milliseconds since 1970 that the timestamps are checked against; the system clock when
        // empty.
        std::function<std::int64_t()> epochMs;
        int port = 0;  // 0: any free port
    };
    explicit FakeRobot(Settings settings);
    ~FakeRobot();
    FakeRobot(const FakeRobot&) = delete;
    FakeRobot& operator=(const FakeRobot&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string DingTalkUrl() const {
        return Base() + "/dingtalk/send?access_token=dt0123456789abcdef";
    }
    std::string WeComUrl() const { return Base() + "/wecom/send?key=wc0123456789abcdef"; }
    std::string FeishuUrl() const { return Base() + "/feishu/hook/fs0123456789abcdef"; }
    std::string WebhookUrl() const { return Base() + "/webhook"; }

    // Every later post gets this answer (nullopt: the contract again).
    void Force(std::optional<std::pair<int, std::string>> answer);
    void SetDelayMs(int ms) { delayMs_ = ms; }

    std::vector<RobotPost> Posts() const;
    std::vector<RobotPost> Taken() const;

    void Stop();

private:
    std::pair<int, std::string> Answer(const std::string& service, const httplib::Request& req,
                                       double now);
    bool TooFast(const std::string& service, double now, int perMinute, int perSecond);

    Settings settings_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> delayMs_{0};
    mutable std::mutex mutex_;
    std::optional<std::pair<int, std::string>> forced_;
    std::map<std::string, std::deque<double>> window_;
    std::vector<RobotPost> posts_;
    bool stopped_ = false;
};

}  // namespace vekt::testing
