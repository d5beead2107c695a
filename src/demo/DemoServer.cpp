#include "demo/DemoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "demo/DemoTls.h"

namespace vekt::demo {

namespace {

// Set by ResetThisConnection on the worker thread that serves the request.
thread_local bool tResetRequested = false;

// How often a connection that waits looks whether the server stops.
constexpr long kSliceMs = 20;
// The longest a TLS handshake, or one TLS record, may keep a worker: a client
// that stops halfway through one must not hold it for ever.
constexpr long kTlsStepMs = 10000;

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
    // `tls`: the connection's TLS session, or null for plain HTTP.
    ConnectionStream(const DemoServer& server, int sock, SSL* tls, long readTimeoutMs,
                     long writeTimeoutMs)
        : server_(server),
          sock_(sock),
          tls_(tls),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs) {}

    // Bytes that are here already: in this buffer, or decrypted and waiting
    // in the TLS session (the socket may then have nothing more to read).
    bool Buffered() const { return start_ < end_ || (tls_ && SSL_has_pending(tls_) == 1); }

    bool is_readable() const override {
        return Buffered() || server_.WaitReadable(sock_, readTimeoutMs_);
    }
    bool is_writable() const override {
        return WaitFor(sock_, POLLOUT, writeTimeoutMs_, [this] { return server_.Stopping(); });
    }

    ssize_t read(char* ptr, size_t size) override {
        if (start_ >= end_) {
            if (!Buffered() && !server_.WaitReadable(sock_, readTimeoutMs_)) return -1;
            const ssize_t n = Receive();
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
        if (tls_) {
            if (size == 0) return 0;
            const int n = SSL_write(tls_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            return n > 0 ? n : -1;
        }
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
    // Reads what is there into the buffer: plain bytes, or decrypted ones.
    ssize_t Receive() {
        if (tls_) {
            const int n = SSL_read(tls_, buffer_, sizeof buffer_);
            return n > 0 ? n : (SSL_get_error(tls_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        ssize_t n;
        do {
            n = recv(sock_, buffer_, sizeof buffer_, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    const DemoServer& server_;
    const int sock_;
    SSL* const tls_;
    const long readTimeoutMs_;
    const long writeTimeoutMs_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

void DemoServer::ContextFree::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

DemoServer::DemoServer() = default;
DemoServer::~DemoServer() = default;

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct SslFree {
    void operator()(SSL* tls) const { SSL_free(tls); }
};

std::string OpenSslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

std::unique_ptr<BIO, BioFree> MemoryBio(const std::string& pem) {
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

void SetSocketTimeouts(int sock, long ms) {
    const timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

}  // namespace

void DemoServer::ServeTls(const TlsIdentity& identity) {
    std::unique_ptr<ssl_ctx_st, ContextFree> context(SSL_CTX_new(TLS_server_method()));
    if (!context) throw std::runtime_error("TLS: " + OpenSslError());
    SSL_CTX* c = context.get();
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    // Each certificate of the PEM text goes in: the server's own first, then
    // any authority certificates that a client may need for the chain.
    auto certs = MemoryBio(identity.certificatePem);
    X509* first = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
    if (!first || SSL_CTX_use_certificate(c, first) != 1) {
        X509_free(first);
        throw std::runtime_error("TLS certificate: " + OpenSslError());
    }
    X509_free(first);
    while (X509* more = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr))
        if (SSL_CTX_add0_chain_cert(c, more) != 1) X509_free(more);
    ERR_clear_error();
    auto keyBio = MemoryBio(identity.keyPem);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
    const bool keyTaken = key && SSL_CTX_use_PrivateKey(c, key) == 1;
    EVP_PKEY_free(key);
    if (!keyTaken || SSL_CTX_check_private_key(c) != 1)
        throw std::runtime_error("TLS key: " + OpenSslError());
    // Clients that come back resume their session (a ticket, or the server's
    // session cache) instead of a full handshake.
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(c, 4096);
    SSL_CTX_set_session_id_context(c, reinterpret_cast<const unsigned char*>("vekt-demo"), 9);
    tls_ = std::move(context);
}

ssl_st* DemoServer::Handshake(int sock) {
    std::unique_ptr<SSL, SslFree> tls(SSL_new(tls_.get()));
    if (!tls || SSL_set_fd(tls.get(), sock) != 1) return nullptr;
    // A blocking socket with time-outs: a handshake or a record that stops
    // halfway gives up instead of holding the worker.
    SetSocketTimeouts(sock, kTlsStepMs);
    if (!WaitReadable(sock, kTlsStepMs) || SSL_accept(tls.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    ++handshakes_;
    if (SSL_session_reused(tls.get())) ++resumed_;
    return tls.release();
}

void DemoServer::ResetThisConnection() {
    tResetRequested = true;
}

bool DemoServer::WaitReadable(int sock, long timeoutMs) const {
    return WaitFor(sock, POLLIN, timeoutMs, [this] { return Stopping(); });
}

bool DemoServer::process_and_close_socket(socket_t sock) {
    ++connections_;
    tResetRequested = false;
    std::unique_ptr<SSL, SslFree> tls;
    if (tls_) {
        tls.reset(Handshake(sock));
        if (!tls) {
            close(sock);
            return false;
        }
    }
    ConnectionStream stream(*this, sock, tls.get(),
                            Milliseconds(read_timeout_sec_, read_timeout_usec_),
                            Milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    bool idle = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !tResetRequested; --left) {
        // Between requests the connection may stay idle for the keep-alive time-out.
        if (!stream.Buffered() && !WaitReadable(sock, Milliseconds(keep_alive_timeout_sec_, 0))) {
            idle = true;
            break;
        }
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
        // The TLS close notice first, so the client knows the answer is whole;
        // an idle connection closes quietly, as web servers close theirs (a
        // notice waiting in it would make it look alive to a client).
        if (tls && !idle) SSL_shutdown(tls.get());
        shutdown(sock, SHUT_RDWR);
    }
    tls.reset();
    close(sock);
    return served;
}

}  // namespace vekt::demo
