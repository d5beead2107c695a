#include "RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vekt::test {

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    for (int s : sockets_) ::close(s);
    ::close(listener_);
}

std::vector<std::string> RawServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

RawServer::Answer RawServer::Reply(std::string bytes, bool close) {
    Answer answer;
    answer.parts.push_back({0, std::move(bytes)});
    answer.close = close;
    return answer;
}

void RawServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int s = ::accept(listener_, nullptr, nullptr);
        if (s < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        sockets_.push_back(s);
        threads_.emplace_back([this, s] { Serve(s); });
    }
}

bool RawServer::SendAnswer(int s, const Answer& answer) {
    for (const Part& part : answer.parts) {
        for (int round = 0; round < part.repeat; ++round) {
            // Pause in small steps so that stopping the server never waits
            // long, against a fixed end so that the steps' overshoots do
            // not add up.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(part.delayMs);
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
            if (stopping_) return false;
            size_t sent = 0;
            while (sent < part.bytes.size()) {
                const ssize_t n =
                    ::send(s, part.bytes.data() + sent, part.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;  // the client went away
                sent += static_cast<size_t>(n);
            }
        }
    }
    return true;
}

void RawServer::Serve(int s) {
    std::string pending;
    char buffer[4096];
    while (!stopping_) {
        size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return;  // the destructor closes the socket
            pending.append(buffer, static_cast<size_t>(n));
        }
        const std::string request = pending.substr(0, headEnd + 4);
        pending.erase(0, headEnd + 4);
        int number;
        {
            std::lock_guard lock(mutex_);
            number = static_cast<int>(requests_.size());
            requests_.push_back(request);
        }
        const Answer answer = handler_(request, number);
        if (!SendAnswer(s, answer) || answer.close) break;
    }
    ::shutdown(s, SHUT_RDWR);
}

}  // namespace vekt::test
