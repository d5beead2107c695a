// The cost of recognising block answers: every answer one item of the demo
// shop gives (item page, sales, counters, first deal-record and review pages)
// is looked up in the answer signatures, as the harvest does for each of its
// requests. Prints the CPU time per item, to set beside bench_harvest's CPU
// time per item (the harvest's whole work for one item).
//
//   bench_signatures [--items N] [--page-kb N] [--rounds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/DemoPages.h"
#include "demo/DemoShop.h"
#include "net/AnswerSignatures.h"
#include "net/HostSettings.h"

namespace {

struct Answer {
    vekt::RequestKind kind;
    std::string body;
};

}  // namespace

int main(int argc, char** argv) {
    int items = 200, pageKb = 0, rounds = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--items")) items = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--page-kb")) pageKb = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    vekt::demo::DemoShopOptions shopOptions;
    shopOptions.seed = 11;
    shopOptions.items = items;
    const vekt::demo::DemoShop shop(shopOptions);
    const int port = 8080;
    const vekt::demo::DemoPages pages(shop, port, pageKb);

    std::vector<Answer> answers;
    std::size_t bytes = 0;
    for (const vekt::demo::DemoItem& item : shop.Items()) {
        answers.push_back({vekt::RequestKind::ItemPage, pages.ItemPage(item)});
        answers.push_back({vekt::RequestKind::SalesService, pages.SalesInfo(item)});
        answers.push_back({vekt::RequestKind::Counters,
                           pages.Counters("ICVT_7_" + item.id + ",DFX_7_" + item.id, "cb")});
        answers.push_back({vekt::RequestKind::DealRecords, pages.DealPage(item, 1, "cb")});
        answers.push_back({vekt::RequestKind::Reviews, pages.ReviewPage(item, 1)});
    }
    for (const Answer& a : answers) bytes += a.body.size();

    const vekt::AnswerSignatures signatures(vekt::HostSettings::ForLocalMarket(port));
    std::size_t recognised = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const Answer& a : answers)
            if (signatures.Recognise(a.kind, {200, {}, a.body})) ++recognised;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double usPerItem = seconds * 1e6 / (static_cast<double>(rounds) * items);
    std::printf("answers per item: %zu, %.1f KB per item\n", answers.size() / shop.Items().size(),
                static_cast<double>(bytes) / 1024.0 / items);
    std::printf("recognition: %.2f us CPU per item (%zu false matches)\n", usPerItem, recognised);
    return recognised == 0 ? 0 : 1;
}
