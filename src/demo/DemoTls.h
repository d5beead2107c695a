#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vekt::demo {

// A certificate and its private key, both as PEM text.
struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;
};

// When a certificate is valid, in seconds from the moment it is made.
struct TlsValidity {
    long fromSeconds = -3600;  // an hour back, so clocks a little apart still agree
    long untilSeconds = 30L * 24 * 3600;
};

// A certificate authority made in memory when the demo marketplace (or a
// test) starts: its own ECDSA P-256 key and certificate, and server
// certificates it signs for the names asked. Built with OpenSSL; nothing is
// written anywhere, and the key dies with the object. Clients trust it only
// when they are given its certificate (VEKT_CA_BUNDLE).
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& name = "Vekt demo CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's certificate, for the clients' CA file.
    const std::string& CertificatePem() const;

    // A server certificate for `names`: DNS names ("*.taobao.localhost"
    // wildcards allowed) and IP addresses ("127.0.0.1").
    TlsIdentity Issue(const std::vector<std::string>& names, TlsValidity validity = {}) const;

    // A certificate for `names` signed with its own key: no authority
    // vouches for it.
    static TlsIdentity SelfSigned(const std::vector<std::string>& names, TlsValidity validity = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every host name the demo marketplace answers for: each marketplace and
// maker role under *.localhost (HostSettings::ForLocalMarket), shops under
// either domain (and under "mall." + the Taobao domain), and localhost.
const std::vector<std::string>& DemoHostNames();

}  // namespace vekt::demo
