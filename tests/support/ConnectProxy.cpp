/*
 * Runs a CONNECT proxy for tests on threads of its own. The constructor binds a loopback port and
 * starts the accept loop, which gives each client a worker thread. The worker reads the request
 * head, then either sends a refusal or opens a tunnel and copies bytes until one side ends. The
 * mutex guards the request lines and the socket list, while atomics hold the stop flag and the
 * tunnel count. Accepted and connected sockets stay open until the destructor has joined the
 * threads.
 */
#include "support/ConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vekt::testing {

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit digits. For "a:b" the bits are
// 0x613A62, which split into 24, 19, 41 and 34, giving "YTpi". The unsigned char casts keep bytes
// above 127 from being sign-extended into the other digits.
std::string Base64(const std::string& text) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for texts shorter than two
    // bytes.
    for (; i + 2 < text.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    // One byte left over gives two digits and two fill signs: "a" becomes "YQ==". Two bytes give
    // three digits and one sign; an empty rest adds nothing.
    if (i + 1 == text.size()) {
        const unsigned n = static_cast<unsigned char>(text[i]) << 16;
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

bool SendAll(int sock, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request head (through the blank line), or empty when the client
// closed first. Whatever came after it is left in `rest`.
std::string ReadHead(int sock, std::string& rest) {
    std::string data;
    char buffer[4096];
    // The whole text is searched each time, since the blank line may be split between two reads.
    // Once 64 KiB have come without one, reading stops and the head counts as empty.
    while (data.find("\r\n\r\n") == std::string::npos && data.size() < 65536) {
        const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        data.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    rest = data.substr(end + 4);
    return data.substr(0, end + 4);
}

// The dot belongs to the suffix, so "a.localhost" passes while "notlocalhost" does not. The size
// must be greater than the suffix, which also refuses a bare ".localhost".
bool LocalName(const std::string& host) {
    const std::string suffix = ".localhost";
    return host == "localhost" || host == "127.0.0.1" ||
           (host.size() > suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Relayed bytes go out at once: Nagle would hold each small TLS record back
// until the other side's delayed ACK.
void NoDelay(int sock) {
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectLocal(int port) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return -1;
    NoDelay(sock);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Copies bytes both ways until one side closes.
void Relay(int a, int b, const std::atomic<bool>& stopping) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stopping) {
        // The 100 ms limit lets an idle tunnel notice `stopping`.
        const int ready = poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR) return;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or an error is read as well: recv then hands over what is left, or returns
            // 0 or less, which ends the relay.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            if (!SendAll(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in `address` is 0, so the system picks a free one and getsockname reads it back. If
    // any step fails, port_ stays 0.
    if (listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(listener_, 64) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    // The order matters. Once the acceptor is joined, no new client or worker can be added.
    // Shutting the sockets down then wakes workers blocked in recv, and only after they are joined
    // are the descriptors closed.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int sock : sockets_) shutdown(sock, SHUT_RDWR);
    }
    // Joined without the mutex, because a worker may still need it to finish.
    for (std::thread& worker : workers_) worker.join();
    for (int sock : sockets_) close(sock);
}

std::string ConnectProxy::Address(bool withLogin) const {
    const std::string login = withLogin && !user_.empty() ? user_ + ":" + password_ + "@" : "";
    return "http://" + login + "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::RequestLines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

void ConnectProxy::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // Wakes every 50 ms at the latest to look at stopping_ again.
        if (poll(&p, 1, 50) <= 0) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        NoDelay(client);
        // Held until the worker is stored too, so a client is listed before its worker can record
        // a request line.
        std::lock_guard<std::mutex> hold(mutex_);
        sockets_.push_back(client);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

bool ConnectProxy::Authorised(const std::string& head) const {
    if (user_.empty()) return true;
    const std::string expected = "Proxy-Authorization: Basic " + Base64(user_ + ":" + password_);
    // The line end is part of the search, so a longer value that merely begins with the expected
    // one does not match.
    return head.find(expected + "\r\n") != std::string::npos;
}

void ConnectProxy::Serve(int client) {
    std::string rest;
    const std::string head = ReadHead(client, rest);
    if (!head.empty()) {
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            // Recorded before any check, so refused requests show up in RequestLines() too.
            std::lock_guard<std::mutex> hold(mutex_);
            lines_.push_back(line);
        }
        // "CONNECT host:port HTTP/1.1"
        const std::size_t space = line.find(' ');
        // The target lies between the first and the last space. "CONNECT a.localhost:8443
        // HTTP/1.1" gives "a.localhost:8443", then host "a.localhost" and port 8443. Without a
        // colon the port is 0, which is refused with 403 below.
        const std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
        const std::size_t colon = target.rfind(':');
        const std::string host = target.substr(0, colon);
        const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
        if (line.rfind("CONNECT ", 0) != 0) {
            SendAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        } else if (!Authorised(head)) {
            SendAll(client,
                    "HTTP/1.1 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Basic realm=\"vekt test\"\r\nContent-Length: 0\r\n\r\n");
        } else if (!LocalName(host) || port <= 0) {
            SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        } else if (const int server = ConnectLocal(port); server < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        } else {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                sockets_.push_back(server);
            }
            // Counted before the 200 goes out, so a client that has seen the answer also finds its
            // tunnel in Tunnels().
            ++tunnels_;
            // Bytes the client sent right behind its request are already in `rest`; they must
            // reach the server ahead of anything Relay reads.
            if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                (rest.empty() || SendAll(server, rest)))
                Relay(client, server, stopping_);
            shutdown(server, SHUT_RDWR);
        }
    }
    shutdown(client, SHUT_RDWR);
    // The sockets stay open (and listed) until the proxy ends, so that a
    // shutdown on destruction never reaches a number reused meanwhile.
}

}  // namespace vekt::testing
