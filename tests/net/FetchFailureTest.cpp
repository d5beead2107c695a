// How a failed fetch says why it failed: the harvest tries a page again
// only after a refused or dropped connection, never after an answer the
// server chose to give; it counts a time-out against the host, treats an
// aborted fetch as stopped and a cut one as its host given up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "RawServer.h"
#include "RefusingPort.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

using test::RawServer;

struct FailureCase {
    const char* name;
    std::function<RawServer::Answer(int number)> answer;  // null: a refused connection
    FetchFailure expected;
};

RawServer::Answer Silence() {
    RawServer::Answer answer;
    answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"});
    answer.parts.push_back({1500, "x"});
    return answer;
}

// A byte every 100 ms: never silent for the read time-out of 500 ms.
RawServer::Answer Trickle() {
    RawServer::Answer answer;
    answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"});
    answer.parts.push_back({100, "x", 100});
    return answer;
}

TEST(FetchFailure, ConnectionFailuresAreToldApartFromAnswers) {
    const FailureCase cases[] = {
        {"refused connection", nullptr, FetchFailure::Connection},
        {"closed before the body",
         [](int) {
             return RawServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", true);
         },
         FetchFailure::Connection},
        {"closed without an answer", [](int) { return RawServer::Reply("", true); },
         FetchFailure::Connection},
        {"read time-out", [](int) { return Silence(); }, FetchFailure::TimedOut},
        {"whole-answer deadline", [](int) { return Trickle(); }, FetchFailure::TimedOut},
        {"error status",
         [](int) {
             return RawServer::Reply(
                 "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
         },
         FetchFailure::Other},
        {"redirect loop",
         [](int n) {
             return RawServer::Reply("HTTP/1.1 302 Found\r\nLocation: /" + std::to_string(n + 1) +
                                     "\r\nContent-Length: 0\r\n\r\n");
         },
         FetchFailure::Other},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::RefusingPort refusing;
        std::unique_ptr<RawServer> server;
        std::string address = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
        if (c.answer) {
            server = std::make_unique<RawServer>(
                [&c](const std::string&, int number) { return c.answer(number); });
            address = server->Base() + "/";
        }
        PageFetcher fetcher(500, true);
        try {
            fetcher.Get(address);
            ADD_FAILURE() << "no FetchError";
        } catch (const FetchError& error) {
            EXPECT_EQ(error.Failure(), c.expected) << error.what();
        }
    }
}

TEST(FetchFailure, AnAbortedFetchSaysSo) {
    RawServer server([](const std::string&, int) { return Silence(); });
    auto flag = std::make_shared<std::atomic<bool>>(false);
    PageFetcher fetcher(60000, true);
    fetcher.SetAbortFlag(flag);
    // Raised while the fetch waits for the body, as Stop does.
    std::thread stopper([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        *flag = true;
    });
    try {
        fetcher.Get(server.Base() + "/");
        ADD_FAILURE() << "no FetchError";
    } catch (const FetchError& error) {
        EXPECT_TRUE(error.Aborted()) << error.what();
        EXPECT_FALSE(error.ConnectionFailed());
    }
    stopper.join();
}

// The host cut flag ends the fetch in flight at once; raised together with
// the abort flag, the abort is what the fetch reports.
TEST(FetchFailure, ACutFetchSaysSoAndAnAbortGoesFirst) {
    RawServer server([](const std::string&, int) { return Silence(); });
    for (const bool alsoAborted : {false, true}) {
        SCOPED_TRACE(alsoAborted ? "cut and aborted" : "cut");
        auto abort = std::make_shared<std::atomic<bool>>(false);
        auto cut = std::make_shared<std::atomic<bool>>(false);
        PageFetcher fetcher(60000, true);
        fetcher.SetAbortFlag(abort);
        fetcher.SetHostCutFlag(cut);
        const size_t before = server.Requests().size();
        std::thread cutter([&] {
            while (server.Requests().size() == before) std::this_thread::yield();
            if (alsoAborted) *abort = true;
            *cut = true;
        });
        try {
            fetcher.Get(server.Base() + "/");
            ADD_FAILURE() << "no FetchError";
        } catch (const FetchError& error) {
            EXPECT_EQ(error.Failure(), alsoAborted ? FetchFailure::Aborted : FetchFailure::HostCut)
                << error.what();
        }
        cutter.join();
        // With the flag still raised, the next request is not even sent.
        const size_t sent = server.Requests().size();
        EXPECT_THROW(fetcher.Get(server.Base() + "/"), FetchError);
        EXPECT_EQ(server.Requests().size(), sent);
    }
}

}  // namespace
}  // namespace vekt
