#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "RawServer.h"
#include "RefusingPort.h"
#include "net/ConnectionShare.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

using test::RawServer;
using test::RefusingPort;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

std::string Answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "\r\n" + body;
}

std::string Ok(const std::string& body) {
    return Answer("HTTP/1.1 200 OK", "", body);
}

// The message of the FetchError that `fetch` throws; fails the test if none.
template <typename Fetch>
std::string ErrorOf(Fetch fetch) {
    try {
        fetch();
    } catch (const FetchError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no FetchError";
    return {};
}

TEST(PageFetcher, SendsExactlyTheFixedHeaders) {
    RawServer server([](const std::string&, int) { return RawServer::Reply(Ok("ok")); });
    PageFetcher fetcher(60000, true);
    const std::string host = "item.taobao.localhost:" + std::to_string(server.Port());
    EXPECT_EQ(fetcher.Get("http://" + host + "/item.htm?id=42"), "ok");

    fetcher.SetReferer("http://item.taobao.com/item.htm?id=3263760300");
    fetcher.SetUserAgent(kBrowserUserAgent);
    fetcher.Get(server.Base() + "/a");
    fetcher.Get(server.Base() + "/b");  // both settings last
    fetcher.SetReferer("");
    fetcher.Get(server.Base() + "/c");

    const std::string local = "127.0.0.1:" + std::to_string(server.Port());
    const std::vector<std::string> expected = {
        "GET /item.htm?id=42 HTTP/1.1\r\nHost: " + host +
            "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n",
        "GET /a HTTP/1.1\r\nHost: " + local +
            "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n"
            "Referer: http://item.taobao.com/item.htm?id=3263760300\r\n"
            "User-Agent: " +
            std::string(kBrowserUserAgent) + "\r\n\r\n",
        "GET /b HTTP/1.1\r\nHost: " + local +
            "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n"
            "Referer: http://item.taobao.com/item.htm?id=3263760300\r\n"
            "User-Agent: " +
            std::string(kBrowserUserAgent) + "\r\n\r\n",
        "GET /c HTTP/1.1\r\nHost: " + local +
            "\r\nContent-Type: text/html\r\nAccept: text/html, */*\r\n"
            "User-Agent: " +
            std::string(kBrowserUserAgent) + "\r\n\r\n",
    };
    EXPECT_EQ(server.Requests(), expected);
    EXPECT_EQ(fetcher.Referer(), "");
    EXPECT_EQ(fetcher.UserAgent(), kBrowserUserAgent);
}

TEST(PageFetcher, HeaderValuesCannotStartHeadersOfTheirOwn) {
    RawServer server([](const std::string&, int) { return RawServer::Reply(Ok("ok")); });
    PageFetcher fetcher(60000, true);
    fetcher.SetReferer("http://a/\r\nX-Injected: 1");
    fetcher.Get(server.Base() + "/");
    EXPECT_THAT(server.Requests().at(0), HasSubstr("Referer: http://a/X-Injected: 1\r\n"));
    EXPECT_THAT(server.Requests().at(0), Not(HasSubstr("\r\nX-Injected")));
}

TEST(PageFetcher, CookiesOfRedirectAnswersGoOutOnLaterRequests) {
    int port = 0;  // known once the server runs, before the first request
    RawServer server([&port](const std::string& request, int) {
        if (request.starts_with("GET /first "))
            return RawServer::Reply(Answer("HTTP/1.1 302 Found",
                                           "Location: /second\r\nSet-Cookie: t=abc; Path=/\r\n",
                                           "moved"));
        if (request.starts_with("GET /second "))
            return RawServer::Reply(Answer("HTTP/1.1 301 Moved Permanently",
                                           "Location: http://127.0.0.1:" + std::to_string(port) +
                                               "/third\r\nSet-Cookie2: v=2; Version=1\r\n",
                                           ""));
        return RawServer::Reply(Ok("item page"));
    });
    port = server.Port();
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(fetcher.Get(server.Base() + "/first"), "item page");
    fetcher.Get(server.Base() + "/later");

    PageFetcher other(60000, true);  // a store of its own
    other.Get(server.Base() + "/later");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_THAT(requests[0], Not(HasSubstr("Cookie")));
    EXPECT_THAT(requests[1], HasSubstr("\r\nCookie: t=abc\r\n"));
    EXPECT_THAT(requests[2], HasSubstr("GET /third "));
    EXPECT_THAT(requests[2], HasSubstr("t=abc"));
    EXPECT_THAT(requests[2], HasSubstr("v=2"));
    EXPECT_THAT(requests[3], HasSubstr("t=abc"));
    EXPECT_THAT(requests[4], Not(HasSubstr("Cookie")));
    // Redirected requests carry the same fixed headers, the cookie among them.
    const std::string local = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(requests[1], "GET /second HTTP/1.1\r\nHost: " + local +
                               "\r\nCookie: t=abc\r\nContent-Type: text/html\r\n"
                               "Accept: text/html, */*\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
}

TEST(PageFetcher, FetchersOnTwoThreadsKeepTheirCookiesApart) {
    RawServer server([](const std::string& request, int) {
        const size_t who = request.find("?who=");
        if (who != std::string::npos)
            return RawServer::Reply(
                Answer("HTTP/1.1 200 OK",
                       "Set-Cookie: who=" + request.substr(who + 5, 1) + "; Path=/\r\n", "set"));
        const size_t cookie = request.find("Cookie: ");
        return RawServer::Reply(
            Ok(cookie == std::string::npos
                   ? ""
                   : request.substr(cookie, request.find("\r\n", cookie) - cookie)));
    });
    auto downloader = [&](char who, std::vector<std::string>& seen) {
        PageFetcher fetcher(60000, true);
        fetcher.Get(server.Base() + "/item.htm?who=" + who);
        for (int i = 0; i < 20; ++i) seen.push_back(fetcher.Get(server.Base() + "/echo"));
    };
    std::vector<std::string> seenA, seenB;
    std::thread a(downloader, 'A', std::ref(seenA));
    std::thread b(downloader, 'B', std::ref(seenB));
    a.join();
    b.join();
    EXPECT_EQ(seenA, std::vector<std::string>(20, "Cookie: who=A"));
    EXPECT_EQ(seenB, std::vector<std::string>(20, "Cookie: who=B"));
}

// Fetchers that share a connection cache use each other's kept-alive
// connections, but a cookie that one of them was given never goes out with
// another's request on that connection; also with both fetching at once.
TEST(PageFetcher, SharedConnectionsCarryNoOtherFetchersCookies) {
    RawServer server([](const std::string& request, int) {
        const size_t who = request.find("?who=");
        if (who != std::string::npos)
            return RawServer::Reply(
                Answer("HTTP/1.1 200 OK",
                       "Set-Cookie: who=" + request.substr(who + 5, 1) + "; Path=/\r\n", "set"));
        const size_t cookie = request.find("Cookie: ");
        return RawServer::Reply(
            Ok(cookie == std::string::npos
                   ? "none"
                   : request.substr(cookie, request.find("\r\n", cookie) - cookie)));
    });
    auto share = std::make_shared<ConnectionShare>();
    {
        PageFetcher a(60000, true), b(60000, true);
        a.SetConnectionShare(share);
        b.SetConnectionShare(share);
        a.Get(server.Base() + "/item.htm?who=A");
        EXPECT_EQ(b.Get(server.Base() + "/echo"), "none");
        EXPECT_EQ(a.Get(server.Base() + "/echo"), "Cookie: who=A");
        EXPECT_EQ(b.Get(server.Base() + "/echo"), "none");
        EXPECT_EQ(server.Connections(), 1);  // b went over a's connection
    }

    auto downloader = [&](char who, std::vector<std::string>& seen) {
        PageFetcher fetcher(60000, true);
        fetcher.SetConnectionShare(share);
        fetcher.Get(server.Base() + "/item.htm?who=" + who);
        for (int i = 0; i < 50; ++i) seen.push_back(fetcher.Get(server.Base() + "/echo"));
    };
    std::vector<std::string> seenC, seenD;
    std::thread c(downloader, 'C', std::ref(seenC));
    std::thread d(downloader, 'D', std::ref(seenD));
    c.join();
    d.join();
    EXPECT_EQ(seenC, std::vector<std::string>(50, "Cookie: who=C"));
    EXPECT_EQ(seenD, std::vector<std::string>(50, "Cookie: who=D"));
    EXPECT_LE(server.Connections(), 3);
}

// Fetchers made one after another on one thread, as a download worker makes
// one per item, reuse their run's connections; the next run's share starts
// its own, and a fetcher without a share keeps to its own connection.
TEST(PageFetcher, EachShareKeepsItsOwnConnections) {
    RawServer server([](const std::string&, int) { return RawServer::Reply(Ok("ok")); });
    for (int run = 1; run <= 2; ++run) {
        auto share = std::make_shared<ConnectionShare>();
        for (int item = 0; item < 3; ++item) {
            PageFetcher fetcher(60000, true);
            fetcher.SetConnectionShare(share);
            EXPECT_EQ(fetcher.Get(server.Base() + "/"), "ok");
            EXPECT_EQ(fetcher.Get(server.Base() + "/"), "ok");
        }
        EXPECT_EQ(server.Connections(), run);
    }
    PageFetcher alone(60000, true);
    EXPECT_EQ(alone.Get(server.Base() + "/"), "ok");
    EXPECT_EQ(alone.Get(server.Base() + "/"), "ok");
    EXPECT_EQ(server.Connections(), 3);
}

// A chain that is still redirecting at its fifteenth answer loops or runs
// too long; the body of that redirect answer is no page.
TEST(PageFetcher, RedirectChainFailsAtTheFifteenthRequest) {
    RawServer server([](const std::string&, int number) {
        return RawServer::Reply(Answer("HTTP/1.1 302 Found",
                                       "Location: /hop" + std::to_string(number + 1) + "\r\n",
                                       "hop" + std::to_string(number)));
    });
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(ErrorOf([&] { fetcher.Get(server.Base() + "/hop0"); }),
              "Too many redirects: 15 requests, the last answered HTTP/1.1 302 Found");
    EXPECT_EQ(server.Requests().size(), 15u);
}

TEST(PageFetcher, RedirectsNotFollowedFail) {
    RawServer server([](const std::string&, int) {
        return RawServer::Reply(Answer("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", "x"));
    });
    PageFetcher fetcher(60000, false);
    EXPECT_EQ(ErrorOf([&] { fetcher.Get(server.Base() + "/version"); }), "HTTP/1.1 302 Found");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(PageFetcher, OtherAnswersFailWithTheirStatusLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HTTP/1.1 404 Not Found", ""},
        {"HTTP/1.1 500 Internal Server Error", ""},
        {"HTTP/1.1 304 Not Modified", "Location: /x\r\n"},
        {"HTTP/1.1 302 Found", ""},  // a redirect without Location
        {"HTTP/1.0 403 Forbidden", ""},
        {"HTTP/1.1 599 Whatever The Server Says", ""},
    };
    for (const auto& [statusLine, headers] : cases) {
        RawServer server([&](const std::string&, int) {
            return RawServer::Reply(Answer(statusLine, headers, "<html>the error page</html>"));
        });
        PageFetcher fetcher(60000, true);
        EXPECT_EQ(ErrorOf([&] { fetcher.Get(server.Base() + "/counter"); }), statusLine);
    }
}

TEST(PageFetcher, SkipsContinueAnswers) {
    RawServer server([](const std::string&, int) {
        return RawServer::Reply("HTTP/1.1 100 Continue\r\n\r\n" + Ok("after continue"));
    });
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(fetcher.Get(server.Base() + "/"), "after continue");
}

TEST(PageFetcher, ReturnsBodiesByteForByte) {
    std::string binary;
    for (int i = 0; i < 5 * 1024 * 1024; ++i) binary += static_cast<char>((i * 7) & 0xFF);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Ok(binary), binary},
        {Ok(""), ""},
        {"HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n\xB5\xEA\0\r\n2\r\nok\r\n0\r\n\r\n"s,
         "\xB5\xEA\0ok"s},
        // Compressed bytes stay compressed: nothing asked the server to compress.
        {Answer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", "\x1F\x8B not really"),
         "\x1F\x8B not really"},
    };
    for (const auto& [answer, body] : cases) {
        RawServer server([&](const std::string&, int) { return RawServer::Reply(answer); });
        PageFetcher fetcher(60000, true);
        EXPECT_EQ(fetcher.Get(server.Base() + "/"), body);
    }
    // An HTTP/1.0 answer without length ends when the server closes.
    RawServer server([](const std::string&, int) {
        return RawServer::Reply("HTTP/1.0 200 OK\r\n\r\nuntil close", true);
    });
    PageFetcher fetcher(60000, true);
    EXPECT_EQ(fetcher.Get(server.Base() + "/"), "until close");
}

TEST(PageFetcher, TransportFailuresCarryTheTransportText) {
    const RefusingPort refusing;
    PageFetcher fetcher(60000, true);
    EXPECT_THAT(
        ErrorOf([&] { fetcher.Get("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/"); }),
        HasSubstr("onnect"));

    RawServer silent([](const std::string&, int) { return RawServer::Reply("", true); });
    EXPECT_THAT(ErrorOf([&] { fetcher.Get(silent.Base() + "/"); }), HasSubstr("Empty reply"));

    RawServer truncated([](const std::string&, int) {
        return RawServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true);
    });
    EXPECT_FALSE(ErrorOf([&] { fetcher.Get(truncated.Base() + "/"); }).empty());

    // What a reader builds when a page lacks an address: only a query suffix.
    EXPECT_FALSE(
        ErrorOf([&] { fetcher.Get("&callback=DT.mods.SKU.CountCenter.saveCounts"); }).empty());
    EXPECT_FALSE(ErrorOf([&] { fetcher.Get(""); }).empty());
    // Only plain HTTP is spoken.
    EXPECT_FALSE(ErrorOf([&] { fetcher.Get("file:///etc/passwd"); }).empty());
}

TEST(PageFetcher, ReadTimeOutIsSilenceNotTransferLength) {
    RawServer server([](const std::string& request, int) {
        RawServer::Answer answer;
        if (request.starts_with("GET /silent ")) {
            answer.parts.push_back({3000, Ok("too late")});
            return answer;
        }
        // Headers at once, then twelve slices of body 100 ms apart: longer
        // than the time-out in all (within the deadline of twice it), never
        // silent for as long.
        answer.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"});
        for (char c : std::string("0123456789ab")) answer.parts.push_back({100, std::string(1, c)});
        return answer;
    });
    PageFetcher fetcher(1000, true);
    EXPECT_EQ(fetcher.Get(server.Base() + "/trickle"), "0123456789ab");
    EXPECT_THAT(ErrorOf([&] { fetcher.Get(server.Base() + "/silent"); }),
                HasSubstr("nothing received for 1000 ms"));
}

TEST(PageFetcher, AbortFlagEndsAFetchInFlightAndEveryLaterOne) {
    RawServer::Answer silent;
    silent.parts.push_back({5000, Ok("too late")});
    RawServer::Answer trickling;
    trickling.parts.push_back({0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"});
    trickling.parts.push_back({100, "x", 100});
    for (const RawServer::Answer& answer : {silent, trickling}) {
        RawServer server([&](const std::string&, int) { return answer; });
        auto flag = std::make_shared<std::atomic<bool>>(false);
        PageFetcher fetcher(60000, true);
        fetcher.SetAbortFlag(flag);
        std::thread quitter([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            *flag = true;
        });
        EXPECT_THAT(ErrorOf([&] { fetcher.Get(server.Base() + "/"); }), HasSubstr("aborted"));
        quitter.join();
        EXPECT_THAT(ErrorOf([&] { fetcher.Get(server.Base() + "/"); }), HasSubstr("aborted"));
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST(PageFetcher, ReusesItsConnection) {
    RawServer server([](const std::string&, int) { return RawServer::Reply(Ok("page")); });
    PageFetcher fetcher(60000, true);
    for (int i = 0; i < 5; ++i) fetcher.Get(server.Base() + "/" + std::to_string(i));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(PageFetcher, OversizedAnswersFail) {
    RawServer server(
        [](const std::string&, int) { return RawServer::Reply(Ok(std::string(5000, 'x'))); });
    PageFetcher fetcher(60000, true);
    fetcher.SetMaxBodySize(1000);
    EXPECT_THAT(ErrorOf([&] { fetcher.Get(server.Base() + "/"); }), HasSubstr("1000 bytes"));
}

TEST(PageFetcher, IgnoresProxyVariables) {
    RawServer server([](const std::string&, int) { return RawServer::Reply(Ok("direct")); });
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    PageFetcher fetcher(60000, true);
    std::string body;
    EXPECT_NO_THROW(body = fetcher.Get(server.Base() + "/"));
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(body, "direct");
    EXPECT_THAT(server.Requests().at(0), Not(HasSubstr("Proxy")));
}

}  // namespace
}  // namespace vekt
