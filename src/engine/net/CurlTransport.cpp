#include "net/CurlTransport.h"

#include <curl/curl.h>

#include "net/TransportSettings.h"

namespace vekt {

namespace {

// Where the system keeps its certificates as a hashed folder, when libcurl
// names none of its own.
constexpr const char kSystemCertificateFolder[] = "/etc/ssl/certs";

// OpenSSL's verification results that a user can act on (x509_vfy.h; the
// numbers are OpenSSL's and never change).
enum VerifyResult : long {
    kIssuerUnknown = 2,       // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    kNotYetValid = 9,         // X509_V_ERR_CERT_NOT_YET_VALID
    kExpired = 10,            // X509_V_ERR_CERT_HAS_EXPIRED
    kSelfSigned = 18,         // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    kSelfSignedInChain = 19,  // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
    kIssuerNotLocal = 20,     // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    kLeafUnverifiable = 21,   // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
    kRevoked = 23,            // X509_V_ERR_CERT_REVOKED
    kInvalidAuthority = 24,   // X509_V_ERR_INVALID_CA
    kHostMismatch = 62,       // X509_V_ERR_HOSTNAME_MISMATCH
};

std::string HostOf(const std::string& address) {
    std::string host;
    if (CURLU* url = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
        curl_url_cleanup(url);
    }
    return host.empty() ? address : host;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Why the certificate of a host was not accepted, in the user's words.
std::string CertificateReason(CURL* easy, const std::string& curlText) {
    long result = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
    switch (result) {
        case kExpired:
            return "证书已过期";
        case kNotYetValid:
            return "证书尚未生效";
        case kSelfSigned:
            return "自签名证书,没有受信任的机构为它担保";
        case kSelfSignedInChain:
        case kIssuerUnknown:
        case kIssuerNotLocal:
        case kLeafUnverifiable:
        case kInvalidAuthority:
            return "签发机构不受信任(不在系统证书中,也不在 VEKT_CA_BUNDLE 中)";
        case kRevoked:
            return "证书已被吊销";
        case kHostMismatch:
            return "证书不是签发给这个主机名的";
        default:
            break;
    }
    // libcurl checks the host name itself: OpenSSL then saw no fault.
    if (Contains(curlText, "subject name") || Contains(curlText, "host name"))
        return "证书不是签发给这个主机名的";
    return "证书验证失败";
}

bool CertificateFailure(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CERTPROBLEM:
            return true;
        default:
            return false;
    }
}

// A failed TLS handshake that will fail the same way again: the other side
// speaks no TLS, or none that both sides know.
bool HandshakeRefused(const std::string& curlText) {
    return Contains(curlText, "wrong version number") ||
           Contains(curlText, "unsupported protocol") ||
           Contains(curlText, "no protocols available") ||
           Contains(curlText, "handshake failure") || Contains(curlText, "alert");
}

}  // namespace

void SetTransportRules(void* handle, const TransportSettings& settings) {
    CURL* easy = static_cast<CURL*>(handle);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.caBundle.empty()) return;
    // The extra CA file takes the place of libcurl's bundle file; the
    // system's certificates stay trusted through their hashed folder.
    char* folder = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    const std::string systemFolder = folder && *folder ? folder : kSystemCertificateFolder;
    curl_easy_setopt(easy, CURLOPT_CAPATH, systemFolder.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caBundle.c_str());
}

std::string SetProxyFor(void* handle, const TransportSettings& settings,
                        const std::string& address) {
    CURL* easy = static_cast<CURL*>(handle);
    std::string proxy = settings.ProxyFor(address);
    // Set either way, so that libcurl never reads proxy variables of its own:
    // the settings alone decide.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, settings.NoProxyList().c_str());
    return proxy;
}

std::string ProxyLoginRefusedText(const std::string& proxy) {
    const std::string masked = MaskProxyPassword(proxy);
    const bool gavePassword = masked != proxy;
    return std::string(gavePassword ? "代理服务器不接受所给的用户名和密码"
                                    : "代理服务器要求用户名和密码") +
           "(HTTP 407): " + masked;
}

bool ProxyNeverAnswered(void* handle, const std::string& proxy) {
    if (proxy.empty()) return false;
    CURL* easy = static_cast<CURL*>(handle);
    long connectCode = 0;
    curl_off_t requestSentAt = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &requestSentAt);
    // No answer to a CONNECT, and the request itself never went out (a
    // reused tunnel sends it at once): the wait was the proxy's.
    return connectCode == 0 && requestSentAt == 0;
}

std::string ProxyNote(const std::string& proxy) {
    if (proxy.empty()) return {};
    return " (经代理服务器 " + MaskProxyPassword(proxy) + ")";
}

TransportFailure DescribeTransportFailure(void* handle, int curlCode, const std::string& curlText,
                                          const std::string& address, const std::string& proxy,
                                          const TransportSettings& settings) {
    CURL* easy = static_cast<CURL*>(handle);
    const auto code = static_cast<CURLcode>(curlCode);
    const std::string host = HostOf(address);
    const std::string detail = HideProxyPasswords(curlText, settings);
    TransportFailure failure{detail, FetchFailure::Connection};
    long connectCode = 0;
    if (!proxy.empty()) curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const std::string masked = MaskProxyPassword(proxy);

    if (CertificateFailure(code)) {
        failure = {"证书无法验证: " + host + " (" + CertificateReason(easy, curlText) + "; " +
                       detail + ")",
                   FetchFailure::Tls};
    } else if (code == CURLE_SSL_CONNECT_ERROR) {
        // A handshake the other side refused fails again; one cut short (a
        // reset, an early end) is a dropped connection, worth the retry.
        const bool refused = HandshakeRefused(curlText);
        failure = {"无法与 " + host + " 建立加密连接(TLS" +
                       (Contains(curlText, "wrong version number")
                            ? std::string(": 对方不是 https 服务,也许是普通 http 端口")
                            : std::string()) +
                       "; " + detail + ")",
                   refused ? FetchFailure::Tls : FetchFailure::Connection};
    } else if (connectCode == 407) {
        failure = {ProxyLoginRefusedText(proxy), FetchFailure::Setup, true};
    } else if (connectCode != 0 && (connectCode < 200 || connectCode > 299)) {
        failure = {"代理服务器 " + masked + " 拒绝转接到 " + host + "(HTTP " +
                       std::to_string(connectCode) + ")",
                   FetchFailure::Connection, true};
    } else if (code == CURLE_COULDNT_RESOLVE_PROXY) {
        failure = {"找不到代理服务器 " + masked + " (" + detail + ")", FetchFailure::Setup, true};
    } else if (!proxy.empty() && code == CURLE_COULDNT_CONNECT) {
        failure = {"连不上代理服务器 " + masked + " (" + detail + ")", FetchFailure::Connection,
                   true};
    } else if (code == CURLE_PROXY) {
        failure = {"代理服务器 " + masked + " 出错 (" + detail + ")", FetchFailure::Connection,
                   true};
    } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
        // An address that is no address fails the same way every time.
        failure.kind = FetchFailure::Other;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        failure.kind = FetchFailure::TimedOut;
    }
    if (failure.text == detail) failure.text += ProxyNote(proxy);
    return failure;
}

}  // namespace vekt
