#include <gtest/gtest.h>

#include <cstdlib>

#include "net/HostSettings.h"

namespace vekt {
namespace {

TEST(HostSettings, EnvironmentOverridesOnlySetVariables) {
    setenv("VEKT_TAOBAO_ITEM_HOST", "http://item.taobao.localhost:8080", 1);
    setenv("VEKT_TMALL_DOMAIN", "", 1);  // empty keeps the default
    unsetenv("VEKT_TAOBAO_DOMAIN");
    const HostSettings s = HostSettings::FromEnvironment();
    unsetenv("VEKT_TAOBAO_ITEM_HOST");
    unsetenv("VEKT_TMALL_DOMAIN");
    EXPECT_EQ(s.taobaoItemHost, "http://item.taobao.localhost:8080");
    EXPECT_EQ(s.tmallDomain, "tmall.com");
    EXPECT_EQ(s.taobaoDomain, "taobao.com");
    EXPECT_EQ(s.tmallRateHost, HostSettings::Defaults().tmallRateHost);
}

TEST(HostSettings, LocalMarketNamesEveryRoleUnderLocalhost) {
    const HostSettings s = HostSettings::ForLocalMarket(8123);
    EXPECT_EQ(s.taobaoItemHost, "http://item.taobao.localhost:8123");
    EXPECT_EQ(s.tmallItemHost, "http://detail.tmall.localhost:8123");
    EXPECT_EQ(s.tmallRateHost, "http://rate.tmall.localhost:8123");
    EXPECT_EQ(s.tmallDetailServiceHost, "http://mdskip.taobao.localhost:8123");
    EXPECT_EQ(s.creditImageHost, "http://pics.taobaocdn.localhost:8123");
    EXPECT_EQ(s.membershipHost, "http://vip.taobao.localhost:8123");
    EXPECT_EQ(s.tmallDomain, "tmall.localhost:8123");
    EXPECT_EQ(s.taobaoDomain, "taobao.localhost:8123");
    EXPECT_EQ(s.versionInfoHost, "http://version.tarvon.localhost:8123");
    EXPECT_EQ(s.helpPageHost, "http://help.tarvon.localhost:8123");
    EXPECT_EQ(s.secondBrandPageHost, "http://www.qelvar.localhost:8123");
    EXPECT_EQ(s.supportNote, HostSettings::Defaults().supportNote);
}

}  // namespace
}  // namespace vekt
