// The watch list's costs:
//  - an idle scheduler: its wake-ups and CPU time over 60 s with nothing due;
//  - finding the next due entry among 1,000;
//  - the alert rules over a comparison of 20,000 items;
//  - `vekt-report rules --backtest`: rules with cooldowns over a year of daily
//    snapshots of a watched shop of 500 items (every tenth day a run that
//    ended blocked);
//  - the digest of a 20,000-item comparison in which every item changed, cut
//    for each service (every part within its byte limit);
//  - 200 shops' digests on one DingTalk channel: the most sent in any 60 s;
//  - two `vekt-harvest --watch-due --all` processes over 20 entries against
//    the demo marketplace: how many runs each entry got (it must be one).
// Usage: bench_watch [--idle-seconds N] [PATH-TO-vekt-harvest]

#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "demo/DemoMarket.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/WatchStore.h"
#include "support/FakeRobot.h"
#include "watch/AlertRules.h"
#include "watch/ChannelMessage.h"
#include "watch/DeliveryQueue.h"
#include "watch/Digest.h"
#include "watch/RuleBacktest.h"
#include "watch/WatchScheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// CPU time of the calling thread: the machine may be busy with other work.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string NewDatabase(const QTemporaryDir& dir, const char* name) {
    const std::string path = QDir(dir.path()).filePath(name).toStdString();
    vekt::Database::CreateFile(path);
    return path;
}

vekt::WatchEntry Entry(const std::string& url, vekt::DateTime due) {
    vekt::WatchEntry e;
    e.shopUrl = url;
    e.schedule = "every 24 hours";
    e.threads = 3;
    e.maxBuyers = 30;
    e.maxReviews = 20;
    e.nextRunAt = vekt::FormatDbDateTime(due);
    return e;
}

void IdleScheduler(const QTemporaryDir& dir, int seconds) {
    vekt::Database db(NewDatabase(dir, "idle.hdb"));
    vekt::WatchStore store(db);
    for (int i = 0; i < 10; ++i)
        store.AddEntry(Entry("http://shop" + std::to_string(i) + ".taobao.com/",
                             vekt::NowDateTime() + 0.5));  // due in 12 hours
    vekt::WatchScheduler scheduler(db);
    const double cpuBefore = CpuSeconds();
    scheduler.Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int wakeUps = scheduler.WakeUps();
    const double cpu = CpuSeconds() - cpuBefore;
    scheduler.Stop();
    std::printf(
        "idle scheduler, nothing due for 12 h: %d wake-ups in %d s (one look at the "
        "list a minute), %.1f ms CPU\n",
        wakeUps, seconds, cpu * 1000);
}

void NextDue(const QTemporaryDir& dir) {
    vekt::Database db(NewDatabase(dir, "due.hdb"));
    vekt::WatchStore store(db);
    std::mt19937 random(7);
    const vekt::DateTime now = vekt::NowDateTime();
    {
        std::lock_guard<std::recursive_mutex> guard(db.Lock());
        vekt::Query q(db);
        q.ExecSQL("BEGIN");
        for (int i = 0; i < 1000; ++i)
            store.AddEntry(Entry("http://shop" + std::to_string(i) + ".taobao.com/",
                                 now + (random() % 100000) / 1000.0));
        q.ExecSQL("COMMIT");
    }
    store.NextDue();  // the first look prepares the statement
    constexpr int kRounds = 200;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) store.NextDue();
    std::printf("next due entry among 1,000: %.3f ms (target < 10 ms)\n", Ms(start) / kRounds);
}

// A 20,000-item comparison: new, removed and changed items.
vekt::SnapshotDiff SampleDiff() {
    vekt::SnapshotDiff diff;
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        vekt::DiffRow row;
        row.itemId = std::to_string(600000000000 + i);
        row.title = "【限时特惠】2026秋冬新款加厚羽绒服男 第" + std::to_string(i) + "款";
        const int kind = random() % 20;
        if (kind == 0) {
            row.change = vekt::DiffChange::New;
            row.priceNew = 99;
        } else if (kind == 1) {
            row.change = vekt::DiffChange::Removed;
            row.priceOld = 59;
        } else {
            const double oldPrice = 10 + random() % 500;
            const double newPrice = oldPrice * (0.8 + (random() % 40) / 100.0);
            row.change = vekt::DiffChange::Changed;
            row.priceOld = oldPrice;
            row.priceNew = newPrice;
            row.priceDelta = newPrice - oldPrice;
            row.pricePct = (newPrice - oldPrice) / oldPrice * 100;
            row.stockOld = random() % 10;
            row.stockNew = random() % 10;
            row.stockDelta = *row.stockNew - *row.stockOld;
            row.sales30dOld = random() % 100;
            row.sales30dNew = random() % 200;
            row.sales30dDelta = *row.sales30dNew - *row.sales30dOld;
        }
        diff.rows.push_back(std::move(row));
    }
    return diff;
}

void Rules() {
    const vekt::SnapshotDiff diff = SampleDiff();
    std::vector<vekt::AlertRuleRow> rules;
    for (const char* kind :
         {"price_drop", "price_rise", "new_item", "removed_item", "sold_out", "sales_jump"}) {
        vekt::AlertRuleRow rule;
        rule.kind = kind;
        rule.threshold = vekt::KindTakesThreshold(*vekt::ParseAlertKind(kind)) ? 5 : 0;
        rules.push_back(rule);
    }
    // Every item changed, a third of them past some rule: far more alerts than
    // a day's comparison gives; then the same items with one in fifty changed.
    for (const int changedEvery : {1, 50}) {
        vekt::SnapshotDiff sample = diff;
        for (std::size_t i = 0; i < sample.rows.size(); ++i)
            if (i % changedEvery != 0 && sample.rows[i].change == vekt::DiffChange::Changed) {
                vekt::DiffRow& row = sample.rows[i];
                row.change = vekt::DiffChange::Same;
                row.priceNew = row.priceOld;
                row.pricePct = 0;
                row.stockNew = row.stockOld;
                row.sales30dNew = row.sales30dOld;
            }
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMs();
        const auto alerts = vekt::EvaluateRules(sample, rules, "青柠阁13");
        std::printf(
            "six rules over a 20,000-item comparison (%s): %.1f ms CPU, %.1f ms wall, "
            "%zu alerts (target < 100 ms)\n",
            changedEvery == 1 ? "every item changed" : "one item in 50 changed",
            ThreadCpuMs() - cpuStart, Ms(start), alerts.size());
    }
}

// The digest of a comparison in which every item changed: built, then cut
// for each service; every part must keep its service's byte limit.
void DigestOfEveryItemChanged() {
    const vekt::SnapshotDiff diff = SampleDiff();
    std::vector<vekt::AlertRuleRow> rules;
    for (const char* kind : {"price_drop", "price_rise", "new_item", "removed_item"}) {
        vekt::AlertRuleRow rule;
        rule.kind = kind;
        rules.push_back(rule);
    }
    std::vector<vekt::AlertLogRow> alerts = vekt::EvaluateRules(diff, rules, "青柠阁13");
    for (std::size_t i = 0; i < alerts.size(); ++i) alerts[i].id = static_cast<std::int64_t>(i + 1);
    const std::size_t count = alerts.size();
    for (const vekt::ChannelKind kind : {vekt::ChannelKind::DingTalk, vekt::ChannelKind::WeCom,
                                         vekt::ChannelKind::Feishu, vekt::ChannelKind::Webhook}) {
        vekt::Channel channel;
        channel.kind = kind;
        channel.url = "http://127.0.0.1:9/robot";
        channel.secret = kind == vekt::ChannelKind::DingTalk || kind == vekt::ChannelKind::Feishu
                             ? "SECbench"
                             : "";
        const auto start = Clock::now();
        const vekt::ShopDigest digest = vekt::BuildShopDigest(
            "青柠阁13", "S", "采集结果：完整，读到 20000 个宝贝", alerts, &diff);
        const vekt::DigestMessage message = vekt::DigestForChannel(digest, kind);
        const auto parts = vekt::SplitToLimit(channel, message.text, 1700000000000);
        const double ms = Ms(start);
        std::size_t largest = 0;
        bool within = true;
        for (const auto& part : parts) {
            const std::size_t bytes = vekt::CountedBytes(
                channel, vekt::BuildChannelRequest(channel, part, 1700000000000));
            largest = std::max(largest, bytes);
            within = within &&
                     (kind == vekt::ChannelKind::Webhook || bytes <= vekt::ChannelByteLimit(kind));
        }
        std::printf(
            "digest of a 20,000-item comparison, every item changed (%zu alerts), %s: %.1f ms "
            "(target <= 50 ms), %zu message(s), largest %zu bytes of %zu: %s\n",
            count, vekt::ChannelKindName(kind), ms, parts.size(), largest,
            vekt::ChannelByteLimit(kind), within ? "within the limit" : "OVER THE LIMIT");
    }
}

// 200 shops' digests queued at one minute on one DingTalk channel (the fake
// robot on 127.0.0.1), on a test clock: the most sent in any 60 s window.
void TwoHundredShopsOnOneChannel(const QTemporaryDir& dir) {
    const std::string path = dir.filePath(QStringLiteral("queue.hdb")).toStdString();
    vekt::Database::CreateFile(path);
    vekt::Database db(path);
    auto clock =
        std::make_shared<vekt::ManualWatchClock>(vekt::EncodeDateTime({2026, 12, 16, 9, 0, 0, 0}));
    vekt::testing::FakeRobot::Settings rs;
    rs.dingtalkSecret = "SECbench";
    rs.rateClock = [clock] { return clock->Now() * 86400.0; };
    vekt::testing::FakeRobot robot(rs);
    std::vector<vekt::AlertLogRow> rows;
    for (int shop = 0; shop < 200; ++shop)
        for (int i = 0; i < 5; ++i) {
            vekt::AlertLogRow a;
            a.time = vekt::FormatDbDateTime(clock->Now());
            a.sid = "S" + std::to_string(1000 + shop);
            a.seller = "店铺" + std::to_string(shop);
            a.itemId = std::to_string(i);
            a.kind = "price_drop";
            a.text = a.seller + " 宝贝" + a.itemId + " 降价 12%";
            a.channel = "ops";
            rows.push_back(a);
        }
    vekt::WatchStore(db).AddAlerts(rows);
    vekt::ChannelsFile file;
    vekt::Channel ops;
    ops.name = "ops";
    ops.kind = vekt::ChannelKind::DingTalk;
    ops.url = robot.DingTalkUrl();
    ops.secret = "SECbench";
    file.channels = {ops};
    vekt::DeliverySettings settings;
    settings.clock = clock;
    vekt::DeliveryQueue queue(db, file, settings);
    const vekt::DateTime start = clock->Now();
    for (;;) {
        queue.SendDue();
        const auto next = queue.NextAttempt();
        if (!next) break;
        clock->Set(std::max(*next, clock->Now()));
    }
    const auto sent = queue.SendLog()["ops"];
    std::size_t most = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::size_t n = 0;
        for (std::size_t j = i; j < sent.size() && sent[j] < sent[i] + 60.0 / 86400; ++j) ++n;
        most = std::max(most, n);
    }
    std::printf(
        "200 shops' digests on one DingTalk channel: %zu sent, %zu refused by the robot, "
        "largest number sent in any 60 s window: %zu (DingTalk allows 20), all sent %.1f min "
        "after they were queued, %zu waiting\n",
        sent.size(), robot.Posts().size() - robot.Taken().size(), most,
        (clock->Now() - start) * 1440, vekt::WatchStore(db).UndeliveredAlerts().size());
}

void TwoProcesses(const QTemporaryDir& dir, const QString& program) {
    vekt::demo::DemoOptions options;
    options.items = 5;
    options.seed = 3;
    vekt::demo::DemoMarket market(options);
    market.Start();
    const std::string path = NewDatabase(dir, "two.hdb");
    {
        vekt::Database db(path);
        vekt::WatchStore store(db);
        for (int i = 0; i < 20; ++i)
            store.AddEntry(Entry(market.ShopAddress(), vekt::NowDateTime() + 1));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const vekt::HostSettings h = market.Hosts();
    for (const vekt::HostVariable& v : vekt::HostVariables())
        if (v.address) env.insert(QString::fromLatin1(v.name), QString::fromStdString(h.*v.field));
    const auto start = Clock::now();
    QProcess processes[2];
    for (QProcess& p : processes) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, {"--db", QString::fromStdString(path), "--watch-due", "--all"});
    }
    int codes[2];
    for (int i = 0; i < 2; ++i) {
        processes[i].waitForFinished(-1);
        codes[i] = processes[i].exitCode();
    }
    const double seconds = Ms(start) / 1000;

    vekt::Database db(path);
    vekt::Query q(db);
    q.Open("select count(*) as Runs from RunInfo");
    const std::int64_t runs = q.AsInteger("Runs");
    q.Open("select count(*) as Ran from WatchList where LastStatus='complete'");
    const std::int64_t ran = q.AsInteger("Ran");
    std::printf(
        "two --watch-due --all processes over 20 entries: %lld runs, %lld of 20 entries "
        "run, each exactly once: %s (exit codes %d and %d, %.1f s)\n",
        static_cast<long long>(runs), static_cast<long long>(ran),
        runs == 20 && ran == 20 ? "yes" : "NO", codes[0], codes[1], seconds);
}

}  // namespace

// A year of one watched shop's daily snapshots, written straight into the
// tables: prices drift, stock and 30-day sales move, every tenth run blocked.
void MakeYearOfSnapshots(vekt::Database& db, int days, int items) {
    std::mt19937 random(5);
    std::vector<double> price(items);
    for (double& p : price) p = 20 + random() % 300;
    vekt::Query q(db);
    q.ExecSQL("BEGIN");
    for (int day = 0; day < days; ++day) {
        const vekt::DateTime at = 46000 + day + 8.5 / 24;
        const std::string sid = vekt::MakeSid(at);
        const std::string added = vekt::FormatDbDateTime(at);
        const bool blocked = day % 10 == 9;
        q.ExecSQL("insert into ShopList (SID, WWName, ItemCount, AddTime) values (?, ?, ?, ?)",
                  {vekt::Value(sid), vekt::Value(std::string("青柠阁13")),
                   vekt::Value(std::int64_t{items}), vekt::Value(added)});
        q.ExecSQL(
            "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, "
            "ItemsStopped, StartedAt, EndedAt) values (?, ?, ?, ?, 0, ?, 0, ?, ?)",
            {vekt::Value(sid), vekt::Value(std::string(blocked ? "blocked" : "complete")),
             vekt::Value(std::int64_t{items}),
             vekt::Value(std::int64_t{blocked ? items / 2 : items}),
             vekt::Value(std::int64_t{blocked ? items / 2 : 0}), vekt::Value(added),
             vekt::Value(added)});
        for (int i = 0; i < (blocked ? items / 2 : items); ++i) {
            if (random() % 10 == 0) price[i] *= 0.85 + (random() % 30) / 100.0;
            q.ExecSQL(
                "insert into ItemList (sid, ItemID, title, price, sellcount, allow_quantity, "
                "UpdateTime) values (?, ?, ?, ?, ?, ?, ?)",
                {vekt::Value(sid), vekt::Value(std::to_string(600000000000 + i)),
                 vekt::Value("羽绒服 第" + std::to_string(i) + "款"),
                 vekt::Value(std::round(price[i] * 100) / 100),
                 vekt::Value(std::int64_t(random() % 200)),
                 vekt::Value(std::int64_t(random() % 30)), vekt::Value(added)});
        }
    }
    q.ExecSQL("COMMIT");
}

void Backtest(const QTemporaryDir& dir) {
    constexpr int kDays = 365, kItems = 500;
    vekt::Database db(NewDatabase(dir, "year.hdb"));
    MakeYearOfSnapshots(db, kDays, kItems);
    vekt::WatchStore store(db);
    vekt::WatchEntry entry = Entry("https://shop1.taobao.com", 46000);
    entry.seller = "青柠阁13";
    store.AddEntry(entry);
    auto rule = [&](const char* kind, double threshold, double cooldown) {
        vekt::AlertRuleRow r;
        r.kind = kind;
        r.threshold = threshold;
        r.cooldownHours = cooldown;
        if (std::string(kind) == "sales_jump") r.minBase = 10;
        store.AddRule(r);
    };
    rule("price_drop", 5, 72);
    rule("price_below", 50, 168);
    rule("sales_jump", 100, 48);
    rule("stock_below", 5, 24);
    rule("new_bestseller", 20, 168);
    rule("run_problem", 0, 24);
    const auto start = Clock::now();
    const vekt::BacktestResult result = vekt::BacktestRules(db, "");
    std::printf(
        "backtest of 6 rules with cooldowns over %d daily snapshots of %d items: %.2f s, "
        "%lld comparisons, %zu alerts, %lld held back by cooldowns (target < 2 s)\n",
        kDays, kItems, Ms(start) / 1000, static_cast<long long>(result.comparisons),
        result.matches.size(), static_cast<long long>(result.heldBack));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int idleSeconds = 60;
    QString program;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--idle-seconds" && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else
            program = QString::fromLocal8Bit(argv[i]);
    }
    if (program.isEmpty())
        program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/vekt-harvest");
    QTemporaryDir dir;
    NextDue(dir);
    Rules();
    Backtest(dir);
    DigestOfEveryItemChanged();
    TwoHundredShopsOnOneChannel(dir);
    TwoProcesses(dir, program);
    IdleScheduler(dir, idleSeconds);
    return 0;
}
