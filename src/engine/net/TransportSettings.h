#pragma once

#include <string>
#include <string_view>

namespace vekt {

// How requests reach the hosts: the extra certificate authority that https
// answers may be signed by, and the outbound proxy. Every request verifies
// TLS (peer and host name) against the system's certificates, and against
// `caBundle` beside them; nothing here turns verification off. Read once
// from the environment; pass an instance in.
struct TransportSettings {
    std::string caBundle;    // VEKT_CA_BUNDLE: a PEM file of extra CA certificates
    std::string proxy;       // VEKT_PROXY: http:// or socks5h://; wins over the rest
    std::string httpProxy;   // http_proxy, else HTTP_PROXY: for http addresses
    std::string httpsProxy;  // https_proxy, else HTTPS_PROXY: for https addresses
    std::string allProxy;    // all_proxy, else ALL_PROXY: for either, when those are unset
    std::string noProxy;     // no_proxy, else NO_PROXY: hosts reached straight

    static TransportSettings FromEnvironment();

    // The proxy a request to `address` goes through; empty: none.
    std::string ProxyFor(std::string_view address) const;
    // The hosts reached without the proxy, as libcurl's no-proxy list. With
    // VEKT_PROXY none are: it is Vekt's own setting and covers every request.
    std::string NoProxyList() const;
    // Why no request can go out with these settings (a UTF-8 line for the
    // run log, passwords masked); empty when they are usable.
    std::string Problem() const;
};

// `address` of a proxy with its password shown as "***"
// ("http://user:***@host:3128"); an address without one stays as it is.
std::string MaskProxyPassword(std::string_view address);

// `text` with the password of every proxy of `settings` replaced by "***":
// for error messages that might quote a proxy address whole.
std::string HideProxyPasswords(std::string text, const TransportSettings& settings);

}  // namespace vekt
