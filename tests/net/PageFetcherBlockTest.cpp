#include <gtest/gtest.h>

#include <memory>

#include "RawServer.h"
#include "net/AnswerSignatures.h"
#include "net/HostSettings.h"
#include "net/PageFetcher.h"

namespace vekt {
namespace {

using test::RawServer;

std::string Answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "\r\n" + body;
}

// A fetcher that checks answers against the signatures of the local market,
// whose login hosts (login.taobao.localhost, ...) reach the same test server.
std::unique_ptr<PageFetcher> CheckingFetcher(int port) {
    auto fetcher = std::make_unique<PageFetcher>(60000, true);
    fetcher->SetAnswerSignatures(
        std::make_shared<AnswerSignatures>(HostSettings::ForLocalMarket(port)));
    return fetcher;
}

TEST(PageFetcherBlocks, RedirectToTheLoginHostIsNotFollowed) {
    // /item redirects to /hop, which redirects to the login host, which would
    // send the fetcher round again: the chain ends at the first login redirect.
    int port = 0;
    RawServer server([&](const std::string& request, int) {
        if (request.rfind("GET /item", 0) == 0)
            return RawServer::Reply(Answer("HTTP/1.1 302 Found", "Location: /hop\r\n", ""));
        const std::string login = "http://login.taobao.localhost:" + std::to_string(port);
        if (request.rfind("GET /hop", 0) == 0)
            return RawServer::Reply(
                Answer("HTTP/1.1 302 Found", "Location: " + login + "/member/login.jhtml\r\n", ""));
        return RawServer::Reply(Answer("HTTP/1.1 302 Found", "Location: /item\r\n", ""));
    });
    port = server.Port();
    const auto owner = CheckingFetcher(port);
    PageFetcher& fetcher = *owner;
    const std::string address = server.Base() + "/item?id=7";
    try {
        fetcher.Get(address, RequestKind::ItemPage);
        FAIL() << "no BlockedAnswer";
    } catch (const BlockedAnswer& blocked) {
        EXPECT_EQ(blocked.Address(), address);
        EXPECT_EQ(blocked.Kind(), RequestKind::ItemPage);
        EXPECT_NE(blocked.Reason().find("登录"), std::string::npos);
    }
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(PageFetcherBlocks, StatusAnswersCarryTheirRetryAfter) {
    RawServer server([](const std::string& request, int) {
        if (request.rfind("GET /busy", 0) == 0)
            return RawServer::Reply(
                Answer("HTTP/1.1 429 Too Many Requests", "Retry-After:  9\r\n", "slow"));
        return RawServer::Reply(Answer("HTTP/1.1 503 Service Unavailable", "", ""));
    });
    const auto owner = CheckingFetcher(server.Port());
    PageFetcher& fetcher = *owner;
    try {
        fetcher.Get(server.Base() + "/busy", RequestKind::Counters);
        FAIL() << "no BlockedAnswer";
    } catch (const BlockedAnswer& blocked) {
        EXPECT_EQ(blocked.RetryAfter(), "9");
    }
    try {
        fetcher.Get(server.Base() + "/down", RequestKind::ListPage);
        FAIL() << "no BlockedAnswer";
    } catch (const BlockedAnswer& blocked) {
        EXPECT_EQ(blocked.RetryAfter(), "");  // the earlier answer's header is gone
    }
}

TEST(PageFetcherBlocks, BodiesAreCheckedOnlyForMarketRequests) {
    const std::string robot = R"({"rgv587_flag":"sm","url":"http://login.taobao.com/punish"})";
    RawServer server([&](const std::string& request, int) {
        if (request.rfind("GET /sales", 0) == 0)
            return RawServer::Reply(Answer("HTTP/1.1 200 OK", "", robot));
        return RawServer::Reply(Answer("HTTP/1.1 200 OK", "", R"({"sellCount":5})"));
    });
    const auto owner = CheckingFetcher(server.Port());
    PageFetcher& fetcher = *owner;
    EXPECT_THROW(fetcher.Get(server.Base() + "/sales", RequestKind::SalesService), BlockedAnswer);
    EXPECT_EQ(fetcher.Get(server.Base() + "/ok", RequestKind::SalesService), R"({"sellCount":5})");
    EXPECT_EQ(fetcher.Get(server.Base() + "/sales"), robot);  // the plain Get reads as before
    PageFetcher unchecked(60000, true);
    EXPECT_EQ(unchecked.Get(server.Base() + "/sales", RequestKind::SalesService), robot);
}

}  // namespace
}  // namespace vekt
