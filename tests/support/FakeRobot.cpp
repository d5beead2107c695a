/*
 * Stands in for four message services on a local HTTP server, so that a sender can be tested
 * against their refusals. Each route hands its request to Answer, which checks it under the mutex,
 * records it together with the reply and returns a status and a JSON body. Refusals from these
 * checks come with status 200 and an error code in the body, so a sender has to read the body.
 * Force replaces the checks with a fixed answer, and Posts and Taken give copies of what was
 * recorded. Both clocks come from the settings, so a test can supply its own time.
 */
#include "FakeRobot.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>

namespace vekt::testing {

namespace {

// The services' own formula, written apart from the program's.
std::string Base64Hmac(const std::string& key, const std::string& data) {
    // SHA-256 leaves 32 bytes, which EVP_EncodeBlock turns into 44 characters and a closing NUL,
    // so both buffers have room. The returned n does not count the NUL.
    unsigned char mac[64];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size);
    unsigned char out[128];
    const int n = EVP_EncodeBlock(out, mac, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

std::string Json(const QJsonObject& o) {
    // Compact output puts no space after a colon; the search for "errcode":0 in Answer relies on
    // that spelling.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Also used for WeCom's answers, and with code 0 for success.
std::string DingTalkError(int code, const char* message) {
    return Json({{"errcode", code}, {"errmsg", message}});
}

std::string FeishuError(int code, const char* message) {
    return Json({{"code", code}, {"msg", message}, {"data", QJsonObject{}}});
}

// Works in both directions, so a stamp from the future is held to the same limit, and the limit
// itself still passes. All three values must share one unit: DingTalk's are milliseconds, Feishu's
// seconds.
bool Within(std::int64_t stamp, std::int64_t now, std::int64_t window) {
    return std::llabs(now - stamp) <= window;
}

// Every text of a Feishu post, for the keyword and emptiness checks.
std::string FeishuText(const QJsonObject& body) {
    std::string all;
    const QJsonObject content = body["content"].toObject();
    // A plain text message is taken as it is. Otherwise title and pieces are joined; missing keys
    // read as empty objects or strings, so a body without either form gives an empty result.
    if (content.contains("text")) return content["text"].toString().toStdString();
    const QJsonObject post = content["post"].toObject()["zh_cn"].toObject();
    all = post["title"].toString().toStdString();
    for (const QJsonValue& paragraph : post["content"].toArray())
        for (const QJsonValue& piece : paragraph.toArray())
            all += "\n" + piece.toObject()["text"].toString().toStdString();
    return all;
}

}  // namespace

FakeRobot::FakeRobot(Settings settings) : settings_(std::move(settings)) {
    // Rate limits need only time differences, so the default is the steady clock, which a change
    // of the system time does not move. Signature stamps are compared with the sender's epoch time
    // and need the system clock.
    if (!settings_.rateClock)
        settings_.rateClock = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!settings_.epochMs)
        settings_.epochMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    for (const char* service : {"dingtalk", "wecom", "feishu", "webhook"}) {
        const std::string name = service;
        const std::string path = name == "dingtalk" ? "/dingtalk/send"
                                 : name == "wecom"  ? "/wecom/send"
                                 : name == "feishu" ? R"(/feishu/hook/(\w+))"
                                                    : "/webhook";
        // `name` is captured by value because the handler runs long after this loop has ended.
        server_.Post(path, [this, name](const httplib::Request& req, httplib::Response& res) {
            // The wait happens before Answer takes the mutex, so a delayed request does not block
            // Posts() or Force(). The time is read after it, so the rate window sees when the post
            // was answered.
            const int delay = delayMs_.load();
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const double now = settings_.rateClock();
            const auto [status, body] = Answer(name, req, now);
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // A fixed port that cannot be bound leaves port_ at 0; without a fixed port, any free one is
    // taken.
    port_ = settings_.port > 0
                ? (server_.bind_to_port("127.0.0.1", settings_.port) ? settings_.port : 0)
                : server_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, and the constructor returns only once the server
    // runs, so a test can post at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeRobot::~FakeRobot() {
    Stop();
}

void FakeRobot::Stop() {
    {
        // The flag makes a second call, such as the destructor's after an explicit Stop(), return
        // at once. The lock ends with this block because a handler still in Answer needs the mutex
        // before the thread can be joined.
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void FakeRobot::Force(std::optional<std::pair<int, std::string>> answer) {
    // Holds for every service until the next call; an empty optional brings the checks back.
    std::lock_guard<std::mutex> guard(mutex_);
    forced_ = std::move(answer);
}

std::vector<RobotPost> FakeRobot::Posts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return posts_;
}

std::vector<RobotPost> FakeRobot::Taken() const {
    std::vector<RobotPost> taken;
    // Posts() returns a copy, so moving entries out of it leaves the record whole.
    for (RobotPost& post : Posts())
        if (post.taken) taken.push_back(std::move(post));
    return taken;
}

// Expects the caller to hold mutex_. The window keeps the times of the last 60 seconds for one
// service. With perMinute 20, the 21st post makes the size 21 and is refused.
bool FakeRobot::TooFast(const std::string& service, double now, int perMinute, int perSecond) {
    std::deque<double>& window = window_[service];
    while (!window.empty() && window.front() <= now - 60) window.pop_front();
    // Counted before this post is added: with perSecond 5, five earlier posts within the second
    // refuse the sixth. A perSecond of 0 turns this limit off.
    int lastSecond = 0;
    for (const double at : window)
        if (at > now - 1) ++lastSecond;
    window.push_back(now);  // a refused post counts too, as the services count it
    return static_cast<int>(window.size()) > perMinute ||
           (perSecond > 0 && lastSecond >= perSecond);
}

std::pair<int, std::string> FakeRobot::Answer(const std::string& service,
                                              const httplib::Request& req, double now) {
    // Held for the whole answer, so parallel requests are judged one by one and posts_ keeps the
    // order in which they were answered.
    std::lock_guard<std::mutex> guard(mutex_);
    RobotPost post{service, req.target, req.body, false, {}, now};
    std::pair<int, std::string> answer{200, {}};
    // A body that is not a JSON object becomes an empty object and then fails the first check on
    // its message type.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    const std::int64_t epochMs = settings_.epochMs();
    // No check runs here, TooFast included, so forced answers leave the rate window as it was.
    if (forced_) {
        answer = *forced_;
    } else if (service == "dingtalk") {
        const QJsonObject markdown = body["markdown"].toObject();
        const std::string text = markdown["text"].toString().toStdString();
        const std::string title = markdown["title"].toString().toStdString();
        const std::string& secret = settings_.dingtalkSecret;
        // DingTalk's stamp and signature come in the query string, Feishu's in the JSON body.
        const std::string stamp = req.get_param_value("timestamp");
        // The first failing check decides the answer. The rate check comes last, so a post refused
        // for its content or signature does not use up the limit.
        if (body["msgtype"].toString() != "markdown" || text.empty()) {
            answer.second = DingTalkError(40035, "缺少参数 markdown");
        } else if (!secret.empty() &&
                   (stamp.empty() || !Within(std::atoll(stamp.c_str()), epochMs, 3600 * 1000))) {
            answer.second = DingTalkError(310000, "invalid timestamp");
        } else if (!secret.empty() &&
                   req.get_param_value("sign") != Base64Hmac(secret, stamp + "\n" + secret)) {
            answer.second = DingTalkError(310000, "sign not match");
        } else if (!settings_.dingtalkKeyword.empty() &&
                   (text + title).find(settings_.dingtalkKeyword) == std::string::npos) {
            answer.second = DingTalkError(310000, "keywords not in content");
        } else if (text.size() > 20000) {
            // size() counts UTF-8 bytes, not characters: at three bytes each, 6,666 Chinese
            // characters still fit into 20,000.
            answer.second = DingTalkError(460101, "message too long");
        } else if (TooFast(service, now, 20, 0)) {
            answer.second = DingTalkError(130101, "send too fast, exceed 20 times per minute");
        } else {
            answer.second = DingTalkError(0, "ok");
            post.taken = true;
        }
    } else if (service == "wecom") {
        const std::string content = body["markdown"].toObject()["content"].toString().toStdString();
        if (body["msgtype"].toString() != "markdown" || content.empty()) {
            answer.second = DingTalkError(44004, "markdown content is empty");
        } else if (content.size() > 4096) {
            // Bytes again: 1,365 Chinese characters make 4,095 and pass, one more makes 4,098 and
            // is refused.
            answer.second = DingTalkError(40058, "markdown.content exceed max length 4096");
        } else if (TooFast(service, now, 20, 0)) {
            answer.second = DingTalkError(45009, "api freq out of limit");
        } else {
            answer.second = DingTalkError(0, "ok");
            post.taken = true;
        }
    } else if (service == "feishu") {
        const std::string& secret = settings_.feishuSecret;
        // Feishu signs differently from DingTalk: stamp and secret together form the HMAC key, and
        // the signed data is empty. The stamp is in seconds, hence epochMs / 1000 and a window of
        // 3600.
        const std::string stamp = body["timestamp"].toString().toStdString();
        // The limit of 20,480 bytes covers the whole request, JSON syntax included, not just the
        // text.
        if (req.body.size() > 20 * 1024) {
            answer.second = FeishuError(9499, "request body too large");
        } else if (body["msg_type"].toString() != "post" && body["msg_type"].toString() != "text") {
            answer.second = FeishuError(9499, "Bad Request");
        } else if (!secret.empty() &&
                   (stamp.empty() || !Within(std::atoll(stamp.c_str()), epochMs / 1000, 3600) ||
                    body["sign"].toString().toStdString() !=
                        Base64Hmac(stamp + "\n" + secret, ""))) {
            answer.second = FeishuError(
                19021, "sign match fail or timestamp is not within one hour from current time");
        } else if (FeishuText(body).empty()) {
            answer.second = FeishuError(9499, "Bad Request");
        } else if (TooFast(service, now, 100, 5)) {
            answer.second =
                FeishuError(11232, "frequency limited psm[lark.oapi.app_platform_runtime]");
        } else {
            answer.second = Json({{"code", 0}, {"msg", "success"}, {"data", QJsonObject{}}});
            post.taken = true;
        }
    } else {
        // The plain webhook has no checks or rate limit, so any body is taken unless an answer is
        // forced.
        answer.second = R"({"ok":true})";
        post.taken = true;
    }
    // Without checks, whether the post was taken is read from the forced answer itself: status 500
    // leaves it untaken, as does status 200 with "errcode":310000.
    if (forced_)
        post.taken = answer.first >= 200 && answer.first < 300 &&
                     answer.second.find("\"errcode\":0") != std::string::npos;
    post.answer = answer.second;
    // Refused posts are recorded too; Taken() sorts them out by the flag.
    posts_.push_back(std::move(post));
    return answer;
}

}  // namespace vekt::testing
