#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/AnswerSignatures.h"
#include "net/HostSettings.h"

namespace vekt {
namespace {

struct Shape {
    const char* name;
    long status;
    const char* target;
    std::string body;
    const char* reasonHolds;  // a piece of the expected reason; nullptr: not a block
};

const std::string kItemPage =
    "<html><head><title>宝贝</title></head><body><div id=\"J_Title\">连衣裙</div>"
    "<a href=\"http://login.taobao.com/member/login.jhtml\">登录</a></body></html>";
const std::string kSliderPage =
    "<html><body><form action=\"http://sec.taobao.com/punish?x5secdata=abc\">"
    "<div id=\"nc_1_n1z\" class=\"nc_iconfont btn_slide\"></div></form></body></html>";

// Every shape of block answer, and answers that only look a little like one.
const Shape kShapes[] = {
    {"anti-robot JSON", 200, "",
     R"({"rgv587_flag":"sm","url":"http://login.taobao.com/punish?x5secdata=xyz"})", "rgv587"},
    {"anti-robot JSON cut short", 200, "", R"({"rgv587_flag":"sm","url":"http://log)", "rgv587"},
    {"slider check page", 200, "", kSliderPage, "nc_1_n1z"},
    {"redirect to the Taobao login host", 302, "http://login.taobao.com/member/login.jhtml?r=1", "",
     "登录"},
    {"redirect to the Tmall login host", 301, "https://login.tmall.com/", "", "登录"},
    {"login host in capitals with a port", 302, "http://LOGIN.TaoBao.com:8080/x", "", "登录"},
    {"login host one level deeper", 302, "http://login.m.tmall.com/", "", "登录"},
    {"redirect to a punish address", 302, "http://sec.taobao.com/query.htm?punish=1", "", "punish"},
    {"redirect to a member login address", 303, "http://www.example.com/member/login.jhtml", "",
     "member/login"},
    {"too many requests", 429, "", "slow down", "429"},
    {"service unavailable", 503, "", "", "503"},
    // Not blocks:
    {"an item page", 200, "", kItemPage, nullptr},
    {"a sales answer", 200, "", R"({"quanity":12,"sellCount":3})", nullptr},
    {"redirect to the shop's own host", 302, "http://shop123.taobao.com/search.htm", "", nullptr},
    {"login host of another domain", 302, "http://login.example.com/", "", nullptr},
    {"a name that merely ends like the domain", 302, "http://login.nottaobao.com/", "", nullptr},
    {"a host that is not the login host", 302, "http://notlogin.taobao.com/", "", nullptr},
    {"login words in the query only", 302, "http://item.taobao.com/item.htm?from=login.taobao.com",
     "", nullptr},
    {"not found", 404, "", "", nullptr},
    {"server error", 500, "", "", nullptr},
    {"anti-robot marker on an error answer", 404, "", R"({"rgv587_flag":"sm"})", nullptr},
};

TEST(AnswerSignatures, EachShapeAtEachRequestKind) {
    const AnswerSignatures signatures("taobao.com", "tmall.com");
    for (const Shape& shape : kShapes) {
        for (RequestKind kind : kAllRequestKinds) {
            const std::optional<std::string> reason =
                signatures.Recognise(kind, {shape.status, shape.target, shape.body});
            SCOPED_TRACE(std::string(shape.name) + " at " + RequestKindName(kind));
            if (!shape.reasonHolds) {
                EXPECT_FALSE(reason.has_value()) << *reason;
                continue;
            }
            ASSERT_TRUE(reason.has_value());
            EXPECT_NE(reason->find(shape.reasonHolds), std::string::npos) << *reason;
        }
    }
}

TEST(AnswerSignatures, LoginHostsFollowTheDomainSettings) {
    HostSettings hosts = HostSettings::ForLocalMarket(8080);
    const AnswerSignatures local(hosts);
    EXPECT_TRUE(local.IsLoginHost("login.taobao.localhost"));
    EXPECT_TRUE(local.IsLoginHost("login.tmall.localhost"));
    EXPECT_FALSE(local.IsLoginHost("login.taobao.com"));
    EXPECT_FALSE(local.IsLoginHost("taobao.localhost"));
    EXPECT_FALSE(local.IsLoginHost("login."));
    const AnswerSignatures noDomains("", "");
    EXPECT_FALSE(noDomains.IsLoginHost("login.taobao.com"));
    EXPECT_FALSE(noDomains.IsLoginHost("login."));
}

TEST(AnswerSignatures, HostOfAddress) {
    EXPECT_EQ(HostOfAddress("http://Login.Taobao.com:80/x?y"), "login.taobao.com");
    EXPECT_EQ(HostOfAddress("http://user:pw@login.tmall.com/"), "login.tmall.com");
    EXPECT_EQ(HostOfAddress("https://a.b#frag"), "a.b");
    EXPECT_EQ(HostOfAddress("http://[::1]:8080/"), "[::1]");
    EXPECT_EQ(HostOfAddress("login.taobao.com/x"), "");
    EXPECT_EQ(HostOfAddress(""), "");
}

}  // namespace
}  // namespace vekt
