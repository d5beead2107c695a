#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekt::test {

// A bare HTTP server on 127.0.0.1 for tests where the exact bytes on the
// wire matter. It records each request head as received and answers with
// whatever the handler scripts: raw bytes, sent in timed parts if asked.
// An answer ends early when the client stops reading it (a part repeated
// without end is an endless answer).
class RawServer {
public:
    struct Part {
        int delayMs = 0;    // pause before these bytes are sent
        std::string bytes;  // sent as they stand
        int repeat = 1;     // pause and bytes again, this many times in all
    };
    struct Answer {
        std::vector<Part> parts;
        bool close = false;  // close the connection after the answer
    };
    // Called with the request head and its number (0 for the first request).
    using Handler = std::function<Answer(const std::string& request, int number)>;

    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_; }

    // An answer of one part.
    static Answer Reply(std::string bytes, bool close = false);

private:
    void AcceptLoop();
    void Serve(int socket);
    bool SendAnswer(int socket, const Answer& answer);  // false: the connection is done

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace vekt::test
