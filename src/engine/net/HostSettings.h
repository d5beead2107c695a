#pragma once

#include <string>
#include <vector>

#include "net/TransportSettings.h"

namespace vekt {

// The host of every marketplace and maker role: "http://host[:port]" or
// "https://host[:port]" without a trailing slash, except the two domains,
// which are bare names; and how requests reach them (`transport`). Each is
// read once from its VEKT_* environment variable; unset or empty, the
// built-in default holds. Pass an instance in; never reach for a global in
// code that tests must steer.
struct HostSettings {
    std::string taobaoItemHost;          // VEKT_TAOBAO_ITEM_HOST
    std::string tmallItemHost;           // VEKT_TMALL_ITEM_HOST
    std::string tmallRateHost;           // VEKT_TMALL_RATE_HOST
    std::string tmallDetailServiceHost;  // VEKT_TMALL_DETAIL_SERVICE_HOST
    std::string creditImageHost;         // VEKT_CREDIT_IMAGE_HOST
    std::string membershipHost;          // VEKT_MEMBERSHIP_HOST
    std::string tmallDomain;             // VEKT_TMALL_DOMAIN
    std::string taobaoDomain;            // VEKT_TAOBAO_DOMAIN
    std::string versionInfoHost;         // VEKT_VERSION_INFO_HOST
    std::string helpPageHost;            // VEKT_HELP_PAGE_HOST
    std::string secondBrandPageHost;     // VEKT_SECOND_BRAND_PAGE_HOST
    std::string supportNote;             // VEKT_SUPPORT_NOTE (the caption's support note)
    std::string alertWebhook;            // VEKT_ALERT_WEBHOOK (watched runs' alerts); empty: none
    // VEKT_CA_BUNDLE, VEKT_PROXY and the standard proxy variables: for every
    // request to the hosts above, the webhook and the update check.
    TransportSettings transport;

    static HostSettings Defaults();
    static HostSettings FromEnvironment();

    // Every marketplace role pointed at one local server (the demo
    // marketplace or a test server) at 127.0.0.1:port through *.localhost
    // names, over https when `tls`.
    static HostSettings ForLocalMarket(int port, bool tls = false);
};

// One setting and the environment variable it is read from. `address` marks
// the hosts and domains, the ones a local marketplace replaces (not the
// support note or the webhook).
struct HostVariable {
    const char* name;
    std::string HostSettings::*field;
    bool address;
};

// Every setting with its variable, in one list: FromEnvironment reads by it,
// and the demo marketplace and the tests that start the programs write the
// variables by it.
const std::vector<HostVariable>& HostVariables();

// The settings read at start (FromEnvironment on first use).
const HostSettings& ProcessHostSettings();

}  // namespace vekt
