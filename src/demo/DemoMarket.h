#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/DemoHostileDetails.h"
#include "demo/DemoShop.h"
#include "demo/DemoTls.h"
#include "net/HostSettings.h"

namespace vekt::demo {

// Faults the demo marketplace can inject, as bits of DemoOptions::faultKinds.
enum DemoFault : unsigned {
    kFaultNotFound = 1u << 0,     // 404 with a small page
    kFaultServerError = 1u << 1,  // 500
    kFaultStall = 1u << 2,        // nothing for stallMs, then the answer
    kFaultReset = 1u << 3,        // headers, then a reset connection
    kFaultTruncated = 1u << 4,    // half the body of a longer Content-Length, then close
    kFaultRedirectChain =
        1u << 5,  // 302 (with a cookie) -> 302 -> the answer, if the cookie came back
    kAllFaults = (1u << 6) - 1,
};

struct DemoOptions {
    int port = 0;  // 0: any free port
    int items = 60;
    int latencyMs = 0;     // added before every answer
    double faultRate = 0;  // 0..1: share of requests that get a fault
    std::uint64_t seed = 1;
    bool tmall = false;
    int pagePadKb = 0;  // item pages padded with description text to about this size
    int maxDealRecordsPerItem = 40;
    int maxReviewsPerItem = 30;
    std::int64_t now = 0;  // reference time of the shop (see DemoShopOptions)
    int day = 0;           // the shop this many days on (see DemoShopOptions)
    int stallMs = 65000;   // longer than the harvest's 60-second read time-out
    unsigned faultKinds = kAllFaults;
    // Anti-robot answers (DemoBlocks.h): a share of requests chosen by the
    // seed, and/or every request after the first blockAfter (-1: none) for
    // blockForSeconds, after which the market answers normally again.
    double blockRate = 0;
    long long blockAfter = -1;
    int blockForSeconds = 0;
    // Keep the address of every request, in the order they came (RequestLog);
    // benchmarks replay them.
    bool keepRequestLog = false;
    // Every item's deal-record and review list answers replaced by one of
    // these shapes (the counters and the review count stay as they are).
    HostileDetails hostileDetails = HostileDetails::None;
    // Serve https: a test authority is made at start and signs a certificate
    // for every demo host name (DemoHostNames); its certificate is
    // CaCertificatePem(). With `tlsIdentity` set, that certificate and key are
    // served instead (tests of certificates that must fail).
    bool tls = false;
    std::shared_ptr<const TlsIdentity> tlsIdentity;
};

// The demo marketplace: one HTTP server on 127.0.0.1 that plays every
// marketplace host at once (told apart by the Host header) and serves one
// made-up shop as GBK pages and callback answers. Tests and benchmarks start
// it in-process; vekt-demo-market runs it as a program.
class DemoMarket {
public:
    explicit DemoMarket(const DemoOptions& options);
    ~DemoMarket();
    DemoMarket(const DemoMarket&) = delete;
    DemoMarket& operator=(const DemoMarket&) = delete;

    // Binds 127.0.0.1 and starts serving; returns the port. Throws
    // std::runtime_error when the port cannot be bound.
    int Start();
    // Stops serving and returns once every worker has ended (stalled answers
    // and idle keep-alive connections included).
    void Stop();

    const DemoShop& Shop() const;
    const DemoOptions& Options() const;
    int Port() const;
    std::string ShopAddress() const;
    HostSettings Hosts() const;  // HostSettings::ForLocalMarket(Port(), tls)
    // The test authority's certificate (PEM) that clients must trust to reach
    // a TLS market (VEKT_CA_BUNDLE); empty without TLS or with a given identity.
    std::string CaCertificatePem() const;
    std::size_t RequestCount() const;
    // TCP connections accepted so far.
    std::size_t ConnectionCount() const;
    // TLS handshakes completed so far, and how many resumed a session.
    std::size_t HandshakeCount() const;
    std::size_t ResumedHandshakeCount() const;
    std::size_t FaultCount() const;
    std::size_t BlockCount() const;
    // "http[s]://<Host header><target>" of every request so far, when the
    // options keep the log; empty otherwise.
    std::vector<std::string> RequestLog() const;

    // The fault that request number `n` (from 1) gets, or 0; deterministic for
    // a seed, a rate and a set of fault kinds.
    static unsigned FaultFor(std::uint64_t seed, double rate, unsigned kinds, std::uint64_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekt::demo
