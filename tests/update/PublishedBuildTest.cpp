// Reading the published version number, from text and from a local server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VersionServer.h"
#include "net/PageFetcher.h"
#include "net/PublishedBuild.h"

namespace vekt::testing {
namespace {

struct ParseCase {
    std::string body;
    std::int32_t expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheFirstLineOfTheProduct) {
    EXPECT_EQ(ParsePublishedBuild(GetParam().body, "plovimetrix"), GetParam().expected)
        << GetParam().body.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ParseTest,
    ::testing::Values(
        ParseCase{"plovimetrix=212", 212}, ParseCase{"PLOVIMETRIX=300\r\n", 300},
        ParseCase{"other=900\r\nPloviMetrix=213\r\nplovimetrix=999", 213},
        ParseCase{"a=1\rplovimetrix=214\rplovimetrix=1", 214},  // CR alone ends a line
        ParseCase{"a=1\nplovimetrix=215\n", 215}, ParseCase{"\r\n\r\nplovimetrix=216", 216},
        ParseCase{"plovimetrix=abc\nplovimetrix=300", 0},  // only the first line counts
        ParseCase{"plovimetrix =212", 0},                  // the blank is part of the name
        ParseCase{"plovimetrix= 212", 212}, ParseCase{"plovimetrix=212 ", 0},
        ParseCase{"plovimetrix=-5", -5}, ParseCase{"plovimetrix=+7", 7},
        ParseCase{"plovimetrix=2147483647", 2147483647}, ParseCase{"plovimetrix=2147483648", 0},
        ParseCase{"plovimetrix=-2147483648", -2147483647 - 1},
        ParseCase{"plovimetrix=99999999999999999999999", 0}, ParseCase{"plovimetrix=", 0},
        ParseCase{"plovimetrix", 0}, ParseCase{"", 0}, ParseCase{"plovimetrix2=300", 0},
        ParseCase{"x=plovimetrix=300", 0}, ParseCase{std::string(1 << 20, 'z'), 0},
        ParseCase{std::string("\0\xff\x01plovimetrix=3\n", 17), 0},
        ParseCase{std::string("\xff\xfe\n", 3) + "plovimetrix=217", 217}));

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class FetchTest : public ::testing::Test {
protected:
    std::int32_t Fetch(const std::string& host) {
        PageFetcher fetcher(60000, false);
        return FetchPublishedBuild(fetcher, host, "plovimetrix");
    }
    VersionServer server_;
};

TEST_F(FetchTest, NumbersFromTheService) {
    server_.SetAnswer("plovimetrix=212\r\n");
    EXPECT_EQ(Fetch(server_.Host()), 212);
    EXPECT_EQ(server_.LastSoftName(), "plovimetrix");
    server_.SetAnswer("plovimetrix=211");
    EXPECT_EQ(Fetch(server_.Host()), 211);
    server_.SetAnswer("PLOVIMETRIX=300");
    EXPECT_EQ(Fetch(server_.Host()), 300);
    server_.SetAnswer("plovimetrix=213\r\nplovimetrix=999\r\n");
    EXPECT_EQ(Fetch(server_.Host()), 213);
    server_.SetAnswer("nothing here");
    EXPECT_EQ(Fetch(server_.Host()), 0);
}

TEST_F(FetchTest, FailuresGiveOne) {
    server_.SetAnswer("plovimetrix=212", 404);
    EXPECT_EQ(Fetch(server_.Host()), 1);
    server_.SetAnswer("plovimetrix=212", 500);
    EXPECT_EQ(Fetch(server_.Host()), 1);

    server_.SetRedirect(server_.Host() + "/moved");  // redirects are not followed
    EXPECT_EQ(Fetch(server_.Host()), 1);

    // Nothing listens there: a port that was free a moment ago.
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(FreePort())), 1);
    EXPECT_EQ(Fetch("not an address"), 1);
}

}  // namespace
}  // namespace vekt::testing
