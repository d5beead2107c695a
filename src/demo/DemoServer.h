#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>

struct ssl_ctx_st;
struct ssl_st;

namespace vekt::demo {

struct TlsIdentity;

// The demo marketplace's HTTP server: httplib's server with a connection loop
// of its own, so that
// - a handler can have the connection of its own request reset (RST, no FIN),
//   which httplib has no call for;
// - Stop ends idle keep-alive connections at once instead of after the
//   keep-alive time-out.
// - it can speak TLS (OpenSSL) on its connections, with the same loop.
// Only the socket of the connection at hand is ever touched.
class DemoServer : public httplib::Server {
public:
    DemoServer();
    ~DemoServer() override;

    // Serves every connection over TLS with this certificate and key; set
    // before the server listens. Throws std::runtime_error when OpenSSL
    // refuses them.
    void ServeTls(const TlsIdentity& identity);
    bool Tls() const { return tls_ != nullptr; }

    // From a handler, or the content provider of its answer: when the answer
    // ends, the connection of this request is reset instead of closed.
    static void ResetThisConnection();
    // TCP connections accepted so far (how well clients reuse theirs).
    std::size_t ConnectionCount() const { return connections_.load(); }
    // TLS handshakes completed so far, and how many of them resumed an
    // earlier session (a full handshake is what costs).
    std::size_t HandshakeCount() const { return handshakes_.load(); }
    std::size_t ResumedHandshakeCount() const { return resumed_.load(); }

private:
    // Serves the requests of one accepted connection on the calling worker
    // thread, then closes (or resets) it.
    bool process_and_close_socket(socket_t sock) override;
    bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }
    // Waits until the connection has bytes to read: false after `timeoutMs`,
    // once the server stops, or on an error.
    bool WaitReadable(int sock, long timeoutMs) const;
    // The TLS session of a new connection once its handshake is done; null
    // when the handshake failed.
    ssl_st* Handshake(int sock);
    friend class ConnectionStream;
    struct ContextFree {
        void operator()(ssl_ctx_st* context) const;
    };
    std::unique_ptr<ssl_ctx_st, ContextFree> tls_;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> resumed_{0};
};

}  // namespace vekt::demo
