#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vekt::testing {

// A local stand-in for the maker's version service and pages on 127.0.0.1.
// "/download/down.asp" answers with the body set by SetAnswer (or a status);
// "/moved" redirects; any other path serves a small help page.
class VersionServer {
public:
    VersionServer() {
        server_.Get("/download/down.asp",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        std::unique_lock<std::mutex> hold(lock_);
                        lastSoftName_ = request.get_param_value("softname");
                        ++versionRequests_;
                        // The lock is let go while waiting, and the wait ends
                        // when the server goes, so a test never waits it out.
                        closing_.wait_for(hold, std::chrono::milliseconds(delayMs_),
                                          [this] { return closed_; });
                        ++answers_;
                        if (!redirect_.empty()) {
                            response.set_redirect(redirect_);
                            return;
                        }
                        response.status = status_;
                        response.set_content(answer_, "text/plain");
                    });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("plovimetrix=999", "text/plain");
        });
        server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("<html><head><title>Help " + request.path +
                                     "</title></head><body style='font-size:24px'><h1>使用说明</h1>"
                                     "<p>Plovimetrix help page served at " +
                                     request.path + "</p></body></html>",
                                 "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~VersionServer() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closed_ = true;
        }
        closing_.notify_all();
        server_.stop();
        thread_.join();
    }

    void SetAnswer(std::string body, int status = 200) {
        std::lock_guard<std::mutex> hold(lock_);
        answer_ = std::move(body);
        status_ = status;
    }
    void SetRedirect(std::string to) {
        std::lock_guard<std::mutex> hold(lock_);
        redirect_ = std::move(to);
    }
    void SetDelay(int ms) { delayMs_ = ms; }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string LastSoftName() {
        std::lock_guard<std::mutex> hold(lock_);
        return lastSoftName_;
    }
    int VersionRequests() const { return versionRequests_; }
    // Version requests whose wait is over and whose answer went out.
    int Answers() const { return answers_; }

private:
    httplib::Server server_;
    std::mutex lock_;
    std::condition_variable closing_;
    bool closed_ = false;
    std::string answer_;
    int status_ = 200;
    std::string redirect_;
    std::string lastSoftName_;
    std::atomic<int> delayMs_{0};
    std::atomic<int> versionRequests_{0};
    std::atomic<int> answers_{0};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace vekt::testing
