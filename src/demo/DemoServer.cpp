#include "demo/DemoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace vekt::demo {

namespace {

// Set by ResetThisConnection on the worker thread that serves the request.
thread_local bool tResetRequested = false;

// How often a connection that waits looks whether the server stops.
constexpr long kSliceMs = 20;

long Milliseconds(time_t sec, time_t usec) {
    return static_cast<long>(sec) * 1000 + static_cast<long>(usec) / 1000;
}

// Waits up to `timeoutMs` for `events` on `sock`, in slices, giving up once
// `stopping` holds. True when the socket is ready (or has failed, so that the
// next call reports the failure).
template <typename Stopping>
bool WaitFor(int sock, short events, long timeoutMs, Stopping stopping) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping()) {
        const long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{sock, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min(left, kSliceMs)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

void Address(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(sock, raw, &length) : getsockname(sock, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

}  // namespace

// The byte stream of one connection, as httplib's request handling reads and
// writes it. Reads are buffered, as httplib reads request lines a byte at a
// time; every wait gives up when the server stops.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(const DemoServer& server, int sock, long readTimeoutMs, long writeTimeoutMs)
        : server_(server),
          sock_(sock),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs) {}

    bool Buffered() const { return start_ < end_; }

    bool is_readable() const override {
        return Buffered() || server_.WaitReadable(sock_, readTimeoutMs_);
    }
    bool is_writable() const override {
        return WaitFor(sock_, POLLOUT, writeTimeoutMs_, [this] { return server_.Stopping(); });
    }

    ssize_t read(char* ptr, size_t size) override {
        if (!Buffered()) {
            if (!server_.WaitReadable(sock_, readTimeoutMs_)) return -1;
            ssize_t n;
            do {
                n = recv(sock_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t count = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, count);
        start_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    const DemoServer& server_;
    const int sock_;
    const long readTimeoutMs_;
    const long writeTimeoutMs_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

void DemoServer::ResetThisConnection() {
    tResetRequested = true;
}

bool DemoServer::WaitReadable(int sock, long timeoutMs) const {
    return WaitFor(sock, POLLIN, timeoutMs, [this] { return Stopping(); });
}

bool DemoServer::process_and_close_socket(socket_t sock) {
    ++connections_;
    tResetRequested = false;
    ConnectionStream stream(*this, sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                            Milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !tResetRequested; --left) {
        // Between requests the connection may stay idle for the keep-alive time-out.
        if (!stream.Buffered() && !WaitReadable(sock, Milliseconds(keep_alive_timeout_sec_, 0)))
            break;
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed) break;
    }
    if (tResetRequested) {
        // With a zero linger time, close sends RST instead of FIN.
        const linger now{1, 0};
        setsockopt(sock, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        tResetRequested = false;
    } else {
        shutdown(sock, SHUT_RDWR);
    }
    close(sock);
    return served;
}

}  // namespace vekt::demo
