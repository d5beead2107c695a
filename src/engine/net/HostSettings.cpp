#include "net/HostSettings.h"

#include <cstdlib>

namespace vekt {
namespace {

void ReadVariable(const char* name, std::string& setting) {
    const char* value = std::getenv(name);
    if (value && *value) setting = value;
}

}  // namespace

HostSettings HostSettings::Defaults() {
    HostSettings s;
    s.taobaoItemHost = "http://item.taobao.com";
    s.tmallItemHost = "http://detail.tmall.com";
    s.tmallRateHost = "http://rate.tmall.com";
    s.tmallDetailServiceHost = "http://mdskip.taobao.com";
    s.creditImageHost = "http://pics.taobaocdn.com";
    s.membershipHost = "http://vip.taobao.com";
    s.tmallDomain = "tmall.com";
    s.taobaoDomain = "taobao.com";
    s.versionInfoHost = "http://version.tarvon.example";
    s.helpPageHost = "http://help.tarvon.example";
    s.secondBrandPageHost = "http://www.qelvar.example";
    s.supportNote = "(旺旺:tarvon客服 QQ:800012345)";
    return s;
}

const std::vector<HostVariable>& HostVariables() {
    static const std::vector<HostVariable> variables = {
        {"VEKT_TAOBAO_ITEM_HOST", &HostSettings::taobaoItemHost, true},
        {"VEKT_TMALL_ITEM_HOST", &HostSettings::tmallItemHost, true},
        {"VEKT_TMALL_RATE_HOST", &HostSettings::tmallRateHost, true},
        {"VEKT_TMALL_DETAIL_SERVICE_HOST", &HostSettings::tmallDetailServiceHost, true},
        {"VEKT_CREDIT_IMAGE_HOST", &HostSettings::creditImageHost, true},
        {"VEKT_MEMBERSHIP_HOST", &HostSettings::membershipHost, true},
        {"VEKT_TMALL_DOMAIN", &HostSettings::tmallDomain, true},
        {"VEKT_TAOBAO_DOMAIN", &HostSettings::taobaoDomain, true},
        {"VEKT_VERSION_INFO_HOST", &HostSettings::versionInfoHost, true},
        {"VEKT_HELP_PAGE_HOST", &HostSettings::helpPageHost, true},
        {"VEKT_SECOND_BRAND_PAGE_HOST", &HostSettings::secondBrandPageHost, true},
        {"VEKT_SUPPORT_NOTE", &HostSettings::supportNote, false},
        {"VEKT_ALERT_WEBHOOK", &HostSettings::alertWebhook, false},
    };
    return variables;
}

HostSettings HostSettings::FromEnvironment() {
    HostSettings s = Defaults();
    for (const HostVariable& v : HostVariables()) ReadVariable(v.name, s.*v.field);
    return s;
}

HostSettings HostSettings::ForLocalMarket(int port) {
    const std::string p = ":" + std::to_string(port);
    HostSettings s = Defaults();
    s.taobaoItemHost = "http://item.taobao.localhost" + p;
    s.tmallItemHost = "http://detail.tmall.localhost" + p;
    s.tmallRateHost = "http://rate.tmall.localhost" + p;
    s.tmallDetailServiceHost = "http://mdskip.taobao.localhost" + p;
    s.creditImageHost = "http://pics.taobaocdn.localhost" + p;
    s.membershipHost = "http://vip.taobao.localhost" + p;
    // The port rides on the domains: shop addresses are formed as
    // "http://shop" + id + "." + domain + "/".
    s.tmallDomain = "tmall.localhost" + p;
    s.taobaoDomain = "taobao.localhost" + p;
    s.versionInfoHost = "http://version.tarvon.localhost" + p;
    s.helpPageHost = "http://help.tarvon.localhost" + p;
    s.secondBrandPageHost = "http://www.qelvar.localhost" + p;
    return s;
}

const HostSettings& ProcessHostSettings() {
    static const HostSettings settings = HostSettings::FromEnvironment();
    return settings;
}

}  // namespace vekt
