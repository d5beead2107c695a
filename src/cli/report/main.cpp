// vekt-report: prints what a database holds as a table, CSV or JSON.
//
//   vekt-report [--db FILE|ADDRESS] COMMAND [--format table|csv|json]
//     snapshots [--seller NICK] | items SID | diff OLD_SID NEW_SID |
//     history --seller NICK [--item ITEM_ID] | alerts [--since TIME] |
//     overview [--group G] | bestsellers SID [--top N] |
//     price-effects --seller NICK [--item ID] [--days K] |
//     rules --backtest [--since TIME] |
//     digest --since TIME [--group G] [--format markdown|text|csv|json] |
//     weekly (--seller NICK | --group G) [--weeks N] --format xlsx|html --output FILE
//
// The database (a file, or a PostgreSQL server's address) is opened read-only
// and never changed. Exit 0 on success, 1
// when the database cannot be read (or the weekly report's file cannot be
// written), 2 on a usage error or an unknown SID or seller.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/ArgumentSecrets.h"
#include "export/SaveThroughTemp.h"
#include "export/WeeklyExport.h"
#include "export/WeeklyHtml.h"
#include "export/WeeklyXlsx.h"
#include "report/AnalysisTables.h"
#include "report/History.h"
#include "report/ItemDefaults.h"
#include "report/ReportTables.h"
#include "report/ReportWriters.h"
#include "report/SaveTarget.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"
#include "store/StoreError.h"
#include "watch/Digest.h"
#include "watch/DigestSource.h"
#include "watch/RuleBacktest.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;

const char kExamples[] =
    "\nCommands:\n"
    "  snapshots [--seller NICK]           the snapshots, oldest first\n"
    "  items SID                           the items of one snapshot, as stored\n"
    "  diff OLD_SID NEW_SID                what changed between two snapshots\n"
    "  history --seller NICK [--item ID]   the seller's totals (or one item) per snapshot\n"
    "  digest --since TIME [--group G]     one digest per watched run, as the channels\n"
    "                                      get it (--format markdown, text, csv, json)\n"
    "  alerts [--since TIME]               the alerts, TIME as YYYY-MM-DD or\n"
    "                                      \"YYYY-MM-DD HH:MM:SS\"\n"
    "  overview [--group G]                each seller's newest complete snapshot against\n"
    "                                      the one before, and its last run's state\n"
    "  bestsellers SID [--top N]           the snapshot's items by 30-day revenue, with\n"
    "                                      share, cumulative share and class A/B/C\n"
    "  price-effects --seller NICK [--item ID] [--days K]\n"
    "                                      units per day K days (default 7) before and\n"
    "                                      after each price change\n"
    "  rules --backtest [--since TIME]     what each alert rule would have raised over\n"
    "                                      the stored snapshots, cooldowns applied\n"
    "  weekly (--seller NICK | --group G) [--weeks N] --format xlsx|html --output FILE\n"
    "                                      the owner's weekly report of the last N weeks\n"
    "                                      (default 8): a sheet and a chart per seller, or\n"
    "                                      one page that any browser opens and prints\n"
    "\nExamples:\n"
    "  vekt-report snapshots --seller 云裳小铺\n"
    "  vekt-report --db vektdb.hdb items 20261216093000123\n"
    "  vekt-report diff 20261213093000123 20261216093000123 --format json\n"
    "  vekt-report history --seller 云裳小铺 --format csv > trend.csv\n"
    "  vekt-report history --seller 云裳小铺 --item 520000000137\n"
    "  vekt-report alerts --since 2026-12-01\n"
    "  vekt-report overview --group 女装 --format csv > overview.csv\n"
    "  vekt-report bestsellers 20261216093000123 --top 20\n"
    "  vekt-report price-effects --seller 云裳小铺 --days 14 --format json\n"
    "  vekt-report rules --backtest --since 2026-11-01 --format csv\n"
    "  vekt-report weekly --group 女装 --format html --output 周报.html\n"
    "  vekt-report weekly --seller 云裳小铺 --weeks 12 --format xlsx --output 周报.xlsx\n"
    "\nExit status: 0 success, 1 the database cannot be read or the report's file\n"
    "cannot be written, 2 a usage error or an unknown SID or seller. --db takes a\n"
    "file or the address of a shared PostgreSQL server\n"
    "(postgresql://user@host:port/name). Without --db, VEKT_DATABASE_URL names the\n"
    "server when it is set; else the file is looked up as vekt-harvest does (beside\n"
    "the program, then in the per-user data folder). The database is only read,\n"
    "never changed.\n"
    "\nKeep the server's password out of the address: a password file (~/.pgpass, or\n"
    "the file PGPASSFILE names) or the variable PGPASSWORD is better. A password in\n"
    "the address is overwritten with '*' in the process list as soon as it is read,\n"
    "but other users of the machine may see it for that first moment.\n"
    "\nA file in a folder that you may not write (a colleague's copy, a backup) is\n"
    "read as it stands: standard error says when SQLite reads it without its -shm\n"
    "file.\n";

void Fail(const std::string& message) {
    std::fprintf(stderr, "vekt-report: %s\n", message.c_str());
}

// A usage error: the message and a hint, exit 2.
int UsageError(const std::string& message) {
    Fail(message);
    std::fprintf(stderr, "Try 'vekt-report --help'.\n");
    return kExitUsage;
}

struct Request {
    std::string dbPath;
    std::string command;
    std::vector<std::string> args;
    std::string format = "table";
    std::optional<std::string> seller, item, since, group;
    std::optional<std::int64_t> top;
    int days = 7;
    std::optional<std::string> topText, daysText;  // as given, checked by CheckRequest
    bool backtest = false;
    int weeks = 8;
    std::optional<std::string> weeksText, output;
};

// A whole number from 1 to `most`, digits only ("07" reads as 7).
std::optional<std::int64_t> CountOption(const std::string& text, std::int64_t most) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t value = std::stoll(text);
    if (value < 1 || value > most) return std::nullopt;
    return value;
}

bool WellFormedSince(const std::string& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?$)"));
    vekt::DateTime parsed = 0;
    return form.match(QString::fromStdString(text)).hasMatch() &&
           vekt::ParseDbDateTime(text, parsed);
}

// The weekly report's options: one seller or one group, the weeks, the form and the file.
std::optional<std::string> CheckWeekly(const Request& r) {
    if (r.item || r.since || r.topText || r.daysText || r.backtest)
        return "weekly takes --seller or --group, --weeks, --format and --output";
    if (r.seller.has_value() == r.group.has_value())
        return "weekly needs either --seller NICK or --group G";
    if ((r.seller && r.seller->empty()) || (r.group && r.group->empty()))
        return r.seller ? "--seller needs a seller's nick" : "--group needs a group name";
    if (r.weeksText && !CountOption(*r.weeksText, vekt::kMaxReportWeeks))
        return "--weeks takes a whole number of weeks from 1 to " +
               std::to_string(vekt::kMaxReportWeeks) + ", not \"" + *r.weeksText + "\"";
    if (!vekt::WeeklyFormatFromName(r.format))
        return "weekly needs --format xlsx or --format html" +
               (r.format == "table" ? std::string() : ", not \"" + r.format + "\"");
    if (!r.output || r.output->empty()) return "weekly needs --output FILE";
    if (!r.args.empty())
        return "usage: vekt-report weekly (--seller NICK | --group G) [--weeks N] --format "
               "xlsx|html --output FILE";
    return std::nullopt;
}

// Checks the command and the options it may take; returns the message of a usage error.
std::optional<std::string> CheckRequest(const Request& r) {
    const auto argCount = [&](std::size_t n, const char* form) -> std::optional<std::string> {
        if (r.args.size() != n) return "usage: vekt-report " + std::string(form);
        return std::nullopt;
    };
    if (r.command == "weekly") return CheckWeekly(r);
    if (r.command == "digest") {
        if (r.format != "markdown" && r.format != "text" && r.format != "csv" && r.format != "json")
            return "digest --format takes markdown, text, csv or json, not \"" + r.format + "\"";
        if (r.seller || r.item || r.topText || r.daysText || r.backtest || r.weeksText || r.output)
            return "digest takes --since and --group only";
        if (!r.since) return "digest needs --since TIME";
        if (!WellFormedSince(*r.since))
            return "--since takes \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", not \"" + *r.since +
                   "\"";
        if (r.group && r.group->empty()) return "--group needs a group name";
        return argCount(0, "digest --since TIME [--group G] [--format markdown|text|json|csv]");
    }
    if (r.format != "table" && r.format != "csv" && r.format != "json")
        return "--format takes table, csv or json, not \"" + r.format + "\"";
    if (r.weeksText || r.output) return "--weeks and --output are for weekly only";
    const bool analysis =
        r.command == "overview" || r.command == "bestsellers" || r.command == "price-effects";
    if (!analysis && r.group) return "--group is for overview and digest only";
    if (r.command != "bestsellers" && r.topText) return "--top is for bestsellers only";
    if (r.command != "price-effects" && r.daysText) return "--days is for price-effects only";
    if (r.command == "snapshots") {
        if (r.item || r.since) return "snapshots takes --seller only";
        return argCount(0, "snapshots [--seller NICK]");
    }
    if (r.command == "items") {
        if (r.seller || r.item || r.since) return "items takes no --seller, --item or --since";
        return argCount(1, "items SID");
    }
    if (r.command == "diff") {
        if (r.seller || r.item || r.since) return "diff takes no --seller, --item or --since";
        if (auto e = argCount(2, "diff OLD_SID NEW_SID")) return e;
        if (r.args[0] == r.args[1])
            return "diff needs two different snapshots, not " + r.args[0] + " twice";
        return std::nullopt;
    }
    if (r.command == "history") {
        if (r.since) return "history takes no --since";
        if (!r.seller || r.seller->empty()) return "history needs --seller NICK";
        if (r.item && r.item->empty()) return "--item needs an item id";
        return argCount(0, "history --seller NICK [--item ITEM_ID]");
    }
    if (r.command == "overview") {
        if (r.seller || r.item || r.since) return "overview takes --group only";
        return argCount(0, "overview [--group G]");
    }
    if (r.command == "bestsellers") {
        if (r.seller || r.item || r.since || r.group) return "bestsellers takes --top only";
        if (r.topText && !CountOption(*r.topText, 1000000000))
            return "--top takes a whole number of at least 1, not \"" + *r.topText + "\"";
        return argCount(1, "bestsellers SID [--top N]");
    }
    if (r.command == "price-effects") {
        if (r.since || r.group) return "price-effects takes --seller, --item and --days";
        if (!r.seller || r.seller->empty()) return "price-effects needs --seller NICK";
        if (r.item && r.item->empty()) return "--item needs an item id";
        if (r.daysText && !CountOption(*r.daysText, 366))
            return "--days takes a whole number of days from 1 to 366, not \"" + *r.daysText + "\"";
        return argCount(0, "price-effects --seller NICK [--item ID] [--days K]");
    }
    if (r.command == "alerts") {
        if (r.seller || r.item) return "alerts takes --since only";
        if (r.since && !WellFormedSince(*r.since))
            return "--since takes \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", not \"" + *r.since +
                   "\"";
        return argCount(0, "alerts [--since TIME]");
    }
    if (r.backtest && r.command != "rules") return "--backtest goes with rules";
    if (r.command == "rules") {
        if (r.seller || r.item || r.group || r.topText || r.daysText)
            return "rules takes --backtest and --since only";
        if (!r.backtest) return "usage: vekt-report rules --backtest [--since TIME]";
        if (r.since && !WellFormedSince(*r.since))
            return "--since takes \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", not \"" + *r.since +
                   "\"";
        return argCount(0, "rules --backtest [--since TIME]");
    }
    if (r.command.empty())
        return "give a command: snapshots, items, diff, history, alerts, overview, bestsellers, "
               "price-effects, rules, digest or weekly";
    return "unknown command \"" + r.command + "\"";
}

// Parses the command line; prints the help (exit 0) or a usage error (exit 2)
// and returns that exit code instead of a request.
std::variant<Request, int> ParseRequest(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints snapshots, items, the comparison of two snapshots, histories, alerts,\n"
        "the morning overview, best sellers and price effects of a Vekt database as a\n"
        "table, CSV or JSON."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The database file, or a server address "
                                               "(postgresql://...)."),
                                QStringLiteral("FILE|ADDRESS"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("table (default), csv or json; xlsx or html "
                                                   "(weekly)."),
                                    QStringLiteral("FORMAT"));
    const QCommandLineOption seller(QStringLiteral("seller"),
                                    QStringLiteral("The seller's nick (snapshots, history, "
                                                   "price-effects)."),
                                    QStringLiteral("NICK"));
    const QCommandLineOption item(QStringLiteral("item"),
                                  QStringLiteral("One item (history, price-effects)."),
                                  QStringLiteral("ITEM_ID"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Alerts at or after TIME (alerts); snapshots "
                                                  "made at or after TIME (rules --backtest)."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption group(
        QStringLiteral("group"),
        QStringLiteral("The sellers of one watch group (overview, digest)."), QStringLiteral("G"));
    const QCommandLineOption top(QStringLiteral("top"),
                                 QStringLiteral("The first N items by revenue (bestsellers)."),
                                 QStringLiteral("N"));
    const QCommandLineOption days(
        QStringLiteral("days"),
        QStringLiteral("Days each side of a price change, default 7 (price-effects)."),
        QStringLiteral("K"));
    const QCommandLineOption backtest(
        QStringLiteral("backtest"),
        QStringLiteral("What each alert rule would have raised over the stored snapshots "
                       "(rules)."));
    const QCommandLineOption weeks(QStringLiteral("weeks"),
                                   QStringLiteral("Weeks of the weekly report, default 8."),
                                   QStringLiteral("N"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("The file the weekly report is saved as."),
                                    QStringLiteral("FILE"));
    parser.addOptions(
        {help, db, format, seller, item, since, group, top, days, backtest, weeks, output});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("snapshots, items, diff, history, alerts, "
                                                "overview, bestsellers, price-effects, rules, "
                                                "digest or weekly"));
    if (!parser.parse(app.arguments())) return UsageError(parser.errorText().toStdString());
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        std::fputs(kExamples, stdout);
        return kExitOk;
    }
    // An option given twice is most likely a mistake; say so rather than pick one.
    for (const QCommandLineOption* o :
         {&db, &format, &seller, &item, &since, &group, &top, &days, &weeks, &output})
        if (parser.values(*o).size() > 1)
            return UsageError("--" + o->names().constLast().toStdString() + " given twice");

    Request r;
    const auto text = [&](const QCommandLineOption& o) { return parser.value(o).toStdString(); };
    r.dbPath = text(db);
    if (parser.isSet(db) && r.dbPath.empty())
        return UsageError("--db needs a file name or a server address");
    if (parser.isSet(format)) r.format = text(format);
    if (parser.isSet(seller)) r.seller = text(seller);
    if (parser.isSet(item)) r.item = text(item);
    if (parser.isSet(since)) r.since = text(since);
    if (parser.isSet(group)) r.group = text(group);
    if (parser.isSet(top)) r.topText = text(top);
    if (parser.isSet(days)) r.daysText = text(days);
    r.backtest = parser.isSet(backtest);
    if (parser.isSet(weeks)) r.weeksText = text(weeks);
    if (parser.isSet(output)) r.output = text(output);
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) r.command = positional.first().toStdString();
    // A digest is read by people first: markdown, as the chat shows it.
    if (r.command == "digest" && !parser.isSet(format)) r.format = "markdown";
    for (qsizetype i = 1; i < positional.size(); ++i) r.args.push_back(positional[i].toStdString());
    if (auto error = CheckRequest(r)) return UsageError(*error);
    if (r.topText) r.top = CountOption(*r.topText, 1000000000);
    if (r.daysText) r.days = static_cast<int>(*CountOption(*r.daysText, 366));
    if (r.weeksText) r.weeks = static_cast<int>(*CountOption(*r.weeksText, vekt::kMaxReportWeeks));
    return r;
}

// A file in a folder that this user may not write (a colleague's copy, a
// backup) is read in one of SQLite's read-only ways: say which, so that a
// reader knows what the figures rest on.
void SayHowRead(const vekt::Database& db) {
    const std::string& file = db.Path();
    switch (db.HowRead()) {
        case vekt::Database::ReadWay::Ordinary:
            return;
        case vekt::Database::ReadWay::ReadOnlyShm:
            std::fprintf(stderr,
                         "vekt-report: note: the folder of %s cannot be written; SQLite reads "
                         "its -wal file through the read-only %s-shm and writes nothing\n",
                         file.c_str(), file.c_str());
            return;
        case vekt::Database::ReadWay::Immutable:
            std::fprintf(stderr,
                         "vekt-report: note: the folder of %s cannot be written, so SQLite cannot "
                         "make its -shm file; no -wal file holds rows, so the file is read as one "
                         "that does not change (immutable=1)\n",
                         file.c_str());
            return;
    }
}

// Opens the database read-only, or prints why not and returns nothing.
std::unique_ptr<vekt::Database> OpenReadOnly(const std::string& requested) {
    // --db, else the shared server of VEKT_DATABASE_URL, else the file looked
    // up as vekt-harvest does (the program's folder, then the per-user
    // folder), but never created: a report of a file that is not there fails.
    std::string path = requested.empty() ? vekt::DatabaseAddressSetting() : requested;
    if (path.empty())
        path = vekt::ChooseDatabaseFile(
                   (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toStdString(),
                   vekt::UserDataFolder())
                   .path;
    try {
        auto db = std::make_unique<vekt::Database>(path, vekt::Database::ReadOnly{});
        SayHowRead(*db);
        return db;
    } catch (const std::exception& e) {
        Fail(vekt::DatabaseOpenFailureMessage(path, e.what()));
        return nullptr;
    }
}

// Builds the report of the request; an unknown SID gives its message and exit 2.
std::variant<vekt::ReportTable, int> BuildReport(vekt::Database& db, vekt::ReportStore& store,
                                                 const Request& r) {
    if (r.command == "rules")
        return vekt::BacktestTable(vekt::BacktestRules(db, r.since.value_or("")));
    if (r.command == "snapshots") return vekt::SnapshotsTable(store.Snapshots(r.seller));
    if (r.command == "items") {
        if (!store.Snapshot(r.args[0])) {
            Fail("no snapshot with the SID " + r.args[0]);
            return kExitUsage;
        }
        return vekt::ItemsTable(store.Items(r.args[0]), vekt::SnapshotDefaults(store, r.args[0]));
    }
    if (r.command == "diff") {
        vekt::DiffResult result = vekt::DiffSnapshots(store, r.args[0], r.args[1]);
        if (result.unknown) {
            Fail("no snapshot with the SID " + result.unknown->sid);
            return kExitUsage;
        }
        return vekt::DiffTable(*result.diff);
    }
    if (r.command == "history") {
        if (r.item) return vekt::ItemHistoryTable(vekt::ItemHistory(store, *r.seller, *r.item));
        return vekt::ShopHistoryTable(vekt::SellerHistory(store, *r.seller));
    }
    if (r.command == "overview") return vekt::OverviewTable(vekt::MorningOverview(store, r.group));
    if (r.command == "bestsellers") {
        auto list = vekt::BestSellers(store, r.args[0], r.top);
        if (!list) {
            Fail("no snapshot with the SID " + r.args[0]);
            return kExitUsage;
        }
        return vekt::BestSellersTable(*list);
    }
    if (r.command == "price-effects")
        return vekt::PriceEffectsTable(*r.seller, r.days,
                                       vekt::PriceEffects(store, *r.seller, r.item, r.days));
    std::string since = r.since.value_or("");
    return vekt::AlertsTable(store.Alerts(since));
}

std::string Write(const vekt::ReportTable& table, const std::string& format) {
    if (format == "csv") return vekt::WriteReportCsv(table);
    if (format == "json") return vekt::WriteReportJson(table);
    return vekt::WriteReportText(table);
}

// digest: one digest per snapshot of the alerts since TIME, as a channel shows it.
int RunDigest(vekt::Database& db, const Request& r) {
    std::string out;
    try {
        const std::vector<vekt::ShopDigest> digests =
            vekt::DigestsSince(db, *r.since, r.group.value_or(""));
        if (r.format == "markdown" || r.format == "text")
            out = vekt::FormatDigests(digests, r.format == "markdown");
        else
            out = Write(vekt::DigestTable(digests), r.format);
    } catch (const std::exception& e) {
        Fail("cannot read the database " + db.DisplayName() + ": " +
             vekt::MaskSecrets(e.what(), db.Path()));
        return kExitUnreadable;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        Fail("cannot write the report");
        return kExitUnreadable;
    }
    return kExitOk;
}

// The weekly report: saved at --output, a line on standard output saying so.
int RunWeekly(const Request& r) {
    // What stands in the way of the file is told before the database is read.
    const QString target = QString::fromStdString(*r.output);
    if (const std::string blocker = vekt::SaveBlocker(target); !blocker.empty()) {
        Fail(blocker);
        return kExitUnreadable;
    }
    auto db = OpenReadOnly(r.dbPath);
    if (!db) return kExitUnreadable;
    const vekt::WeeklySelection selection = r.seller ? vekt::WeeklySelection::Seller(*r.seller)
                                                     : vekt::WeeklySelection::Group(*r.group);
    vekt::WeeklyReport report;
    try {
        vekt::ReportStore store(*db);
        report = vekt::BuildWeeklyReport(store, selection, r.weeks);
    } catch (const std::exception& e) {
        Fail("cannot read the database " + db->DisplayName() + ": " +
             vekt::MaskSecrets(e.what(), db->Path()));
        return kExitUnreadable;
    }
    if (report.sellers.empty()) {
        Fail(r.seller ? "no snapshot of the seller " + *r.seller
                      : "no seller in the watch group " + *r.group);
        return kExitUsage;
    }
    try {
        if (*vekt::WeeklyFormatFromName(r.format) == vekt::WeeklyFormat::Xlsx)
            vekt::WriteWeeklyXlsx(report, *r.output);
        else
            vekt::WriteWeeklyHtml(report, *r.output);
    } catch (const vekt::SaveError& e) {
        Fail(e.what());
        return kExitUnreadable;
    }
    std::printf("%s: %zu seller(s), %zu weeks\n", r.output->c_str(), report.sellers.size(),
                report.weeks.size());
    return kExitOk;
}

int Run(const Request& r) {
    if (r.command == "weekly") return RunWeekly(r);
    auto db = OpenReadOnly(r.dbPath);
    if (!db) return kExitUnreadable;
    if (r.command == "digest") return RunDigest(*db, r);
    std::variant<vekt::ReportTable, int> report;
    try {
        vekt::ReportStore store(*db);
        report = BuildReport(*db, store, r);
    } catch (const std::exception& e) {
        Fail("cannot read the database " + db->DisplayName() + ": " +
             vekt::MaskSecrets(e.what(), db->Path()));
        return kExitUnreadable;
    }
    if (auto* code = std::get_if<int>(&report)) return *code;
    const std::string out = Write(std::get<vekt::ReportTable>(report), r.format);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        Fail("cannot write the report");
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vekt-report"));
    auto request = ParseRequest(app);
    // A server's password is read now: from here on `ps` shows it as '*'.
    vekt::cli::HidePasswordsInArguments(argc, argv);
    if (auto* code = std::get_if<int>(&request)) return *code;
    return Run(std::get<Request>(request));
}
