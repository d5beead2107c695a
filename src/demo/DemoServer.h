#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>

namespace vekt::demo {

// The demo marketplace's HTTP server: httplib's server with a connection loop
// of its own, so that
// - a handler can have the connection of its own request reset (RST, no FIN),
//   which httplib has no call for;
// - Stop ends idle keep-alive connections at once instead of after the
//   keep-alive time-out.
// Only the socket of the connection at hand is ever touched.
class DemoServer : public httplib::Server {
public:
    // From a handler, or the content provider of its answer: when the answer
    // ends, the connection of this request is reset instead of closed.
    static void ResetThisConnection();
    // TCP connections accepted so far (how well clients reuse theirs).
    std::size_t ConnectionCount() const { return connections_.load(); }

private:
    // Serves the requests of one accepted connection on the calling worker
    // thread, then closes (or resets) it.
    bool process_and_close_socket(socket_t sock) override;
    bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }
    // Waits until the connection has bytes to read: false after `timeoutMs`,
    // once the server stops, or on an error.
    bool WaitReadable(int sock, long timeoutMs) const;
    friend class ConnectionStream;
    std::atomic<std::size_t> connections_{0};
};

}  // namespace vekt::demo
