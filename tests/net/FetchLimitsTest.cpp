// What bounds one fetch against a hostile server: the total deadline, the
// cap on one answer and the memory budget all fetchers share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <limits>

#include "RawServer.h"
#include "net/AnswerBudget.h"
#include "net/AnswerBuffer.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

using test::RawServer;

std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ErrorOf(PageFetcher& fetcher, const std::string& address) {
    try {
        fetcher.Get(address);
    } catch (const FetchError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no FetchError for " << address;
    return {};
}

// An answer without end, 64 KiB at a time, for as long as it is read.
RawServer::Answer EndlessAnswer() {
    RawServer::Answer answer;
    answer.parts.push_back({0, "HTTP/1.0 200 OK\r\n\r\n"});
    answer.parts.push_back({0, std::string(64 << 10, 'x'), std::numeric_limits<int>::max()});
    return answer;
}

// A server that sends one byte every 150 ms is never silent for as long as
// the read time-out; the deadline of twice the time-out ends the fetch.
TEST(FetchLimits, TricklingAnswerEndsAtTheDeadline) {
    RawServer server([](const std::string&, int) {
        RawServer::Answer answer;
        answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"});
        answer.parts.push_back({150, "x", 100});  // 15 s in all
        return answer;
    });
    PageFetcher fetcher(400, true);
    EXPECT_EQ(ErrorOf(fetcher, server.Base() + "/"),
              "Timed out: the answer took longer than 800 ms in all");
}

TEST(FetchLimits, EndlessAnswerStopsAtTheAnswerCap) {
    RawServer server([](const std::string&, int) { return EndlessAnswer(); });
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(ErrorOf(fetcher, server.Base() + "/"), "The answer is longer than 16777216 bytes");
}

// The answers of all fetchers that share a budget stay under it together:
// the one being received, and the last one each fetcher handed out until
// that fetcher asks again.
TEST(FetchLimits, FetchersShareOneAnswerBudget) {
    RawServer server([](const std::string& request, int) {
        if (request.starts_with("GET /endless ")) return EndlessAnswer();
        if (request.starts_with("GET /big "))
            return RawServer::Reply(Ok(std::string(600 << 10, 'b')));
        return RawServer::Reply(Ok("small"));
    });
    const auto budget = std::make_shared<AnswerBudget>(1 << 20);
    {
        PageFetcher first(60000, true), second(60000, true);
        first.SetAnswerBudget(budget);
        second.SetAnswerBudget(budget);
        EXPECT_EQ(first.Get(server.Base() + "/big").size(), 600u << 10);
        const std::string outOfMemory =
            "Out of answer memory: the answers of all fetches together may hold 1048576 bytes, "
            "and this one would pass that";
        EXPECT_EQ(ErrorOf(second, server.Base() + "/big"), outOfMemory);
        EXPECT_EQ(second.Get(server.Base() + "/small"), "small");

        EXPECT_EQ(first.Get(server.Base() + "/small"), "small");  // the big answer is let go
        EXPECT_EQ(second.Get(server.Base() + "/big").size(), 600u << 10);
        EXPECT_EQ(ErrorOf(first, server.Base() + "/endless"), outOfMemory);
        EXPECT_LE(budget->InUse(), 1u << 20);
    }
    EXPECT_EQ(budget->InUse(), 0u);  // failed and finished fetches gave everything back
}

// Ordinary answers reuse the room of the one before (and of the last
// buffer on the same thread); room past the kept size goes back to the
// system when the answer is done, so no buffer keeps a large answer's peak.
TEST(FetchLimits, AnswerBufferKeepsOnlySmallRoom) {
    const std::string bytes(AnswerBuffer::kKeptRoom + 1, 'z');
    for (const std::size_t size :
         {std::size_t{100}, AnswerBuffer::kKeptRoom, AnswerBuffer::kKeptRoom + 1}) {
        SCOPED_TRACE(size);
        const bool kept = size <= AnswerBuffer::kKeptRoom;
        const char* room = nullptr;
        {
            AnswerBuffer buffer;
            ASSERT_TRUE(buffer.Reserve(size));
            buffer.Append(bytes.data(), size);
            room = buffer.View().data();
            buffer.Empty();
            EXPECT_EQ(buffer.Size(), 0u);
            EXPECT_EQ(buffer.Capacity() > 0, kept);
            ASSERT_TRUE(buffer.Reserve(10));
            buffer.Append("0123456789", 10);
            EXPECT_EQ(buffer.View(), "0123456789");
            if (kept) {
                EXPECT_EQ(buffer.View().data(), room);
            }
            room = buffer.View().data();
        }
        AnswerBuffer next;  // same thread: the room left behind is taken up
        ASSERT_TRUE(next.Reserve(1));
        next.Append("n", 1);
        EXPECT_EQ(next.View(), "n");
        EXPECT_EQ(next.View().data(), room);
    }
}

// Answers of every size through fetchers that take over each other's kept
// room arrive whole, with nothing of an earlier answer, and the budget is
// whole again once the fetchers are gone.
TEST(FetchLimits, ReusedRoomHoldsEachAnswerExactly) {
    RawServer server([](const std::string& request, int) {
        const std::size_t start = request.find('/') + 1;
        const std::size_t n = std::stoul(request.substr(start, request.find(' ', start) - start));
        return RawServer::Reply(Ok(std::string(n, static_cast<char>('a' + n % 26))));
    });
    const auto budget = std::make_shared<AnswerBudget>(8 << 20);
    for (int round = 0; round < 2; ++round) {
        PageFetcher fetcher(60000, true);
        fetcher.SetAnswerBudget(budget);
        for (const std::size_t n : {std::size_t{5000}, std::size_t{7}, std::size_t{300000},
                                    std::size_t{1}, std::size_t{70000}}) {
            EXPECT_EQ(fetcher.Get(server.Base() + "/" + std::to_string(n)),
                      std::string(n, static_cast<char>('a' + n % 26)));
        }
        EXPECT_LE(budget->InUse(), AnswerBuffer::kKeptRoom + 70000);
    }
    EXPECT_EQ(budget->InUse(), 0u);
}

// A large page goes back to the system as soon as it is freed, the second
// time as the first: by itself the C library's heap would keep the next
// block of that size in the freeing thread's arena, and thirty downloaders
// would each keep their largest answer.
TEST(FetchLimits, LargePagesGoBackToTheSystemOnceFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's heap";
#endif
    const PageFetcher fetcher(1000, true);  // sets the heap's thresholds for the process
    constexpr std::size_t kPage = std::size_t{8} << 20;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = mallinfo2().hblkhd;  // bytes in blocks of their own
        auto page = std::make_unique<std::string>(kPage, 'x');
        EXPECT_GE(mallinfo2().hblkhd, before + kPage);
        page.reset();
        EXPECT_LT(mallinfo2().hblkhd, before + kPage);
    }
}

}  // namespace
}  // namespace vekt
