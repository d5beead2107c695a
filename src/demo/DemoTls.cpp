#include "demo/DemoTls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace vekt::demo {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("cannot make the test certificates: " + what);
}

Key NewKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) Fail("no key");
    return key;
}

bool IsAddress(const std::string& name) {
    return name.find_first_not_of("0123456789.") == std::string::npos;
}

// "DNS:a,DNS:b,IP:127.0.0.1" for the subjectAltName extension.
std::string AltNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
    return text;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!extension) Fail("extension " + value);
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    if (!added) Fail("extension " + value);
}

void SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) Fail("no random serial");
    bytes[0] &= 0x7f;  // a positive number
    std::unique_ptr<BIGNUM, BnFree> serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)))
        Fail("no serial");
}

// A certificate of `subjectKey` named `commonName`, signed by `signerKey` as
// `issuer` (itself when null).
Cert MakeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                     EVP_PKEY* signerKey, bool authority, const std::vector<std::string>& names,
                     TlsValidity validity) {
    Cert cert(X509_new());
    if (!cert) Fail("no certificate");
    X509* c = cert.get();
    X509_set_version(c, 2);
    SetRandomSerial(c);
    X509_gmtime_adj(X509_getm_notBefore(c), validity.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c), validity.untilSeconds);
    X509_set_pubkey(c, subjectKey);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Vekt demo"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* const signer = issuer ? issuer : c;
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        if (issuer) AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(c, signer, NID_subject_alt_name, AltNames(names));
    }
    if (X509_sign(c, signerKey, EVP_sha256()) == 0) Fail("cannot sign");
    return cert;
}

template <typename Write>
std::string Pem(Write write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get())) Fail("cannot write PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string CertificatePemOf(X509* cert) {
    return Pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
}

std::string KeyPemOf(EVP_PKEY* key) {
    return Pem([key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

std::string FirstName(const std::vector<std::string>& names) {
    return names.empty() ? std::string("localhost") : names.front();
}

}  // namespace

struct TestCertificateAuthority::Impl {
    Key key;
    Cert cert;
    std::string pem;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& name)
    : impl_(std::make_unique<Impl>()) {
    impl_->key = NewKey();
    // Ten years: a CA file written once keeps working for every later start.
    impl_->cert = MakeCertificate(impl_->key.get(), name, nullptr, impl_->key.get(), true, {},
                                  {-3600, 10L * 365 * 24 * 3600});
    impl_->pem = CertificatePemOf(impl_->cert.get());
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

const std::string& TestCertificateAuthority::CertificatePem() const {
    return impl_->pem;
}

TlsIdentity TestCertificateAuthority::Issue(const std::vector<std::string>& names,
                                            TlsValidity validity) const {
    const Key key = NewKey();
    const Cert cert = MakeCertificate(key.get(), FirstName(names), impl_->cert.get(),
                                      impl_->key.get(), false, names, validity);
    return {CertificatePemOf(cert.get()), KeyPemOf(key.get())};
}

TlsIdentity TestCertificateAuthority::SelfSigned(const std::vector<std::string>& names,
                                                 TlsValidity validity) {
    const Key key = NewKey();
    const Cert cert =
        MakeCertificate(key.get(), FirstName(names), nullptr, key.get(), false, names, validity);
    return {CertificatePemOf(cert.get()), KeyPemOf(key.get())};
}

const std::vector<std::string>& DemoHostNames() {
    static const std::vector<std::string> names = {
        "*.taobao.localhost",
        "*.tmall.localhost",
        "*.mall.taobao.localhost",
        "*.taobaocdn.localhost",
        "*.tarvon.localhost",
        "*.qelvar.localhost",
        "localhost",
        "127.0.0.1",
    };
    return names;
}

}  // namespace vekt::demo
