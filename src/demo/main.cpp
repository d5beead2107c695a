// vekt-demo-market: serves a made-up shop on 127.0.0.1 as every marketplace
// host at once, and prints the settings that point Vekt at it.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "demo/DemoMarket.h"

namespace {

const char kUsage[] =
    "usage: vekt-demo-market [--port N] [--items N] [--latency-ms N] [--fault-rate F]\n"
    "                        [--seed N] [--tmall] [--page-kb N] [--max-deal-records N]\n"
    "                        [--max-reviews N] [--stall-ms N] [--day N]\n"
    "                        [--block-rate F] [--block-after N --block-for SECONDS]\n"
    "                        [--hostile-details SHAPE] [--tls [--ca-file FILE]]\n"
    "  --port N              port on 127.0.0.1 (0 = any free port; default 8080)\n"
    "  --items N             items in the shop, 0 to 50000 (default 60)\n"
    "  --latency-ms N        delay before every answer, 0 to 60000 (default 0)\n"
    "  --fault-rate F        share of requests that fail, 0 to 1 (default 0): 404, 500,\n"
    "                        stalls, reset connections, cut bodies, redirect chains\n"
    "  --seed N              the shop's seed (default 1): same seed, same shop\n"
    "  --tmall               a Tmall shop (default: Taobao)\n"
    "  --page-kb N           pad item pages to about N KB, 0 to 10240 (default 0)\n"
    "  --max-deal-records N  most deal records per item, 0 to 100000 (default 40)\n"
    "  --max-reviews N       most reviews per item, 0 to 100000 (default 30)\n"
    "  --stall-ms N          how long a stalled answer waits (default 65000)\n"
    "  --day N               the same shop N days later, 0 to 60 (default 0): prices\n"
    "                        moved, stock sold, new deal records and reviews dated\n"
    "                        within those days, a few items added and taken down\n"
    "  --block-rate F        share of requests answered as a robot, 0 to 1 (default 0):\n"
    "                        anti-robot JSON from services, login redirects for item\n"
    "                        pages, slider check pages for shop and list pages, 429, 503\n"
    "  --block-after N       block every request after the N-th ...\n"
    "  --block-for SECONDS   ... for this long, then answer normally again\n"
    "  --hostile-details SHAPE  every item's deal-record and review list answers are\n"
    "                        about 8 MB that is no page (the review count stays):\n"
    "                        open-rows   rows that start and never close\n"
    "                                    (\"<tbody><tr><tr>...\")\n"
    "                        empty-rows  closed rows with nothing in them, far more\n"
    "                                    than a page holds\n"
    "                        none        the shop's own answers (default)\n"
    "  --tls                 serve https: a test certificate authority is made at\n"
    "                        start, signs a certificate for every demo host name, and\n"
    "                        its certificate is written to a file that the printed\n"
    "                        line export VEKT_CA_BUNDLE=... names\n"
    "  --ca-file FILE        where --tls writes that certificate (default: a new file\n"
    "                        in $TMPDIR or /tmp, removed when the market stops)\n";

struct ProgramOptions {
    vekt::demo::DemoOptions market;
    std::string caFile;  // --ca-file; empty: a temporary file
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "vekt-demo-market: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

long long WholeNumber(std::string_view option, const char* text, long long lo, long long hi) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < lo || value > hi)
        Fail(std::string(option) + " needs a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not \"" + text + "\"");
    return value;
}

ProgramOptions ParseOptions(int argc, char** argv) {
    ProgramOptions program;
    vekt::demo::DemoOptions& o = program.market;
    o.port = 8080;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--tmall") {
            o.tmall = true;
            continue;
        }
        if (arg == "--tls") {
            o.tls = true;
            continue;
        }
        if (i + 1 >= argc) Fail("unknown option or missing value: " + std::string(arg));
        const char* value = argv[++i];
        if (arg == "--port") {
            o.port = static_cast<int>(WholeNumber(arg, value, 0, 65535));
        } else if (arg == "--items") {
            o.items = static_cast<int>(WholeNumber(arg, value, 0, vekt::demo::DemoShop::kMaxItems));
        } else if (arg == "--latency-ms") {
            o.latencyMs = static_cast<int>(WholeNumber(arg, value, 0, 60000));
        } else if (arg == "--fault-rate") {
            char* end = nullptr;
            o.faultRate = std::strtod(value, &end);
            if (*value == '\0' || *end != '\0' || !(o.faultRate >= 0 && o.faultRate <= 1))
                Fail("--fault-rate needs a number from 0 to 1, not \"" + std::string(value) + "\"");
        } else if (arg == "--seed") {
            char* end = nullptr;
            errno = 0;
            o.seed = std::strtoull(value, &end, 10);
            if (*value == '\0' || *value == '-' || *end != '\0' || errno != 0)
                Fail("--seed needs a whole number from 0 to 18446744073709551615, not \"" +
                     std::string(value) + "\"");
        } else if (arg == "--page-kb") {
            o.pagePadKb = static_cast<int>(WholeNumber(arg, value, 0, 10240));
        } else if (arg == "--max-deal-records") {
            o.maxDealRecordsPerItem = static_cast<int>(WholeNumber(arg, value, 0, 100000));
        } else if (arg == "--max-reviews") {
            o.maxReviewsPerItem = static_cast<int>(WholeNumber(arg, value, 0, 100000));
        } else if (arg == "--day") {
            o.day = static_cast<int>(WholeNumber(arg, value, 0, vekt::demo::DemoShop::kMaxDay));
        } else if (arg == "--block-rate") {
            char* end = nullptr;
            o.blockRate = std::strtod(value, &end);
            if (*value == '\0' || *end != '\0' || !(o.blockRate >= 0 && o.blockRate <= 1))
                Fail("--block-rate needs a number from 0 to 1, not \"" + std::string(value) + "\"");
        } else if (arg == "--block-after") {
            o.blockAfter = WholeNumber(arg, value, 0, 1000000000);
        } else if (arg == "--block-for") {
            o.blockForSeconds = static_cast<int>(WholeNumber(arg, value, 0, 86400));
        } else if (arg == "--hostile-details") {
            const auto shape = vekt::demo::HostileDetailsFromName(value);
            if (!shape)
                Fail("--hostile-details needs open-rows, empty-rows or none, not \"" +
                     std::string(value) + "\"");
            o.hostileDetails = *shape;
        } else if (arg == "--ca-file") {
            if (*value == '\0') Fail("--ca-file needs a file name");
            program.caFile = value;
        } else if (arg == "--stall-ms") {
            o.stallMs = static_cast<int>(WholeNumber(arg, value, 0, 3600000));
        } else {
            Fail("unknown option: " + std::string(arg));
        }
    }
    if ((o.blockAfter >= 0) != (o.blockForSeconds > 0))
        Fail("--block-after and --block-for go together");
    if (!program.caFile.empty() && !o.tls) Fail("--ca-file goes with --tls");
    return program;
}

// Writes the test authority's certificate where the clients' VEKT_CA_BUNDLE
// will point; the name of a temporary file when none was asked for.
std::string WriteCaFile(const std::string& pem, std::string file) {
    if (file.empty()) {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vekt-demo-ca-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) throw std::runtime_error("cannot make a file for the CA certificate: " + name);
        close(fd);
        file = name;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << pem;
    out.close();
    if (!out) throw std::runtime_error("cannot write the CA certificate to " + file);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const ProgramOptions program = ParseOptions(argc, argv);
    const vekt::demo::DemoOptions& options = program.market;

    // Every thread inherits this mask, so the signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        vekt::demo::DemoMarket market(options);
        market.Start();
        const vekt::HostSettings h = market.Hosts();
        std::string caFile;
        if (options.tls) caFile = WriteCaFile(market.CaCertificatePem(), program.caFile);
        std::printf("# Demo marketplace on 127.0.0.1:%d: a %s shop with %d items (seed %llu)%s.\n",
                    market.Port(), options.tmall ? "Tmall" : "Taobao", options.items,
                    static_cast<unsigned long long>(options.seed),
                    options.tls ? ", over https" : "");
        std::printf("# Point Vekt at it with these lines, then harvest $VEKT_DEMO_SHOP.\n");
        for (const vekt::HostVariable& v : vekt::HostVariables())
            if (v.address) std::printf("export %s=%s\n", v.name, (h.*v.field).c_str());
        // The test authority is trusted beside the system's, never instead.
        if (!caFile.empty()) std::printf("export VEKT_CA_BUNDLE=%s\n", caFile.c_str());
        std::printf("export VEKT_DEMO_SHOP=%s\n", market.ShopAddress().c_str());
        std::fflush(stdout);

        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::fprintf(stderr, "vekt-demo-market: stopping after %zu requests (%zu blocked)\n",
                     market.RequestCount(), market.BlockCount());
        market.Stop();
        if (!caFile.empty() && program.caFile.empty()) std::remove(caFile.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vekt-demo-market: %s\n", e.what());
        return 1;
    }
    return 0;
}
