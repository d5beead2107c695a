// The typed events of a run as the run object hands them on: in order per
// sender, each item started before it ends, the run's end last; and workers
// that never wait for the thread that takes them.

#include <chrono>
#include <map>
#include <thread>

#include "HarvestFixture.h"
#include "store/RunInfoStore.h"

namespace vekt::testing {
namespace {

std::vector<FakeItem> Items(const std::vector<std::string>& ids) {
    std::vector<FakeItem> items;
    for (const auto& id : ids) {
        FakeItem item;
        item.id = id;
        item.title = "宝贝" + id;
        items.push_back(item);
    }
    return items;
}

const std::vector<std::vector<std::string>> kTwoPages = {{"101", "102", "103"}, {"104", "105"}};

class RunEvents : public HarvestFixture {
protected:
    void Record() {
        QObject::connect(&Run(), &HarvestRun::runEvent,
                         [this](const RunEvent& event) { events_.push_back(event); });
        QObject::connect(&Run(), &HarvestRun::runCompleted,
                         [this] { completedAfter_ = events_.size(); });
    }
    std::vector<RunEvent> events_;
    std::size_t completedAfter_ = 0;
};

TEST_F(RunEvents, EachItemStartsAfterItWasListedAndEndsOnceTheRunEndLast) {
    ServeShop(market_, "事件店", "42", kTwoPages, Items({"101", "102", "103", "104", "105"}));
    Record();
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 3, 300, 300));
    ASSERT_TRUE(RunToEnd());

    std::int64_t listed = 0;
    std::map<std::string, int> started, ended;
    bool readerEnded = false;
    std::vector<std::int64_t> listedCounts;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const RunEvent& event = events_[i];
        if (const auto* e = std::get_if<ItemsListed>(&event)) {
            EXPECT_EQ(e->seller, "事件店");
            listed += e->count;
            EXPECT_EQ(e->listed, listed);
            listedCounts.push_back(e->count);
        } else if (const auto* e = std::get_if<ItemStarted>(&event)) {
            EXPECT_EQ(started[e->itemId]++, 0) << e->itemId;
            // Its list page came first.
            EXPECT_LE(static_cast<std::int64_t>(started.size()), listed) << e->itemId;
        } else if (const auto* e = std::get_if<ItemEnded>(&event)) {
            EXPECT_EQ(started[e->itemId], 1) << e->itemId;
            EXPECT_EQ(ended[e->itemId]++, 0) << e->itemId;
            // Stored, with the review count a default: these pages announce none.
            EXPECT_EQ(e->end, ItemEnd::Partial);
        } else if (const auto* e = std::get_if<ShopReaderEnded>(&event)) {
            EXPECT_FALSE(std::exchange(readerEnded, true));
            EXPECT_EQ(e->result, ShopReaderResult::ReadOk);
            EXPECT_FALSE(e->blocked);
            EXPECT_EQ(e->problem, "");
        } else if (const auto* e = std::get_if<RunEnded>(&event)) {
            // The last event, and runCompleted right after it.
            EXPECT_EQ(i + 1, events_.size());
            EXPECT_EQ(completedAfter_, events_.size());
            EXPECT_EQ(e->status, RunStatus::Complete);
            EXPECT_EQ(e->counts.listed, 5);
            EXPECT_EQ(e->counts.read, 5);
            ASSERT_FALSE(e->lines.empty());
            EXPECT_TRUE(LogHas(QString::fromStdString(e->lines.back())));
        }
    }
    EXPECT_EQ(listedCounts, (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(started.size(), 5u);
    EXPECT_EQ(ended.size(), 5u);
    EXPECT_TRUE(readerEnded);
    ASSERT_FALSE(events_.empty());
    EXPECT_TRUE(std::holds_alternative<RunEnded>(events_.back()));
    EXPECT_EQ(Run().EndStatus(), RunStatus::Complete);
    EXPECT_EQ(Count("select count(*) from ItemIssue where Kind='partial'"), 5);
    // Each started item has its log line, as the log always showed it.
    EXPECT_EQ(LogCount("正在读取 103..."), 1);
    // The listed count reached the running row on the way, written by the reader.
    EXPECT_EQ(RunInfoStore(*db_).Run(Run().RunSID().toStdString())->counts.listed, 5);
}

// The shop reader's findings travel in its end event, also for a shop that
// could not be read, and the run ends as they say.
TEST_F(RunEvents, TheShopReadersEndCarriesWhyTheShopWasNotRead) {
    Record();
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("999")), 2, 300, 300));
    ASSERT_TRUE(RunToEnd());
    const ShopReaderEnded* reader = nullptr;
    for (const RunEvent& event : events_)
        if (const auto* e = std::get_if<ShopReaderEnded>(&event)) reader = e;
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->result, ShopReaderResult::ProfileFailed);
    EXPECT_NE(reader->problem.find("店铺页读取失败"), std::string::npos) << reader->problem;
    ASSERT_TRUE(std::holds_alternative<RunEnded>(events_.back()));
    EXPECT_EQ(std::get<RunEnded>(events_.back()).status, RunStatus::Incomplete);
    const auto info = RunInfoStore(*db_).Run(Run().RunSID().toStdString());
    ASSERT_TRUE(info);
    EXPECT_NE(info->note.find(reader->problem), std::string::npos) << info->note;
}

// The workers of a run never wait for the thread that takes its events: with
// that thread busy elsewhere (here: asleep), the shop is listed and every
// item read; the events wait in the queue, in order, until it comes back.
TEST_F(RunEvents, WorkersGoOnWhileTheRunObjectsThreadIsBusy) {
    ServeShop(market_, "店", "42", kTwoPages, Items({"101", "102", "103", "104", "105"}));
    Record();
    ASSERT_TRUE(Run().Start(QString::fromStdString(ShopAddress("42")), 2, 300, 300));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (market_.CountRequests("count.taobao", "/counter") < 5 &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(market_.CountRequests("count.taobao", "/counter"), 5);
    EXPECT_TRUE(events_.empty());  // nothing was handed on meanwhile
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Count("select count(*) from ItemList"), 5);
    ASSERT_FALSE(events_.empty());
    EXPECT_TRUE(std::holds_alternative<RunEnded>(events_.back()));
}

}  // namespace
}  // namespace vekt::testing
