// vekt-mini: the smallest front end of the engine, through Vekt.h alone.
//
//   vekt-mini [--db FILE|ADDRESS] SHOP_ADDRESS
//
// Opens the database (as vekt-harvest does without --db: VEKT_DATABASE_URL,
// else the file beside the program or in the per-user data folder), harvests
// the shop, prints each event of the run as it comes, then the database's
// snapshots. Exit 0 when the shop was read, 1 when the database cannot be
// opened or read, 2 on a usage error, 3 when the shop was not read.
#include <Vekt.h>

#include <cstdio>
#include <string>
#include <variant>

namespace {

namespace api = vekt::api;

// One line for each event, its kind first.
std::string Describe(const api::HarvestEvent& event) {
    using namespace api::event;
    if (const auto* e = std::get_if<Log>(&event)) return "log          " + e->line;
    if (const auto* e = std::get_if<ItemStarted>(&event)) return "item-started " + e->itemId;
    if (const auto* e = std::get_if<ItemsListed>(&event))
        return "items-listed " + std::to_string(e->count) + " (" + std::to_string(e->listed) +
               " in all) of " + e->seller;
    if (const auto* e = std::get_if<ItemEnded>(&event))
        return "item-ended   " + e->itemId + " " + api::ItemEndName(e->end);
    if (const auto* e = std::get_if<ShopReaderEnded>(&event))
        return "shop-ended   " + api::ShopResultName(e->result) + (e->blocked ? " blocked" : "") +
               (e->problem.empty() ? "" : ": " + e->problem);
    if (const auto* e = std::get_if<RunEnded>(&event))
        return "run-ended    " + e->sid + " " + api::RunStatusName(e->status) + ", " +
               std::to_string(e->counts.read) + " of " + std::to_string(e->counts.listed) +
               " items read" + (e->succeeded ? "" : " (the shop was not read)");
    return "error        " + std::get<Error>(event).message;
}

int Usage() {
    std::fputs("usage: vekt-mini [--db FILE|ADDRESS] SHOP_ADDRESS\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string where, shop;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc)
            where = argv[++i];
        else if (shop.empty() && !arg.starts_with("--"))
            shop = arg;
        else
            return Usage();
    }
    if (shop.empty()) return Usage();
    try {
        api::Database db = api::Database::Open(where);
        std::printf("database     %s (Vekt %s)\n", db.DisplayName().c_str(),
                    api::Version().c_str());
        api::Harvest harvest(db, shop);
        const api::event::RunEnded end = harvest.Follow([](const api::HarvestEvent& event) {
            std::printf("%s\n", Describe(event).c_str());
            std::fflush(stdout);
        });
        std::fputs(api::Write(db.SnapshotsReport(), api::Format::Table).c_str(), stdout);
        return end.succeeded ? 0 : 3;
    } catch (const api::Error& e) {
        std::fprintf(stderr, "vekt-mini: %s\n", e.what());
        return e.kind() == api::Error::Kind::BadRequest ? 2 : 1;
    }
}
