#pragma once

// A team-chat robot on 127.0.0.1 for the tests: it keeps every POST it gets
// and answers with the status (and after the delay) that the test sets.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekt::testing {

class HookServer {
public:
    HookServer() {
        server_.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                bodies_.push_back(req.body);
                contentTypes_.push_back(req.get_header_value("Content-Type"));
            }
            const int delay = delayMs_.load();
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            res.status = status_.load();
            res.set_content(R"({"errcode":0})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HookServer() {
        server_.stop();
        thread_.join();
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
    void SetStatus(int status) { status_ = status; }
    void SetDelayMs(int ms) { delayMs_ = ms; }
    std::vector<std::string> Bodies() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return bodies_;
    }
    std::vector<std::string> ContentTypes() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return contentTypes_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> status_{200};
    std::atomic<int> delayMs_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_, contentTypes_;
};

}  // namespace vekt::testing
