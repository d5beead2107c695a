#include "cli/WatchCommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/HarvestCommand.h"
#include "cli/HarvestOptions.h"
#include "cli/SigintRelay.h"
#include "export/SaveThroughTemp.h"
#include "net/HostSettings.h"
#include "report/ReportTable.h"
#include "report/ReportWriters.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DateTime.h"
#include "store/StoreError.h"
#include "store/WatchStore.h"
#include "watch/ChannelConfig.h"
#include "watch/DailyDigest.h"
#include "watch/DeliveryQueue.h"
#include "watch/WatchListFile.h"
#include "watch/WatchListImport.h"
#include "watch/WatchSchedule.h"
#include "watch/WatchScheduler.h"

namespace vekt::cli {

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "vekt-harvest: %s\n", message.c_str());
}

void PrintLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ReportCell Text(const std::string& text) {
    return text;
}

ReportCell Whole(std::int64_t value) {
    return value;
}

ReportTable WatchListTable(const std::vector<WatchEntry>& entries) {
    ReportTable t;
    t.command = "watch-list";
    t.fields = {{"id", "ID"},
                {"shop_url", "店铺地址"},
                {"seller", "卖家"},
                {"schedule", "计划"},
                {"threads", "线程"},
                {"max_buyers", "成交记录上限"},
                {"max_reviews", "评价上限"},
                {"enabled", "启用"},
                {"next_run", "下次运行"},
                {"last_run", "上次运行"},
                {"last_sid", "上次快照"},
                {"last_status", "上次结果"},
                {"failures", "连续失败"},
                {"group", "分组"}};
    for (const WatchEntry& e : entries)
        t.rows.push_back({Whole(e.id), Text(e.shopUrl), Text(e.seller), Text(e.schedule),
                          Whole(e.threads), Whole(e.maxBuyers), Whole(e.maxReviews),
                          ReportCell(e.enabled), Text(e.nextRunAt), Text(e.lastRunAt),
                          Text(e.lastSid), Text(WatchStatusName(e.lastStatus)), Whole(e.failures),
                          Text(e.groupName)});
    t.summaryFields = {{"entries", "监控店铺数"}};
    t.summary = {Whole(static_cast<std::int64_t>(entries.size()))};
    return t;
}

ReportTable AlertRuleTable(const std::vector<AlertRuleRow>& rules) {
    ReportTable t;
    t.command = "alert-list";
    t.fields = {{"id", "ID"},
                {"watch_id", "监控ID"},
                {"kind", "类型"},
                {"threshold", "阈值"},
                {"enabled", "启用"},
                {"item_id", "宝贝ID"},
                {"group", "分组"},
                {"channel", "通道"},
                {"min_change", "最小变动"},
                {"min_base", "最小基数"},
                {"cooldown_hours", "冷却小时"}};
    for (const AlertRuleRow& r : rules)
        t.rows.push_back({Whole(r.id), r.watchId ? Whole(*r.watchId) : ReportCell(), Text(r.kind),
                          ReportCell(r.threshold), ReportCell(r.enabled), Text(r.itemId),
                          Text(r.groupName), Text(r.channel), ReportCell(r.minChange),
                          r.minBase ? ReportCell(*r.minBase) : ReportCell(),
                          ReportCell(r.cooldownHours)});
    t.summaryFields = {{"rules", "规则数"}};
    t.summary = {Whole(static_cast<std::int64_t>(rules.size()))};
    return t;
}

void PrintTable(const ReportTable& table, const QString& format) {
    const std::string out = format == QLatin1String("csv")    ? WriteReportCsv(table)
                            : format == QLatin1String("json") ? WriteReportJson(table)
                                                              : WriteReportText(table);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

int AddEntry(WatchStore& store, const HarvestOptions& o) {
    const auto schedule = ParseSchedule(o.schedule.toStdString()).schedule;
    WatchEntry entry;
    entry.shopUrl = o.address.toStdString();
    entry.schedule = schedule->Text();
    entry.threads = o.threads;
    entry.maxBuyers = o.maxBuyers;
    entry.maxReviews = o.maxReviews;
    entry.groupName = o.group.toStdString();
    entry.nextRunAt = FormatDbDateTime(schedule->FirstRun(NowDateTime()));
    std::printf("%lld\n", static_cast<long long>(store.AddEntry(entry)));
    return kExitCompleted;
}

int AddRule(WatchStore& store, const HarvestOptions& o) {
    AlertRuleRow rule;
    rule.kind = o.alertKind.toStdString();
    rule.threshold = o.threshold;
    rule.itemId = o.item.toStdString();
    rule.groupName = o.group.toStdString();
    rule.channel = o.channel.toStdString();
    rule.minChange = o.minChange;
    rule.minBase = o.minBase;
    rule.cooldownHours = o.cooldownHours;
    // An item not stored yet may still come (a new_item rule for an ID
    // announced, an item read next time): the rule is kept, with a warning.
    if (!rule.itemId.empty() && !store.HasItem(rule.itemId))
        std::fprintf(stderr,
                     "vekt-harvest: warning: no stored snapshot holds the item %s; the rule is "
                     "added and raises alerts once the item is read\n",
                     rule.itemId.c_str());
    if (o.alertWatchId > 0) {
        if (!store.Entry(o.alertWatchId)) {
            PrintError("no watched shop with the ID " + std::to_string(o.alertWatchId));
            return kExitUsage;
        }
        rule.watchId = o.alertWatchId;
    }
    std::printf("%lld\n", static_cast<long long>(store.AddRule(rule)));
    return kExitCompleted;
}

int Remove(bool removed, const char* what, qint64 id) {
    if (!removed) {
        PrintError(std::string("no ") + what + " with the ID " + std::to_string(id));
        return kExitUsage;
    }
    std::printf("removed %s %lld\n", what, static_cast<long long>(id));
    return kExitCompleted;
}

// 0 when every run completed (or the user stopped them), 3 when a shop could
// not be read or a run ended blocked or incomplete.
// --channel-test NAME: one message, and the service's answer as it came.
int TestChannel(Database& db, const HarvestOptions& o) {
    ChannelsFile channels = LoadChannelsWithWebhook(ProcessHostSettings().alertWebhook);
    if (!channels.problem.empty() && !channels.Find(o.channel.toStdString())) {
        PrintError(channels.problem);
        return kExitFailed;
    }
    DeliveryQueue queue(db, std::move(channels));
    const ChannelReply reply = queue.SendTest(o.channel.toStdString());
    if (reply.status != 0) std::printf("HTTP %ld %s\n", reply.status, reply.body.c_str());
    if (reply.verdict != ReplyVerdict::Taken) {
        PrintError(reply.message);
        return kExitShopUnread;
    }
    PrintLine(QStringLiteral("通道 %1：测试消息已送达").arg(o.channel));
    return kExitCompleted;
}

// --digest-add daily HH:MM --channel NAME [--group G].
int AddDigest(Database& db, const HarvestOptions& o) {
    const DailyDigestEntry entry{o.digestTime.toStdString(), o.channel.toStdString(),
                                 o.group.toStdString(), ""};
    if (const std::string problem = CheckDailyDigest(entry); !problem.empty()) {
        PrintError(problem);
        return kExitUsage;
    }
    const ChannelsFile channels = LoadChannels();
    if (!channels.Find(entry.channel))
        PrintError("note: channels.conf has no channel \"" + entry.channel +
                   "\" yet; the digest goes once it has");
    AddDailyDigest(db, entry);
    std::printf("daily digest at %s to %s%s\n", entry.time.c_str(), entry.channel.c_str(),
                entry.group.empty() ? "" : (" for the group " + entry.group).c_str());
    return kExitCompleted;
}

// --watch-import FILE: every row, or none when one is bad.
int ImportWatchFile(Database& db, const HarvestOptions& o) {
    const std::string file = o.watchFile.toStdString();
    const WatchListRead read = ReadWatchListFile(file);
    std::vector<std::string> problems = read.problems;
    WatchImportResult result;
    if (problems.empty()) {
        result = ImportWatchList(db, read.rows, NowDateTime());
        problems = result.problems;
    }
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            std::string line = file;
            line += ": ";
            line += problem;
            PrintError(line);
        }
        PrintError(file + ": nothing was imported");
        return kExitFailed;
    }
    std::printf("imported %s: %d added, %d updated, %d unchanged\n", file.c_str(), result.added,
                result.updated, result.unchanged);
    return kExitCompleted;
}

// --watch-export FILE.
int ExportWatchFile(WatchStore& store, const HarvestOptions& o) {
    const std::vector<WatchEntry> entries = store.Entries();
    try {
        WriteWatchListFile(o.watchFile.toStdString(), entries);
    } catch (const SaveError& e) {
        PrintError(e.what());
        return kExitFailed;
    }
    std::printf("exported %zu watched shops to %s\n", entries.size(),
                o.watchFile.toUtf8().constData());
    return kExitCompleted;
}

int ExitCodeOfRuns(const std::vector<WatchRunResult>& results) {
    for (const WatchRunResult& r : results)
        if (!r.Succeeded() && r.status != WatchStatus::Stopped) return kExitShopUnread;
    return kExitCompleted;
}

void ConnectOutput(WatchScheduler& scheduler) {
    // Printed on whichever thread emits, so a line is never held in a queue
    // while the main thread waits for the scheduler.
    QObject::connect(&scheduler, &WatchScheduler::logLine, &scheduler, &PrintLine,
                     Qt::DirectConnection);
    // A webhook address that is not http(s) is said once in the log, and on
    // standard error for whoever reads the service's errors.
    if (!scheduler.WebhookProblem().empty())
        PrintError(scheduler.WebhookProblem() + "; the alerts are not posted");
}

}  // namespace

int RunWatchListAction(const HarvestOptions& o) {
    auto db = OpenDatabase(o.database);
    if (!db) return kExitFailed;
    using Action = HarvestOptions::Action;
    try {
        WatchStore store(*db);
        switch (o.action) {
            case Action::WatchAdd:
                return AddEntry(store, o);
            case Action::WatchList:
                PrintTable(WatchListTable(store.Entries()), o.format);
                return kExitCompleted;
            case Action::WatchRemove:
                return Remove(store.RemoveEntry(o.id), "watched shop", o.id);
            case Action::AlertAdd:
                return AddRule(store, o);
            case Action::AlertList:
                PrintTable(AlertRuleTable(store.Rules()), o.format);
                return kExitCompleted;
            case Action::AlertRemove:
                return Remove(store.RemoveRule(o.id), "alert rule", o.id);
            case Action::ChannelTest:
                return TestChannel(*db, o);
            case Action::DigestAdd:
                return AddDigest(*db, o);
            case Action::WatchImport:
                return ImportWatchFile(*db, o);
            case Action::WatchExport:
                return ExportWatchFile(store, o);
            default:
                return kExitUsage;
        }
    } catch (const StoreError& e) {
        PrintError("cannot use the watch list of " + db->DisplayName() + ": " +
                   MaskSecrets(e.what(), db->Path()));
        return kExitFailed;
    }
}

int RunWatchedHarvests(QCoreApplication& app, const HarvestOptions& o) {
    auto db = OpenDatabase(o.database);
    if (!db) return kExitFailed;

    WatchScheduler scheduler(*db);
    ConnectOutput(scheduler);
    SigintRelay relay(kExitInterrupted, /*alsoSigterm=*/true);
    if (!relay.Active()) {
        PrintError("cannot watch for Ctrl-C and SIGTERM");
        return kExitFailed;
    }
    // SIGTERM ends a reconnect to a server that went away at once, even when
    // the wait holds up the loop that would hear of it.
    db->SetReconnectStop(relay.RaisedFlag());
    bool interrupted = false;
    QObject::connect(&relay, &SigintRelay::interrupted, [&](int count) {
        scheduler.RequestStop();
        scheduler.Deliveries().Stop();  // what waits is sent at the next start
        if (count == 1) {
            PrintLine(QStringLiteral("监控：收到停止信号，正在停止当前的运行..."));
        } else {
            interrupted = true;
            app.exit(kExitInterrupted);
        }
    });

    if (o.action == HarvestOptions::Action::WatchDue) {
        // The runs go on a thread of their own, so that this one's event loop
        // hears Ctrl-C and SIGTERM while they go on.
        std::vector<WatchRunResult> results;
        std::exception_ptr failure;
        std::thread runs([&] {
            try {
                results = scheduler.RunDue(o.all);
                // The digests go before the program ends, at each service's
                // rate (200 shops on one DingTalk robot take ten minutes); what
                // waits longer (quiet hours, a robot that keeps failing) stays
                // in the alert log for the next start.
                scheduler.Deliveries().Drain(std::chrono::minutes(15));
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(
                &app, [&app] { app.exit(kExitCompleted); }, Qt::QueuedConnection);
        });
        app.exec();
        // A second signal left the loop early: the run under way ends at once.
        if (interrupted) scheduler.RequestAbort();
        runs.join();
        if (interrupted) return kExitInterrupted;
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const StoreError& e) {
            if (!ReportServerLost(*db))
                PrintError("cannot use the watch list of " + db->DisplayName() + ": " +
                           MaskSecrets(e.what(), db->Path()));
            return kExitFailed;
        }
        if (ReportServerLost(*db)) return kExitFailed;
        if (results.empty()) PrintLine(QStringLiteral("监控：没有到期的店铺"));
        return ExitCodeOfRuns(results);
    }

    // --watch: until a signal stops the loop.
    QObject::connect(
        &scheduler, &WatchScheduler::finished, &app, [&] { app.exit(kExitCompleted); },
        Qt::QueuedConnection);
    scheduler.Start();
    const int code = app.exec();
    scheduler.Stop();
    return interrupted ? kExitInterrupted : code;
}

}  // namespace vekt::cli
