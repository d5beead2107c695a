// The engine's facade (Vekt.h) as another front end uses it: harvests of the
// demo marketplace followed through their events, a stop from another
// thread, the reports read back (byte for byte as vekt-report prints them),
// and the requests it refuses.

#include <Vekt.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FacadeMarket.h"

namespace vekt::testing {
namespace {

namespace fs = std::filesystem;
using api::HarvestEvent;
namespace ev = api::event;

// The macro is the build folder, set when the tests are compiled. The program itself may be
// absent, which the comparing test checks before it runs it.
const std::string kReportProgram = VEKT_BINARY_DIR "/src/cli/vekt-report";

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X's, so it needs a string of its own that can be
        // changed.
        std::string pattern = (fs::temp_directory_path() / "vekt-facade-XXXXXX").string();
        // If the folder cannot be made, path_ stays empty and the destructor removes nothing.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code is used because a destructor must not throw; a failed
        // removal is ignored.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Runs one harvest until it is over and returns its events in the order they came. The optional
// hook gets the harvest itself at each ended item, which is how a test can act in the middle of a
// run.
std::vector<HarvestEvent> HarvestToEnd(api::Database& db, const std::string& address,
                                       const api::HarvestSettings& settings = {},
                                       const std::function<void(api::Harvest&)>& onItemEnd = {}) {
    std::vector<HarvestEvent> events;
    api::Harvest harvest(db, address, settings);
    harvest.Follow([&](const HarvestEvent& e) {
        // Recorded before the hook is called, so the event that triggers a stop is in the result
        // as well.
        events.push_back(e);
        if (onItemEnd && std::holds_alternative<ev::ItemEnded>(e)) onItemEnd(harvest);
    });
    EXPECT_TRUE(harvest.Over());
    // Waiting zero milliseconds, this shows that Follow left no event behind in the queue.
    EXPECT_FALSE(harvest.Next(std::chrono::milliseconds(0)).has_value());
    return events;
}

// Picks the events of one kind and keeps their order, so back() of the result is the latest of
// that kind.
template <typename Kind>
std::vector<Kind> Only(const std::vector<HarvestEvent>& events) {
    std::vector<Kind> out;
    for (const HarvestEvent& e : events)
        if (const auto* k = std::get_if<Kind>(&e)) out.push_back(*k);
    return out;
}

// Standard output of vekt-report with these arguments.
std::string VektReport(const std::string& args) {
    std::string out;
    // The command goes through a shell, so callers must quote arguments that hold spaces or other
    // special characters. Only standard output is captured.
    FILE* p = ::popen((kReportProgram + " " + args).c_str(), "r");
    // A failed start gives an empty string, which the caller rejects before comparing.
    if (!p) return out;
    char buffer[4096];
    // Appends by byte count, not as C strings, so the output arrives unchanged for a byte for byte
    // comparison.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// Two harvests of the demo shop into one file, made once for the suite.
class FacadeHarvest : public ::testing::Test {
protected:
    // The file has to be created before it can be opened. Both harvests read the same shop, which
    // gives two snapshots with the same content. The tests of this suite only read them, so
    // sharing is possible and their order does not matter.
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        path_ = folder_->File("facade.hdb");
        api::Database::CreateFile(path_);
        db_ = new api::Database(api::Database::Open(path_));
        first_ = HarvestToEnd(*db_, FacadeMarket().ShopAddress());
        second_ = HarvestToEnd(*db_, FacadeMarket().ShopAddress());
    }
    static void TearDownTestSuite() {
        // The database goes first, so its file is closed before the folder is removed.
        delete db_;
        delete folder_;
    }
    // The SID is known from the run's end event. Without one the result is empty, which the report
    // test checks before using it.
    static std::string Sid(const std::vector<HarvestEvent>& events) {
        const auto ends = Only<ev::RunEnded>(events);
        return ends.empty() ? std::string() : ends.back().sid;
    }

    static inline TempFolder* folder_ = nullptr;
    static inline std::string path_;
    static inline api::Database* db_ = nullptr;
    static inline std::vector<HarvestEvent> first_, second_;
};

TEST_F(FacadeHarvest, EventsTellTheRunInOrder) {
    const demo::DemoShop& shop = FacadeMarket().Shop();
    ASSERT_FALSE(first_.empty());
    // The run log's first line names the address; the run's end is the last event.
    const auto* opening = std::get_if<ev::Log>(&first_.front());
    // Stops here on a null pointer, because the next line reads through it.
    ASSERT_NE(opening, nullptr);
    EXPECT_NE(opening->line.find(FacadeMarket().ShopAddress()), std::string::npos);
    const auto* end = std::get_if<ev::RunEnded>(&first_.back());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->status, api::RunStatus::Complete);
    EXPECT_TRUE(end->succeeded);
    EXPECT_EQ(end->counts.listed, kFacadeShopItems);
    EXPECT_EQ(end->counts.read, kFacadeShopItems);
    // One sum covers three outcomes: if all six items were read, none is left to be failed,
    // blocked or stopped.
    EXPECT_EQ(end->counts.failed + end->counts.blocked + end->counts.stopped, 0);
    // Together with the check on back(), this means that no event follows the end and none
    // announces it early.
    EXPECT_EQ(Only<ev::RunEnded>(first_).size(), 1u);
    EXPECT_TRUE(Only<ev::Error>(first_).empty());

    const auto listed = Only<ev::ItemsListed>(first_);
    ASSERT_FALSE(listed.empty());
    // The number may be reported several times while the list is being read, so the last event is
    // the one that must hold the total.
    EXPECT_EQ(listed.back().listed, kFacadeShopItems);
    EXPECT_EQ(listed.back().seller, shop.Nick());
    const auto reader = Only<ev::ShopReaderEnded>(first_);
    ASSERT_EQ(reader.size(), 1u);
    EXPECT_EQ(reader[0].result, api::ShopResult::ReadOk);
    EXPECT_TRUE(reader[0].problem.empty());

    // Every item of the shop started once and then ended read.
    std::set<std::string> started, ended, ofShop;
    for (const auto& item : shop.Items()) ofShop.insert(item.id);
    for (const HarvestEvent& e : first_) {
        if (const auto* s = std::get_if<ev::ItemStarted>(&e)) {
            // insert says false for an id already in the set, which catches an item that starts
            // twice.
            EXPECT_TRUE(started.insert(s->itemId).second) << s->itemId;
        } else if (const auto* d = std::get_if<ev::ItemEnded>(&e)) {
            // Events are walked in order, so an id missing from the set at this point would have
            // its start after its end.
            EXPECT_TRUE(started.count(d->itemId)) << d->itemId << " ended before it started";
            EXPECT_EQ(d->end, api::ItemEnd::Read) << d->itemId;
            ended.insert(d->itemId);
        }
    }
    // Comparing whole sets finds both an item that was left out and one that does not belong to
    // the shop.
    EXPECT_EQ(started, ofShop);
    EXPECT_EQ(ended, ofShop);
    // The log closes with the run's counts before the end event.
    const auto logs = Only<ev::Log>(first_);
    ASSERT_FALSE(logs.empty());
    EXPECT_TRUE(logs.back().line.ends_with("程序执行完成!")) << logs.back().line;
}

TEST_F(FacadeHarvest, ReportsReadTheSnapshotsBack) {
    const demo::DemoShop& shop = FacadeMarket().Shop();
    const std::string older = Sid(first_), newer = Sid(second_);
    ASSERT_FALSE(older.empty());
    // SIDs are compared as text, and the later run must sort after the earlier one. The checks on
    // snapshots[0] depend on that.
    ASSERT_LT(older, newer);

    const std::vector<api::SnapshotInfo> snapshots = db_->Snapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].sid, older);
    EXPECT_EQ(snapshots[0].seller, shop.Nick());
    EXPECT_EQ(snapshots[0].shopUrl, FacadeMarket().ShopAddress());
    EXPECT_EQ(snapshots[0].itemCount, kFacadeShopItems);
    ASSERT_TRUE(snapshots[0].run.has_value());
    EXPECT_EQ(snapshots[0].run->status, api::RunStatus::Complete);
    EXPECT_EQ(snapshots[0].run->counts.read, kFacadeShopItems);
    // The filter goes by seller name: the shop's own name finds both runs, another name finds none
    // and is no error.
    EXPECT_EQ(db_->Snapshots(shop.Nick()).size(), 2u);
    EXPECT_TRUE(db_->Snapshots(std::string("另一家店")).empty());

    const api::Report items = db_->ItemsReport(older);
    ASSERT_FALSE(items.fields.empty());
    EXPECT_EQ(items.fields[0].name, "item_id");
    EXPECT_EQ(items.rows.size(), static_cast<std::size_t>(kFacadeShopItems));

    // The same shop read twice: every item is there on both sides, unchanged.
    const api::Report diff = db_->DiffReport(older, newer);
    ASSERT_EQ(diff.rows.size(), static_cast<std::size_t>(kFacadeShopItems));
    ASSERT_EQ(diff.fields[1].name, "change");
    // Column 1 is known to be "change" from the check above. Reading it as a string would throw if
    // the cell held another type.
    for (const auto& row : diff.rows) EXPECT_EQ(std::get<std::string>(row[1]), "same");

    // One row for each snapshot, for the whole shop as well as for a single item of it.
    EXPECT_EQ(db_->HistoryReport(shop.Nick()).rows.size(), 2u);
    EXPECT_EQ(db_->HistoryReport(shop.Nick(), shop.Items().front().id).rows.size(), 2u);
    EXPECT_TRUE(db_->AlertsReport().rows.empty());
}

// The facade wraps vekt-report's reads: what it writes is what vekt-report prints.
TEST_F(FacadeHarvest, WritesWhatVektReportPrints) {
    if (!fs::exists(kReportProgram)) GTEST_SKIP() << "vekt-report is not built";
    const std::string older = Sid(first_), newer = Sid(second_);
    const std::string nick = FacadeMarket().Shop().Nick();
    const std::string item = FacadeMarket().Shop().Items().front().id;
    // A second, read-only connection to the file that the suite still holds open; reports need no
    // write access.
    api::Database reader = api::Database::Open(path_, api::Database::Access::ReadOnly);
    struct Case {
        std::string args;
        api::Report report;
    };
    // Each entry pairs the command line with the facade call that should match it. Seller names
    // are in single quotes for the shell. The reports are made once here and then written in each
    // format.
    const std::vector<Case> cases = {
        {"snapshots", reader.SnapshotsReport()},
        {"snapshots --seller '" + nick + "'", reader.SnapshotsReport(nick)},
        {"items " + older, reader.ItemsReport(older)},
        {"diff " + older + " " + newer, reader.DiffReport(older, newer)},
        {"history --seller '" + nick + "'", reader.HistoryReport(nick)},
        {"history --seller '" + nick + "' --item " + item, reader.HistoryReport(nick, item)},
        {"alerts --since 2026-12-01", reader.AlertsReport("2026-12-01")},
    };
    const std::pair<api::Format, const char*> formats[] = {
        {api::Format::Table, "table"}, {api::Format::Csv, "csv"}, {api::Format::Json, "json"}};
    // Seven requests in three formats give 21 comparisons, each under a trace that shows its
    // command line.
    for (const Case& c : cases) {
        for (const auto& [format, name] : formats) {
            SCOPED_TRACE(c.args + " --format " + name);
            const std::string printed =
                VektReport("--db '" + path_ + "' " + c.args + " --format " + name);
            // Empty output means the program did not run or printed nothing, and comparing further
            // would only repeat that failure.
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(api::Write(c.report, format), printed);
        }
    }
}

// These tests add runs or expect none, so each gets a new file. A Database opened in a test body
// is destroyed before the fixture, hence before its folder.
class FacadeRun : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.File("run.hdb");
        api::Database::CreateFile(path_);
    }
    TempFolder folder_;
    std::string path_;
};

TEST_F(FacadeRun, StopFromAnotherThreadEndsTheRunStopped) {
    api::Database db = api::Database::Open(path_);
    bool stopped = false;
    // One downloader: the stop comes after the first item, long before the last.
    const auto events =
        HarvestToEnd(db, FacadeMarket().ShopAddress(), {.threads = 1}, [&](api::Harvest& h) {
            // The hook is called again for an item that ends after the stop, so the flag keeps it
            // to one call.
            if (stopped) return;
            stopped = true;
            // Joined at once, so Stop has to return while the event is still being handled. If it
            // waited for the run to end, the test would hang here.
            std::thread([&h] { h.Stop(); }).join();
        });
    ASSERT_TRUE(stopped);
    const auto* end = std::get_if<ev::RunEnded>(&events.back());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->status, api::RunStatus::Stopped);
    // With the next check this allows 1 to 5 items read: the one that set off the stop, and
    // perhaps more that were under way.
    EXPECT_LT(end->counts.read, kFacadeShopItems);
    EXPECT_GE(end->counts.read, 1);
    // What was read stays, and the stopped run still counts as a harvest.
    EXPECT_TRUE(end->succeeded);
    const auto snapshots = db.Snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_TRUE(snapshots[0].run.has_value());
    // The stop is stored with the snapshot too, not only told in the event.
    EXPECT_EQ(snapshots[0].run->status, api::RunStatus::Stopped);
}

TEST_F(FacadeRun, AHarvestLeftMidRunEndsItsThreads) {
    api::Database db = api::Database::Open(path_);
    {
        // The inner block destroys the harvest in the middle of its run, with no Stop and no end
        // event read.
        api::Harvest harvest(db, FacadeMarket().ShopAddress(), {.threads = 2});
        // Waits at most 600 times 100 ms, about a minute, for the first item to start, so a run
        // that never gets there cannot hang the test.
        for (int i = 0; i < 600; ++i) {
            const auto next = harvest.Next(std::chrono::milliseconds(100));
            if (next && std::holds_alternative<ev::ItemStarted>(*next)) break;
        }
    }
    // Its threads have ended; the database stays open and readable.
    const auto snapshots = db.Snapshots();
    // A run left this way still has its snapshot. How many items it holds depends on timing, so
    // only the upper limit is checked.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_LE(snapshots[0].itemCount, kFacadeShopItems);
}

// A name in place of an address is not refused by an exception, as a blank one is. The run begins,
// its shop reader ends with AddressInvalid and a reason, and no item is started.
TEST_F(FacadeRun, TextThatIsNoWebAddressEndsTheRunAtOnce) {
    api::Database db = api::Database::Open(path_);
    const auto events = HarvestToEnd(db, "云裳小铺");
    const auto reader = Only<ev::ShopReaderEnded>(events);
    ASSERT_EQ(reader.size(), 1u);
    EXPECT_EQ(reader[0].result, api::ShopResult::AddressInvalid);
    EXPECT_FALSE(reader[0].problem.empty());
    ASSERT_TRUE(std::holds_alternative<ev::RunEnded>(events.back()));
    EXPECT_FALSE(std::get<ev::RunEnded>(events.back()).succeeded);
    EXPECT_TRUE(Only<ev::ItemStarted>(events).empty());
}

TEST_F(FacadeRun, RefusesWhatItCannotDo) {
    api::Database db = api::Database::Open(path_);
    api::Database reader = api::Database::Open(path_, api::Database::Access::ReadOnly);
    const std::string shop = FacadeMarket().ShopAddress();
    using Kind = api::Error::Kind;
    struct Case {
        const char* what;
        Kind kind;
        std::function<void()> call;
    };
    // Harvests are refused in their constructor, so building one is the whole call. The diff of
    // one snapshot names an SID the file does not hold, yet expects BadRequest: equal sides are
    // noticed before the lookup. A date alone is accepted elsewhere, but a time needs its seconds.
    const std::vector<Case> cases = {
        {"blank address", Kind::BadRequest, [&] { api::Harvest h(db, "  \t"); }},
        {"read-only database", Kind::BadRequest, [&] { api::Harvest h(reader, shop); }},
        {"no thread", Kind::BadRequest, [&] { api::Harvest h(db, shop, {.threads = 0}); }},
        {"31 threads", Kind::BadRequest, [&] { api::Harvest h(db, shop, {.threads = 31}); }},
        {"negative limit", Kind::BadRequest, [&] { api::Harvest h(db, shop, {.maxReviews = -1}); }},
        {"unknown SID", Kind::UnknownSnapshot, [&] { db.ItemsReport("20261216093000123"); }},
        {"unknown diff side", Kind::UnknownSnapshot,
         [&] { db.DiffReport("20261213093000123", "20261216093000123"); }},
        {"diff of one snapshot", Kind::BadRequest,
         [&] { db.DiffReport("20261216093000123", "20261216093000123"); }},
        {"history without seller", Kind::BadRequest, [&] { db.HistoryReport(""); }},
        {"history of a blank item", Kind::BadRequest, [&] { db.HistoryReport("卖家", ""); }},
        {"since in words", Kind::BadRequest, [&] { db.AlertsReport("yesterday"); }},
        {"since without seconds", Kind::BadRequest, [&] { db.AlertsReport("2026-12-01 09:00"); }},
        {"missing file", Kind::Database,
         [&] { api::Database::Open(folder_.File("none.hdb"), api::Database::Access::ReadOnly); }},
        {"file made twice", Kind::Database, [&] { api::Database::CreateFile(path_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Does not throw, so the remaining cases still run. An exception of another type is
            // not caught here and fails the test.
            ADD_FAILURE() << "not refused";
        } catch (const api::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_STRNE(e.what(), "");
        }
    }
    // Nothing refused was written: the file holds no run.
    EXPECT_TRUE(db.Snapshots().empty());
}

TEST_F(FacadeRun, OpenFailuresSayWhyInTheProgramsWords) {
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before Open looks at it.
    std::ofstream(folder_.File("text.hdb")) << "this is not a database, only some text";
    const struct {
        std::string path, start;
    } cases[] = {{folder_.File("none.hdb"), "找不到数据文件"},
                 {folder_.File("text.hdb"), "数据文件不是数据库"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // Opened without read-only access, the same way the harvests open their file, so an
            // attempt to turn the text into a database would be possible and would show below.
            api::Database::Open(c.path);
            ADD_FAILURE() << "opened";
        } catch (const api::Error& e) {
            EXPECT_EQ(e.kind(), api::Error::Kind::Database);
            // Only the beginning is fixed, so details may follow it.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.start)) << e.what();
        }
    }
    // The text file keeps every byte.
    std::ifstream text(folder_.File("text.hdb"));
    // Stream buffer iterators skip no white space, so the comparison covers every character.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}),
              "this is not a database, only some text");
}

}  // namespace
}  // namespace vekt::testing
