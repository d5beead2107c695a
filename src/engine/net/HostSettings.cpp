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
    s.transport = TransportSettings::FromEnvironment();
    return s;
}

HostSettings HostSettings::ForLocalMarket(int port, bool tls) {
    const std::string p = ":" + std::to_string(port);
    const std::string scheme = tls ? "https://" : "http://";
    HostSettings s = Defaults();
    s.taobaoItemHost = scheme + "item.taobao.localhost" + p;
    s.tmallItemHost = scheme + "detail.tmall.localhost" + p;
    s.tmallRateHost = scheme + "rate.tmall.localhost" + p;
    s.tmallDetailServiceHost = scheme + "mdskip.taobao.localhost" + p;
    s.creditImageHost = scheme + "pics.taobaocdn.localhost" + p;
    s.membershipHost = scheme + "vip.taobao.localhost" + p;
    // The port rides on the domains: shop addresses are formed as
    // scheme + "shop" + id + "." + domain + "/".
    s.tmallDomain = "tmall.localhost" + p;
    s.taobaoDomain = "taobao.localhost" + p;
    s.versionInfoHost = scheme + "version.tarvon.localhost" + p;
    s.helpPageHost = scheme + "help.tarvon.localhost" + p;
    s.secondBrandPageHost = scheme + "www.qelvar.localhost" + p;
    return s;
}

const HostSettings& ProcessHostSettings() {
    static const HostSettings settings = HostSettings::FromEnvironment();
    return settings;
}

}  // namespace vekt
