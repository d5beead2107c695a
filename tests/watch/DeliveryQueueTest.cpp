// The channels' queue over the alert log: rates on a test clock, quiet hours,
// nothing lost over a restart, retries and giving up, the digest's order and
// shape, the test message and the daily digest.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

#include "store/Database.h"
#include "store/WatchStore.h"
#include "support/FakeRobot.h"
#include "watch/DailyDigest.h"
#include "watch/DeliveryQueue.h"
#include "watch/Digest.h"

namespace vekt::testing {
namespace {

// Alerts go into a temporary database's log, a DeliveryQueue built over that log posts them to a
// local FakeRobot, and the tests then check what the robot received, which rows still wait and
// what was logged. One manual clock drives both the queue and the robot's rate limit, so hours of
// waiting pass without sleeping. Rows have to be in the log and the clock set before SendDue is
// called. A second queue on the same database stands for a restart of the program. The plain
// digest tests at the end need no database and build their messages from rows made in memory.
class DeliveryQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("queue.hdb").toStdString();
        Database::CreateFile(path_);
        db_ = std::make_unique<Database>(path_);
        clock_ = std::make_shared<ManualWatchClock>(EncodeDateTime({2026, 12, 16, 9, 0, 0, 0}));
        FakeRobot::Settings rs;
        rs.dingtalkSecret = "SECops";
        // The clock counts in days, so times 86400 gives seconds: half an hour forward is 1800 to
        // the robot. The lambda holds its own shared_ptr, and because it reads the queue's clock
        // the two agree on when a minute has passed.
        rs.rateClock = [clock = clock_] { return clock->Now() * 86400.0; };
        robot_ = std::make_unique<FakeRobot>(rs);
    }
    Channel DingTalk(const std::string& name = "ops") const {
        Channel c;
        c.name = name;
        c.kind = ChannelKind::DingTalk;
        c.url = robot_->DingTalkUrl();
        c.secret = "SECops";
        return c;
    }
    Channel Webhook() const {
        Channel c;
        c.name = "hook";
        // Neither kind nor secret is set here, so the channel keeps the defaults of Channel for
        // both.
        c.url = robot_->WebhookUrl();
        return c;
    }
    // Both callbacks write into the fixture through `this`, so a queue must not outlive the test.
    // Several queues made in one test share log_ and failures_, which is why a test clears
    // failures_ before it counts again.
    std::unique_ptr<DeliveryQueue> Queue(std::vector<Channel> channels, int attempts = 8) {
        ChannelsFile file;
        file.channels = std::move(channels);
        DeliverySettings s;
        s.clock = clock_;
        s.attempts = attempts;
        s.timeout = std::chrono::seconds(5);
        return std::make_unique<DeliveryQueue>(
            *db_, file, s, [this](const std::string& line) { log_.push_back(line); },
            [this](const DeliveryFailure& f) { failures_.push_back(f); });
    }
    // `count` alerts of one run of `seller` waiting for `channel`.
    void AddRun(const std::string& sid, const std::string& seller, const std::string& channel,
                int count = 3) {
        std::vector<AlertLogRow> rows;
        for (int i = 0; i < count; ++i) {
            AlertLogRow a;
            a.time = FormatDbDateTime(clock_->Now());
            a.sid = sid;
            a.seller = seller;
            a.itemId = "I" + std::to_string(i);
            // Kinds alternate by index: with the default count of 3, I0 and I2 are drops and I1 is
            // a rise.
            a.kind = i % 2 ? "price_rise" : "price_drop";
            a.text = seller + " 宝贝 I" + std::to_string(i) + " 降价 10%：¥100 → ¥90";
            a.channel = channel;
            rows.push_back(a);
        }
        WatchStore(*db_).AddAlerts(rows);
    }
    // Sends until nothing waits, moving the test clock to each next attempt.
    void RunClockUntilIdle(DeliveryQueue& queue, double maxMinutes = 24 * 60) {
        const DateTime until = clock_->Now() + maxMinutes / 1440;
        for (;;) {
            queue.SendDue();
            const auto next = queue.NextAttempt();
            if (!next || *next > until) return;
            // The next attempt may already lie in the past, and std::max keeps the clock from
            // being set back to it. The loop ends when nothing is left to try, or when the next
            // try falls after the limit; in that case messages may still be waiting.
            clock_->Set(std::max(*next, clock_->Now()));
        }
    }
    // Counts alert rows in the database, while the queue's own Waiting counts messages: two runs
    // of three alerts are 6 here and 2 there.
    std::size_t Waiting() { return WatchStore(*db_).UndeliveredAlerts().size(); }

    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
    std::shared_ptr<ManualWatchClock> clock_;
    std::unique_ptr<FakeRobot> robot_;
    std::vector<std::string> log_;
    std::vector<DeliveryFailure> failures_;
};

TEST_F(DeliveryQueueTest, TwoHundredShopsDueAtOneMinuteKeepDingTalksRateAndAllArrive) {
    for (int shop = 0; shop < 200; ++shop)
        AddRun("S" + std::to_string(1000 + shop), "店" + std::to_string(shop), "ops");
    const DateTime started = clock_->Now();
    auto queue = Queue({DingTalk()});
    RunClockUntilIdle(*queue);
    const auto posts = robot_->Posts();
    EXPECT_EQ(robot_->Taken().size(), 200u);  // one digest per run, never one per item
    EXPECT_EQ(posts.size(), 200u);            // the robot never had to say "too fast"
    std::size_t most = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        std::size_t inWindow = 0;
        // A window of 60 seconds is opened at the time of each post and the posts inside it are
        // counted, so a burst that straddles two clock minutes is found too. The count relies on
        // the posts being in order of time.
        for (std::size_t j = i; j < posts.size() && posts[j].at < posts[i].at + 60; ++j) ++inWindow;
        most = std::max(most, inWindow);
    }
    EXPECT_LE(most, 20u);
    EXPECT_EQ(Waiting(), 0u);
    // At 20 a minute, 200 messages need at least ten windows, so the hour leaves ample room for a
    // slower pace but not for a stalled queue.
    EXPECT_LE((clock_->Now() - started) * 1440, 60.0);  // all within the hour
}

TEST_F(DeliveryQueueTest, QuietHoursHoldMessagesUntilTheyEnd) {
    Channel ops = DingTalk();
    // The range runs over midnight. At 23:15:20 it has begun on the 16th, so its end is 07:30 on
    // the 17th and not the 07:30 already past.
    ops.quiet = ParseQuietHours("22:00-07:30");
    clock_->Set(EncodeDateTime({2026, 12, 16, 23, 15, 20, 0}));
    AddRun("S1", "夜店", "ops");
    auto queue = Queue({ops});
    EXPECT_EQ(queue->SendDue(), 0);
    EXPECT_TRUE(robot_->Posts().empty());
    ASSERT_TRUE(queue->NextAttempt());
    EXPECT_EQ(FormatDbDateTime(*queue->NextAttempt()), "2026-12-17 07:30:00.000");
    clock_->Set(*queue->NextAttempt());
    EXPECT_EQ(queue->SendDue(), 1);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(DeliveryQueueTest, WhatWaitsWhenTheProgramQuitsIsSentAtTheNextStart) {
    AddRun("S1", "甲店", "ops");
    AddRun("S2", "乙店", "ops");
    // The forced answer holds for later posts as well, until Force is called with nullopt.
    robot_->Force(std::pair{503, std::string("busy")});
    {
        auto queue = Queue({DingTalk()});
        EXPECT_EQ(queue->SendDue(), 0);
        EXPECT_EQ(queue->Waiting(), 2);
    }  // quits
    EXPECT_EQ(Waiting(), 6u);
    robot_->Force(std::nullopt);
    auto again = Queue({DingTalk()});
    // The new queue finds the six rows in the log and sends at the same clock time: the wait that
    // followed the 503 belonged to the old queue and is not carried over.
    EXPECT_EQ(again->SendDue(), 2);
    EXPECT_EQ(Waiting(), 0u);
    for (const AlertLogRow& row : WatchStore(*db_).Alerts())
        EXPECT_EQ(row.sentAt, FormatDbDateTime(clock_->Now()));
}

TEST_F(DeliveryQueueTest, AFailureIsRetriedLaterEachTimeThenGivenUpAndSaid) {
    AddRun("S1", "甲店", "ops");
    robot_->Force(std::pair{429, std::string()});
    auto queue = Queue({DingTalk()}, 3);
    const DateTime start = clock_->Now();
    std::vector<double> waits;
    for (int i = 0; i < 3; ++i) {
        queue->SendDue();
        // After the third and last attempt there is no next one, so three rounds leave two waits.
        // Moving the clock exactly to the next attempt is enough to make the message due.
        if (auto next = queue->NextAttempt()) {
            waits.push_back((*next - clock_->Now()) * 1440);
            clock_->Set(*next);
        }
    }
    EXPECT_EQ(robot_->Posts().size(), 3u);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].seller, "甲店");
    EXPECT_NE(failures_[0].reason.find("429"), std::string::npos);
    ASSERT_GE(waits.size(), 2u);
    EXPECT_GE(waits[1], waits[0]);  // waits grow (a "too fast" also rests the channel)
    EXPECT_FALSE(queue->NextAttempt());
    // Giving up reports the failure but does not mark the rows as sent.
    EXPECT_EQ(Waiting(), 3u);  // still in the log for the next start
    EXPECT_GT(clock_->Now(), start);

    // A refusal (200 with the service's own code) is given up at once.
    failures_.clear();
    AddRun("S2", "乙店", "ops");
    robot_->Force(std::pair{200, std::string(R"({"errcode":310000,"errmsg":"sign not match"})")});
    auto refused = Queue({DingTalk()});
    refused->SendDue();
    // S1's rows are still unsent from the first half of the test, so the new queue picks them up
    // along with S2's. One SendDue ends both, although this queue allows 8 attempts.
    ASSERT_EQ(failures_.size(), 2u);  // both runs' messages
    EXPECT_NE(failures_[0].reason.find("310000"), std::string::npos);
    EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
        return l.find("发送失败") != std::string::npos;
    }));
    // The robot's address carries its access token, so a log line that quoted the whole address
    // would give it away.
    for (const std::string& line : log_)
        EXPECT_EQ(line.find("access_token=dt0123456789abcdef"), std::string::npos) << line;
}

TEST_F(DeliveryQueueTest, AChannelMissingFromTheFileKeepsItsRowsAndSaysSo) {
    AddRun("S1", "甲店", "gone");
    auto queue = Queue({DingTalk()});
    EXPECT_EQ(queue->SendDue(), 0);
    EXPECT_EQ(Waiting(), 3u);
    // The single line names the channel, so the user can tell which one the rows are waiting for.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("gone"), std::string::npos);
}

TEST_F(DeliveryQueueTest, AWebhookGetsTheJsonOfTheAlertsRows) {
    AddRun("S1", "甲店", "hook", 2);
    auto queue = Queue({Webhook()});
    EXPECT_EQ(queue->SendDue(), 1);
    ASSERT_EQ(robot_->Taken().size(), 1u);
    // A body that is not JSON gives an empty object here, and the checks below then fail instead
    // of crashing.
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(robot_->Taken()[0].body)).object();
    EXPECT_EQ(body["command"].toString(), "alerts");
    const QJsonArray rows = body["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    // Checks that the fields are present, whatever they hold: a field without a value still has to
    // appear.
    for (const char* field :
         {"time", "sid", "seller", "item_id", "kind", "old", "new", "text", "channel", "sent"})
        EXPECT_TRUE(rows[0].toObject().contains(field)) << field;
    // Beside the rows, the text shape a plain chat robot shows.
    EXPECT_EQ(body["msgtype"].toString(), "text");
    EXPECT_TRUE(body["text"].toObject()["content"].toString().contains("甲店"));
}

TEST_F(DeliveryQueueTest, TheTestMessagePrintsTheServicesOwnAnswer) {
    auto queue = Queue({DingTalk(), Webhook()});
    const ChannelReply good = queue->SendTest("ops");
    EXPECT_EQ(good.verdict, ReplyVerdict::Taken) << good.message;
    EXPECT_NE(good.body.find("\"errcode\":0"), std::string::npos) << good.body;
    // The address is the right one and the secret differs from the robot's, so the refusal comes
    // from the robot's check of the signature.
    Channel wrong = DingTalk("wrong");
    wrong.secret = "SECnot";
    auto other = Queue({wrong});
    const ChannelReply bad = other->SendTest("wrong");
    EXPECT_EQ(bad.verdict, ReplyVerdict::Refused);
    EXPECT_NE(bad.body.find("310000"), std::string::npos) << bad.body;
    // A name that is not among the channels gives a refusal as its reply, not an exception.
    EXPECT_EQ(other->SendTest("nobody").verdict, ReplyVerdict::Refused);
}

TEST_F(DeliveryQueueTest, TheDailyDigestGoesOnceADayAtItsTimeAndOutlivesAQuit) {
    // With no channel on them these alerts are not sent themselves, so the counts from SendDue
    // below are the digest's alone.
    AddRun("S1", "甲店", "", 4);  // alerts of the day, raised with no channel
    AddDailyDigest(*db_, {"09:30", "ops", "", ""});
    {
        auto queue = Queue({DingTalk()});
        EXPECT_EQ(queue->SendDue(), 0);  // 09:00
        robot_->Force(std::pair{503, std::string()});
        clock_->AdvanceMinutes(30);
        // The failed post must not count as the day's digest, or the next start would skip it.
        EXPECT_EQ(queue->SendDue(), 0);  // due, but the robot is down
    }
    robot_->Force(std::nullopt);
    auto queue = Queue({DingTalk()});
    EXPECT_EQ(queue->SendDue(), 1);  // the next start sends it
    const auto taken = robot_->Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].body.find("每日摘要"), std::string::npos);
    EXPECT_NE(taken[0].body.find("甲店"), std::string::npos);
    EXPECT_EQ(DailyDigests(*db_)[0].lastSentDay, "2026-12-16");
    clock_->AdvanceMinutes(60);
    EXPECT_EQ(queue->SendDue(), 0);
    // A new queue has no memory of the first, so it is the day stored in the database that holds
    // it back.
    EXPECT_EQ(Queue({DingTalk()})->SendDue(), 0);  // not twice a day
    // The check returns the text of a problem, empty when there is none. The hour needs two
    // digits, and a digest needs a channel.
    EXPECT_FALSE(CheckDailyDigest({"8:30", "ops", "", ""}).empty());
    EXPECT_FALSE(CheckDailyDigest({"08:30", "", "", ""}).empty());
}

DiffRow Row(const std::string& item, double oldPrice, double newPrice, std::int64_t sales) {
    DiffRow r;
    r.itemId = item;
    r.change = DiffChange::Changed;
    r.priceOld = oldPrice;
    r.priceNew = newPrice;
    r.priceDelta = newPrice - oldPrice;
    // Sales are equal on both sides, so the price is the one thing that changed. "large" moves 50
    // at 100 sales and "small" 1 at 10, which puts "large" first by price alone and by price times
    // sales.
    r.sales30dOld = r.sales30dNew = sales;
    return r;
}

AlertLogRow Alert(std::int64_t id, const std::string& item, const std::string& kind) {
    AlertLogRow a;
    a.id = id;
    a.sid = "S";
    a.itemId = item;
    a.kind = kind;
    a.text = "宝贝" + item + " <b>变化</b>";
    return a;
}

TEST(Digest, LargestMoneyFirstThirtyLinesAndTheRestCounted) {
    SnapshotDiff diff;
    diff.rows = {Row("small", 100, 99, 10), Row("large", 100, 50, 100), Row("unread", 10, 9, 0)};
    // Without sales on either side no effect in money can be worked out for this item, although
    // its price did change.
    diff.rows[2].sales30dNew.reset();
    diff.rows[2].sales30dOld.reset();
    std::vector<AlertLogRow> alerts = {
        Alert(1, "unread", "price_drop"), Alert(2, "small", "price_drop"),
        Alert(3, "large", "price_drop"), Alert(4, "", "run_problem")};
    const ShopDigest digest = BuildShopDigest("甲店", "S", "采集结果：完整", alerts, &diff);
    std::vector<std::string> order;
    for (const AlertLogRow& a : digest.alerts) order.push_back(a.itemId);
    // The problem of the run, which has no item, leads. The items follow by effect, and the one
    // without an effect comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"", "large", "small", "unread"}));
    // effects runs parallel to the sorted alerts, so index 3 is "unread" and not the fourth alert
    // passed in.
    EXPECT_FALSE(digest.effects[3]);  // not read: never a number

    std::vector<AlertLogRow> many;
    for (int i = 0; i < 45; ++i)
        many.push_back(Alert(100 + i, "I" + std::to_string(i), "price_rise"));
    const ShopDigest big = BuildShopDigest("甲店", "S", "采集结果：完整", many, nullptr);
    for (const ChannelKind kind :
         {ChannelKind::DingTalk, ChannelKind::WeCom, ChannelKind::Feishu}) {
        const DigestMessage m = DigestForChannel(big, kind);
        // One line for the run's result, 30 alerts and one line for the rest: 45 - 30 leaves the
        // 15 counted below. It is an ASSERT because the lines are indexed next.
        ASSERT_EQ(m.text.lines.size(), 1 + kDigestLines + 1);
        EXPECT_EQ(m.text.lines.front(), "采集结果：完整");
        EXPECT_EQ(m.text.lines.back(), "还有 15 条");
        EXPECT_EQ(m.lineAlerts.back().size(), 15u);  // marked sent with the last line
        EXPECT_EQ(m.text.lines[1].find("<b>"), std::string::npos);  // shop text never opens a tag
    }
    // The colour of a rise is written in each service's own markup: a hex value for DingTalk, a
    // named colour for WeCom, and no font tag for Feishu.
    EXPECT_NE(DigestForChannel(big, ChannelKind::DingTalk).text.lines[1].find("#E53935"),
              std::string::npos);
    EXPECT_NE(DigestForChannel(big, ChannelKind::WeCom).text.lines[1].find("warning"),
              std::string::npos);
    EXPECT_EQ(DigestForChannel(big, ChannelKind::Feishu).text.lines[1].find("font"),
              std::string::npos);
}

}  // namespace
}  // namespace vekt::testing
