#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekt::testing {

// A small HTTP proxy on 127.0.0.1 that knows CONNECT alone, as an office
// proxy does for https: it opens the tunnel to the named host and relays the
// bytes both ways. It only ever connects to 127.0.0.1, and only for names
// under .localhost (or localhost itself): anything else is refused with 403,
// so a test can never reach the internet through it. With a user and a
// password set, a request without the matching Proxy-Authorization (Basic)
// gets 407.
class ConnectProxy {
public:
    explicit ConnectProxy(std::string user = {}, std::string password = {});
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", with "user:password@" when `withLogin`.
    std::string Address(bool withLogin = true) const;
    // The request line of every request so far ("CONNECT host:port HTTP/1.1").
    std::vector<std::string> RequestLines() const;
    // Tunnels opened so far.
    int Tunnels() const { return tunnels_.load(); }

private:
    void AcceptLoop();
    void Serve(int client);
    bool Authorised(const std::string& head) const;

    std::string user_;
    std::string password_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> tunnels_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> sockets_;  // every open socket, shut down on destruction
    std::vector<std::thread> workers_;
};

}  // namespace vekt::testing
