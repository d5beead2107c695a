#include "cli/HarvestOptions.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "harvest/ShopAddressInput.h"
#include "watch/AlertRules.h"
#include "watch/WatchListFile.h"
#include "watch/WatchSchedule.h"

namespace vekt::cli {

namespace {

constexpr int kMaxThreads = 30;
constexpr int kMaxRecords = 1000000000;
constexpr int kMaxKeepDays = 36500;

QString Description() {
    return QStringLiteral(
        "Harvests one shop into the database and prints the run log on standard output.\n"
        "The first Ctrl-C stops the run (what was read stays stored); a second one ends\n"
        "the program at once.\n"
        "\n"
        "The watch list: shops harvested on a schedule (--watch-add), the alert rules\n"
        "checked after each watched run (--alert-add: price_drop, price_rise, new_item,\n"
        "removed_item, sold_out, sales_jump, price_below, stock_below, new_bestseller,\n"
        "run_problem), and the runs themselves: --watch-due runs\n"
        "the entries that are due (--all: every enabled one) and exits; --watch stays up\n"
        "and runs each entry when it falls due, until SIGTERM or Ctrl-C, which stop the\n"
        "run under way as the Stop button does. Alerts are posted to VEKT_ALERT_WEBHOOK\n"
        "when it is set.\n"
        "\n"
        "--watch-export FILE writes the watch list to a .csv or .xlsx file, and\n"
        "--watch-import FILE reads one back (into this database or another): a header\n"
        "row naming the columns shop_url, group, schedule (\"every 24 hours\", \"daily\n"
        "08:30\", or as typed: \"6h\", \"08:30\"), threads, max_buyers, max_reviews and\n"
        "enabled, then a shop a row. A shop already on the list takes the file's\n"
        "settings, so the same file imported twice adds nothing; one bad row refuses\n"
        "the whole file, with its line (csv) or row (xlsx) number.\n"
        "\n"
        "The database: --db names a file or the address of a shared PostgreSQL server\n"
        "(postgresql://user@host:port/name). Without --db, VEKT_DATABASE_URL names it\n"
        "when set, else the file is looked up as vekt does. --import FILE copies a\n"
        "database file into the server in one transaction; a snapshot the server already\n"
        "holds is refused.\n"
        "\n"
        "A server that goes away is reconnected for VEKT_RECONNECT_SECONDS (60 unless\n"
        "set) in all, however many statements wait for it; then the run ends incomplete.\n"
        "\n"
        "Keep the server's password out of the address: a password file (~/.pgpass, or\n"
        "the file PGPASSFILE names) or the variable PGPASSWORD is better. A password in\n"
        "the address is overwritten with '*' in the process list as soon as it is read,\n"
        "but other users of the machine may see it for that first moment.\n"
        "\n"
        "Copy a database file with --backup FILE, not with cp: while a program uses the\n"
        "file, its newest rows may still be in the -wal file beside it.\n"
        "\n"
        "A year of daily snapshots keeps growing with deal records and reviews that the\n"
        "next day's snapshot holds again. --compact deletes the deal records and reviews\n"
        "of the snapshots harvested more than --keep-details DAYS ago (default 90; 0:\n"
        "every finished snapshot) once their sales per day are in ItemSales; the items,\n"
        "their figures and the run records stay, and the comparison of such a snapshot\n"
        "takes its sales from ItemSales. A running harvest's snapshot is never thinned.\n"
        "The file then gives the space back; a file made before this needs one full\n"
        "VACUUM for that, which --compact does when the disk has room for it.\n"
        "\n"
        "Exit status: 0 every run completed (or the import, backup or compaction is\n"
        "done), 1 the database cannot be opened (for --compact: for writing, or it has\n"
        "no run records), its server was lost during the run, the import was refused,\n"
        "the backup failed or a watch-list file could not be read or written, 2 bad options (or "
        "--backup of a server database), 3 a shop\n"
        "could not be read in full (a run ended blocked or incomplete), 130 a second\n"
        "Ctrl-C.");
}

}  // namespace

HarvestCommandLine::HarvestCommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Shows this help and exits.")),
      version_(QStringLiteral("version"), QStringLiteral("Shows the version and exits.")),
      db_(QStringLiteral("db"),
          QStringLiteral("The database file, or a server address (postgresql://...). Without "
                         "it: VEKT_DATABASE_URL when set, else the file beside the program, "
                         "then in the per-user data folder, as vekt does."),
          QStringLiteral("FILE|ADDRESS")),
      threads_(QStringLiteral("threads"),
               QStringLiteral("Downloaders at once, 1 to %1 (default %2).")
                   .arg(kMaxThreads)
                   .arg(HarvestOptions().threads),
               QStringLiteral("N")),
      maxBuyers_(QStringLiteral("max-buyers"),
                 QStringLiteral("Deal records per item, 0 for all (default %1).")
                     .arg(HarvestOptions().maxBuyers),
                 QStringLiteral("N")),
      maxReviews_(QStringLiteral("max-reviews"),
                  QStringLiteral("Reviews per item, 0 for all (default %1).")
                      .arg(HarvestOptions().maxReviews),
                  QStringLiteral("N")),
      initDb_(QStringLiteral("init-db"),
              QStringLiteral("Creates the empty database FILE and exits; an existing file is "
                             "left alone. On a server ADDRESS, creates the tables it lacks."),
              QStringLiteral("FILE|ADDRESS")),
      watchAdd_(QStringLiteral("watch-add"),
                QStringLiteral("Adds the shop ADDRESS to the watch list (with --threads, "
                               "--max-buyers and --max-reviews for its runs) and prints its ID."),
                QStringLiteral("ADDRESS")),
      every_(QStringLiteral("every"),
             QStringLiteral("With --watch-add: a run every HOURS hours (default 24)."),
             QStringLiteral("HOURS")),
      daily_(QStringLiteral("daily"),
             QStringLiteral("With --watch-add: a run every day at HH:MM, local time."),
             QStringLiteral("HH:MM")),
      watchList_(QStringLiteral("watch-list"), QStringLiteral("Lists the watch list.")),
      format_(QStringLiteral("format"),
              QStringLiteral("table, csv or json, for --watch-list and --alert-list."),
              QStringLiteral("FORMAT")),
      watchRemove_(QStringLiteral("watch-remove"),
                   QStringLiteral("Removes the watched shop ID and its own alert rules."),
                   QStringLiteral("ID")),
      alertAdd_(QStringLiteral("alert-add"),
                QStringLiteral("Adds an alert rule of KIND, for every watched shop or, with "
                               "--watch ID, for one; prints its ID."),
                QStringLiteral("KIND")),
      threshold_(QStringLiteral("threshold"),
                 QStringLiteral("With --alert-add: price_drop, price_rise, sales_jump: the "
                                "change in percent (default 0: any); price_below: the price in "
                                "yuan; stock_below: the stock in units; new_bestseller: the "
                                "top N by revenue."),
                 QStringLiteral("N")),
      group_(QStringLiteral("group"),
             QStringLiteral("With --watch-add: the shop's group (a client or category). With "
                            "--alert-add: the rule holds only for shops of group G. With "
                            "--digest-add: the digest covers the group G's shops only."),
             QStringLiteral("G")),
      item_(QStringLiteral("item"),
            QStringLiteral("With --alert-add: the rule holds only for the item ID."),
            QStringLiteral("ID")),
      channel_(QStringLiteral("channel"),
               QStringLiteral("With --alert-add: the rule's alerts go to the channel NAME of "
                              "channels.conf only. With --digest-add: the channel it goes to."),
               QStringLiteral("NAME")),
      minChange_(QStringLiteral("min-change"),
                 QStringLiteral("With --alert-add price_drop, price_rise or price_below: the "
                                "price must also change by at least YUAN."),
                 QStringLiteral("YUAN")),
      minBase_(QStringLiteral("min-base"),
               QStringLiteral("With --alert-add sales_jump: the older 30-day sales must be at "
                              "least N (default: above 0; 0 counts a rise from 0)."),
               QStringLiteral("N")),
      cooldown_(QStringLiteral("cooldown"),
                QStringLiteral("With --alert-add: the rule alerts on one item at most once in "
                               "HOURS hours (default 0: every run)."),
                QStringLiteral("HOURS")),
      alertList_(QStringLiteral("alert-list"), QStringLiteral("Lists the alert rules.")),
      alertRemove_(QStringLiteral("alert-remove"), QStringLiteral("Removes the alert rule ID."),
                   QStringLiteral("ID")),
      watchDue_(QStringLiteral("watch-due"),
                QStringLiteral("Runs the watched shops that are due, one after another, and "
                               "exits.")),
      all_(QStringLiteral("all"), QStringLiteral("With --watch-due: every enabled shop.")),
      watch_(QStringLiteral("watch"),
             QStringLiteral("Stays up and runs each watched shop when it falls due. With "
                            "--alert-add: --watch ID names the shop of the rule.")),
      import_(QStringLiteral("import"),
              QStringLiteral("Copies the database FILE into the server database and exits; "
                             "the file is only read."),
              QStringLiteral("FILE")),
      backup_(QStringLiteral("backup"),
              QStringLiteral("Writes a consistent copy of the database file to the new FILE "
                             "while the database is in use (a plain copy can miss the newest "
                             "rows) and exits; an existing FILE is never overwritten. A server "
                             "database is backed up with pg_dump."),
              QStringLiteral("FILE")),
      compact_(QStringLiteral("compact"),
               QStringLiteral("Deletes the deal records and reviews of old snapshots (their "
                              "sales per day stay in ItemSales), gives the space back and "
                              "exits.")),
      keepDetails_(QStringLiteral("keep-details"),
                   QStringLiteral("With --compact: keep the deal records and reviews of the "
                                  "snapshots of the last DAYS days, 0 to %1 (default %2; 0 keeps "
                                  "none).")
                       .arg(kMaxKeepDays)
                       .arg(HarvestOptions().keepDetails),
                   QStringLiteral("DAYS")),
      channelTest_(QStringLiteral("channel-test"),
                   QStringLiteral("Sends one test message to the channel NAME of channels.conf "
                                  "and prints the service's own answer."),
                   QStringLiteral("NAME")),
      digestAdd_(QStringLiteral("digest-add"),
                 QStringLiteral("\"--digest-add daily HH:MM --channel NAME [--group G]\": "
                                "sends a digest of the last 24 hours' alerts every day at "
                                "HH:MM to the channel NAME (of the group G's shops only)."),
                 QStringLiteral("daily")),
      watchImport_(QStringLiteral("watch-import"),
                   QStringLiteral("Adds the shops of FILE (.csv or .xlsx; the columns shop_url, "
                                  "group, schedule, threads, max_buyers, max_reviews, enabled) "
                                  "to the watch list, all in one transaction; a shop already on "
                                  "the list takes the file's settings. A bad row refuses the "
                                  "whole file."),
                   QStringLiteral("FILE")),
      watchExport_(QStringLiteral("watch-export"),
                   QStringLiteral("Writes the watch list to FILE (.csv or .xlsx), in the columns "
                                  "that --watch-import reads."),
                   QStringLiteral("FILE")) {
    parser_.setApplicationDescription(Description());
    parser_.addOptions(
        {help_,      version_,   db_,          threads_,   maxBuyers_,   maxReviews_,  initDb_,
         watchAdd_,  every_,     daily_,       watchList_, format_,      watchRemove_, alertAdd_,
         threshold_, alertList_, alertRemove_, watchDue_,  all_,         watch_,       import_,
         backup_,    compact_,   keepDetails_, group_,     item_,        channel_,     minChange_,
         minBase_,   cooldown_,  channelTest_, digestAdd_, watchImport_, watchExport_});
    parser_.addPositionalArgument(
        QStringLiteral("ADDRESS"),
        QStringLiteral("The address of the shop, or of one of its items."));
}

bool HarvestCommandLine::Parse(const QStringList& arguments) {
    options_ = HarvestOptions();
    error_.clear();
    if (!parser_.parse(arguments)) return Fail(parser_.errorText());
    if (parser_.isSet(help_)) {
        options_.action = HarvestOptions::Action::ShowHelp;
        return true;
    }
    if (parser_.isSet(version_)) {
        options_.action = HarvestOptions::Action::ShowVersion;
        return true;
    }
    if (parser_.isSet(initDb_)) return ReadInitDatabase();
    if (parser_.isSet(import_)) return ReadImport();
    if (parser_.isSet(backup_)) return ReadBackup();
    if (parser_.isSet(compact_)) return ReadCompact();
    if (parser_.isSet(keepDetails_))
        return Fail(QStringLiteral("--keep-details goes with --compact"));
    for (const QCommandLineOption* action :
         {&watchAdd_, &watchList_, &watchRemove_, &alertAdd_, &alertList_, &alertRemove_,
          &watchDue_, &watch_, &channelTest_, &digestAdd_, &watchImport_, &watchExport_})
        if (parser_.isSet(*action)) return ReadWatchAction();
    return ReadHarvest();
}

bool HarvestCommandLine::ReadInitDatabase() {
    // Creating a database is a start of its own: nothing else may ride along.
    const bool others =
        !parser_.positionalArguments().isEmpty() || parser_.optionNames().size() != 1;
    if (others)
        return Fail(
            QStringLiteral("--init-db takes a file name or a server address and nothing "
                           "else"));
    options_.action = HarvestOptions::Action::InitDatabase;
    options_.database = parser_.value(initDb_);
    if (options_.database.isEmpty())
        return Fail(QStringLiteral("--init-db needs a file name or a server address"));
    return true;
}

bool HarvestCommandLine::ReadImport() {
    if (const QString extra = Unexpected({&import_, &db_}); !extra.isEmpty())
        return Fail(extra + QStringLiteral(" does not go with --import"));
    for (const QCommandLineOption* option : {&import_, &db_})
        if (parser_.values(*option).size() > 1)
            return Fail(QStringLiteral("--%1 given twice").arg(option->names().constFirst()));
    if (!parser_.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected \"%1\"").arg(parser_.positionalArguments().first()));
    options_.action = HarvestOptions::Action::Import;
    options_.importFile = parser_.value(import_);
    if (options_.importFile.isEmpty()) return Fail(QStringLiteral("--import needs a file name"));
    return ReadDatabase();
}

bool HarvestCommandLine::ReadBackup() {
    if (const QString extra = Unexpected({&backup_, &db_}); !extra.isEmpty())
        return Fail(extra + QStringLiteral(" does not go with --backup"));
    for (const QCommandLineOption* option : {&backup_, &db_})
        if (parser_.values(*option).size() > 1)
            return Fail(QStringLiteral("--%1 given twice").arg(option->names().constFirst()));
    if (!parser_.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected \"%1\"").arg(parser_.positionalArguments().first()));
    options_.action = HarvestOptions::Action::Backup;
    options_.backupFile = parser_.value(backup_);
    if (options_.backupFile.isEmpty()) return Fail(QStringLiteral("--backup needs a file name"));
    return ReadDatabase();
}

bool HarvestCommandLine::ReadCompact() {
    if (const QString extra = Unexpected({&compact_, &keepDetails_, &db_}); !extra.isEmpty())
        return Fail(extra + QStringLiteral(" does not go with --compact"));
    for (const QCommandLineOption* option : {&keepDetails_, &db_})
        if (parser_.values(*option).size() > 1)
            return Fail(QStringLiteral("--%1 given twice").arg(option->names().constFirst()));
    if (!parser_.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected \"%1\"").arg(parser_.positionalArguments().first()));
    options_.action = HarvestOptions::Action::Compact;
    if (parser_.isSet(keepDetails_)) {
        const QString text = parser_.value(keepDetails_).trimmed();
        bool ok = false;
        const int days = text.toInt(&ok, 10);
        if (!ok || days < 0 || days > kMaxKeepDays)
            return Fail(QStringLiteral("--keep-details needs a whole number of days from 0 to %1, "
                                       "not \"%2\"")
                            .arg(kMaxKeepDays)
                            .arg(parser_.value(keepDetails_)));
        options_.keepDetails = days;
    }
    return ReadDatabase();
}

bool HarvestCommandLine::ReadDatabase() {
    if (parser_.isSet(db_)) {
        options_.database = parser_.value(db_);
        if (options_.database.isEmpty())
            return Fail(QStringLiteral("--db needs a file name or a server address"));
    }
    return true;
}

bool HarvestCommandLine::ReadHarvest() {
    options_.action = HarvestOptions::Action::Harvest;
    if (const QString extra = Unexpected({&db_, &threads_, &maxBuyers_, &maxReviews_});
        !extra.isEmpty())
        return Fail(extra + QStringLiteral(" goes with a watch-list option only"));
    if (!ReadDatabase()) return false;
    if (!ReadNumber(threads_, 1, kMaxThreads, options_.threads) ||
        !ReadNumber(maxBuyers_, 0, kMaxRecords, options_.maxBuyers) ||
        !ReadNumber(maxReviews_, 0, kMaxRecords, options_.maxReviews))
        return false;
    const QStringList positional = parser_.positionalArguments();
    if (positional.size() > 1) return Fail(QStringLiteral("give one address only"));
    options_.address = positional.isEmpty() ? QString() : positional.first().trimmed();
    if (options_.address.isEmpty())
        return Fail(QStringLiteral("请先输入要分析的店铺旺旺名或地址!"));
    return true;
}

QString HarvestCommandLine::Unexpected(const QList<const QCommandLineOption*>& allowed) const {
    for (const QString& name : parser_.optionNames()) {
        bool known = false;
        for (const QCommandLineOption* option : allowed)
            if (option->names().contains(name)) known = true;
        if (!known) return QStringLiteral("--") + name;
    }
    return {};
}

bool HarvestCommandLine::ReadWatchAction() {
    using Action = HarvestOptions::Action;
    struct Choice {
        const QCommandLineOption* option;
        Action action;
        QList<const QCommandLineOption*> with;  // what may ride along, --db aside
    };
    const Choice choices[] = {
        {&watchAdd_,
         Action::WatchAdd,
         {&every_, &daily_, &threads_, &maxBuyers_, &maxReviews_, &group_}},
        {&watchList_, Action::WatchList, {&format_}},
        {&watchRemove_, Action::WatchRemove, {}},
        // --watch ID names the rule's shop; the flag is --watch's own.
        {&alertAdd_,
         Action::AlertAdd,
         {&threshold_, &watch_, &item_, &group_, &channel_, &minChange_, &minBase_, &cooldown_}},
        {&alertList_, Action::AlertList, {&format_}},
        {&alertRemove_, Action::AlertRemove, {}},
        {&watchDue_, Action::WatchDue, {&all_}},
        {&watch_, Action::Watch, {}},
        {&channelTest_, Action::ChannelTest, {}},
        {&digestAdd_, Action::DigestAdd, {&channel_, &group_}},
        {&watchImport_, Action::WatchImport, {}},
        {&watchExport_, Action::WatchExport, {}},
    };
    const Choice* chosen = nullptr;
    for (const Choice& choice : choices) {
        if (!parser_.isSet(*choice.option)) continue;
        if (chosen && !(chosen->action == Action::AlertAdd && choice.option == &watch_))
            return Fail(QStringLiteral("--%1 and --%2 do not go together")
                            .arg(chosen->option->names().constFirst(),
                                 choice.option->names().constFirst()));
        if (!chosen) chosen = &choice;
    }
    QList<const QCommandLineOption*> allowed = chosen->with;
    allowed << chosen->option << &db_;
    if (const QString extra = Unexpected(allowed); !extra.isEmpty())
        return Fail(extra + QStringLiteral(" does not go with --") +
                    chosen->option->names().constFirst());
    for (const QCommandLineOption* option : allowed)
        if (parser_.values(*option).size() > 1)
            return Fail(QStringLiteral("--%1 given twice").arg(option->names().constFirst()));
    options_.action = chosen->action;
    if (!ReadDatabase()) return false;
    // Only --alert-add ... --watch ID and --digest-add daily HH:MM take a
    // word that is not an option.
    const qsizetype positional = parser_.positionalArguments().size();
    if (positional > 0 && chosen->action != Action::AlertAdd && chosen->action != Action::DigestAdd)
        return Fail(QStringLiteral("unexpected \"%1\"").arg(parser_.positionalArguments().first()));

    switch (chosen->action) {
        case Action::WatchAdd:
            return ReadWatchAdd();
        case Action::AlertAdd:
            return ReadAlertAdd();
        case Action::WatchList:
        case Action::AlertList:
            return ReadFormat();
        case Action::WatchRemove:
            return ReadId(watchRemove_, options_.id);
        case Action::AlertRemove:
            return ReadId(alertRemove_, options_.id);
        case Action::WatchDue:
            options_.all = parser_.isSet(all_);
            return true;
        case Action::ChannelTest:
            options_.channel = parser_.value(channelTest_).trimmed();
            if (options_.channel.isEmpty())
                return Fail(QStringLiteral("--channel-test needs a channel name"));
            return true;
        case Action::DigestAdd:
            return ReadDigestAdd();
        case Action::WatchImport:
            return ReadWatchFile(watchImport_);
        case Action::WatchExport:
            return ReadWatchFile(watchExport_);
        default:
            return true;
    }
}

bool HarvestCommandLine::ReadWatchAdd() {
    const ShopAddressInput address = CheckShopAddress(parser_.value(watchAdd_).toStdString());
    if (address.address.empty())
        return Fail(QStringLiteral("--watch-add: %1").arg(QString::fromStdString(address.problem)));
    options_.address = parser_.value(watchAdd_).trimmed();
    if (parser_.isSet(every_) && parser_.isSet(daily_))
        return Fail(QStringLiteral("give --every or --daily, not both"));
    if (parser_.isSet(every_) || parser_.isSet(daily_)) {
        const ScheduleParse parsed = parser_.isSet(every_)
                                         ? EveryHoursSchedule(parser_.value(every_).toStdString())
                                         : DailySchedule(parser_.value(daily_).toStdString());
        if (!parsed.schedule)
            return Fail(
                QStringLiteral("--%1: %2")
                    .arg(parser_.isSet(every_) ? QStringLiteral("every") : QStringLiteral("daily"),
                         QString::fromStdString(parsed.error)));
        options_.schedule = QString::fromStdString(parsed.schedule->Text());
    }
    options_.group = parser_.value(group_).trimmed();
    return ReadNumber(threads_, 1, kMaxThreads, options_.threads) &&
           ReadNumber(maxBuyers_, 0, kMaxRecords, options_.maxBuyers) &&
           ReadNumber(maxReviews_, 0, kMaxRecords, options_.maxReviews);
}

bool HarvestCommandLine::ReadWatchFile(const QCommandLineOption& option) {
    options_.watchFile = parser_.value(option);
    const QString name = option.names().constFirst();
    if (options_.watchFile.trimmed().isEmpty())
        return Fail(QStringLiteral("--%1 needs a file name").arg(name));
    if (!WatchListFormatOf(options_.watchFile.toStdString()))
        return Fail(QStringLiteral("--%1: \"%2\" is not a .csv or .xlsx file")
                        .arg(name, options_.watchFile));
    return true;
}

bool HarvestCommandLine::ReadDigestAdd() {
    if (parser_.value(digestAdd_).trimmed() != QLatin1String("daily"))
        return Fail(QStringLiteral("--digest-add takes \"daily HH:MM\""));
    const QStringList positional = parser_.positionalArguments();
    const QRegularExpression clock(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    if (positional.size() != 1 || !clock.match(positional.first()).hasMatch())
        return Fail(QStringLiteral("--digest-add daily needs a time HH:MM, e.g. 08:30"));
    options_.digestTime = positional.first();
    options_.channel = parser_.value(channel_).trimmed();
    if (options_.channel.isEmpty())
        return Fail(QStringLiteral("--digest-add needs --channel NAME"));
    options_.group = parser_.value(group_).trimmed();
    return true;
}

bool HarvestCommandLine::ReadAlertAdd() {
    options_.alertKind = parser_.value(alertAdd_).trimmed();
    const auto kind = ParseAlertKind(options_.alertKind.toStdString());
    if (!kind)
        return Fail(QStringLiteral("--alert-add: unknown kind \"%1\" (%2)")
                        .arg(options_.alertKind, QString::fromStdString(AlertKindList())));
    if (parser_.isSet(threshold_)) {
        if (!KindTakesThreshold(*kind))
            return Fail(QStringLiteral("--threshold does not go with %1").arg(options_.alertKind));
        const bool percent = ThresholdUnitOf(*kind) == ThresholdUnit::Percent;
        if (!ReadDecimal(threshold_, 0, 1000000,
                         percent ? "a percentage of 0 or more" : "a number of 0 or more",
                         options_.threshold))
            return false;
    }
    if (!ReadRuleFilters()) return false;
    AlertRuleRow rule;
    rule.kind = options_.alertKind.toStdString();
    rule.threshold = options_.threshold;
    rule.itemId = options_.item.toStdString();
    rule.minChange = options_.minChange;
    rule.minBase = options_.minBase;
    rule.cooldownHours = options_.cooldownHours;
    if (const std::string why = CheckRule(rule); !why.empty())
        return Fail(QStringLiteral("--alert-add: %1").arg(QString::fromStdString(why)));
    const QStringList positional = parser_.positionalArguments();
    if (parser_.isSet(watch_)) {
        if (positional.size() != 1)
            return Fail(QStringLiteral("--watch needs the ID of a watched shop"));
        bool ok = false;
        options_.alertWatchId = positional.first().toLongLong(&ok);
        if (!ok || options_.alertWatchId < 1)
            return Fail(QStringLiteral("--watch needs the ID of a watched shop, not \"%1\"")
                            .arg(positional.first()));
    } else if (!positional.isEmpty()) {
        return Fail(QStringLiteral("unexpected \"%1\"").arg(positional.first()));
    }
    return true;
}

bool HarvestCommandLine::ReadRuleFilters() {
    options_.item = parser_.value(item_).trimmed();
    options_.group = parser_.value(group_).trimmed();
    options_.channel = parser_.value(channel_).trimmed();
    for (const QCommandLineOption* text : {&item_, &group_, &channel_})
        if (parser_.isSet(*text) && parser_.value(*text).trimmed().isEmpty())
            return Fail(QStringLiteral("--%1 needs a value").arg(text->names().constFirst()));
    const bool digits = std::all_of(options_.item.cbegin(), options_.item.cend(),
                                    [](QChar c) { return c.isDigit(); });
    if (!digits)
        return Fail(
            QStringLiteral("--item needs an item ID (digits), not \"%1\"").arg(options_.item));
    if (parser_.isSet(minChange_) &&
        !ReadDecimal(minChange_, 0, 1e9, "a number of yuan of 0 or more", options_.minChange))
        return false;
    if (parser_.isSet(minBase_)) {
        double base = 0;
        if (!ReadDecimal(minBase_, 0, 1e9, "a number of 0 or more", base)) return false;
        options_.minBase = base;
    }
    return !parser_.isSet(cooldown_) ||
           ReadDecimal(cooldown_, 0, 24 * 366, "a number of hours from 0 to 8784",
                       options_.cooldownHours);
}

bool HarvestCommandLine::ReadDecimal(const QCommandLineOption& option, double low, double high,
                                     const char* what, double& out) {
    bool ok = false;
    const QString text = parser_.value(option).trimmed();
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return Fail(QStringLiteral("--%1 needs %2, not \"%3\"")
                        .arg(option.names().constFirst(), QString::fromLatin1(what), text));
    out = value;
    return true;
}

bool HarvestCommandLine::ReadId(const QCommandLineOption& option, qint64& out) {
    bool ok = false;
    out = parser_.value(option).trimmed().toLongLong(&ok);
    if (!ok || out < 1)
        return Fail(QStringLiteral("--%1 needs an ID (a whole number above 0)")
                        .arg(option.names().constFirst()));
    return true;
}

bool HarvestCommandLine::ReadFormat() {
    if (!parser_.isSet(format_)) return true;
    options_.format = parser_.value(format_).trimmed();
    if (options_.format != QLatin1String("table") && options_.format != QLatin1String("csv") &&
        options_.format != QLatin1String("json"))
        return Fail(QStringLiteral("--format takes table, csv or json"));
    return true;
}

bool HarvestCommandLine::ReadNumber(const QCommandLineOption& option, int low, int high, int& out) {
    if (!parser_.isSet(option)) return true;
    bool ok = false;
    const int value = parser_.value(option).toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return Fail(QStringLiteral("--%1 needs a whole number from %2 to %3")
                        .arg(option.names().constFirst())
                        .arg(low)
                        .arg(high));
    out = value;
    return true;
}

bool HarvestCommandLine::Fail(const QString& message) {
    error_ = message;
    return false;
}

QString HarvestCommandLine::HelpText() const {
    // The parser's own first line names the program as it was started (a
    // whole path, say) and knows one form only: the usage lines replace it.
    const QString generated = parser_.helpText();
    return UsageText() + QLatin1Char('\n') +
           generated.mid(generated.indexOf(QLatin1Char('\n')) + 1);
}

QString HarvestCommandLine::UsageText() {
    return QStringLiteral(
        "usage: vekt-harvest [--db FILE|ADDRESS] [--threads N] [--max-buyers N] "
        "[--max-reviews N] ADDRESS\n"
        "       vekt-harvest --init-db FILE|ADDRESS\n"
        "       vekt-harvest [--db FILE|ADDRESS] --watch-add ADDRESS "
        "[--every HOURS | --daily HH:MM]\n"
        "                    [--threads N] [--max-buyers N] [--max-reviews N]\n"
        "       vekt-harvest [--db FILE|ADDRESS] --watch-list | --alert-list "
        "[--format table|csv|json]\n"
        "       vekt-harvest [--db FILE|ADDRESS] --watch-remove ID | --alert-remove ID\n"
        "       vekt-harvest [--db FILE|ADDRESS] --watch-import FILE | --watch-export FILE\n"
        "       vekt-harvest [--db FILE|ADDRESS] --alert-add KIND [--threshold N] [--watch ID]\n"
        "                    [--item ID] [--group G] [--channel NAME] [--min-change YUAN]\n"
        "                    [--min-base N] [--cooldown HOURS]\n"
        "       vekt-harvest [--db FILE|ADDRESS] --watch-due [--all] | --watch\n"
        "       vekt-harvest [--db FILE|ADDRESS] --channel-test NAME\n"
        "       vekt-harvest [--db FILE|ADDRESS] --digest-add daily HH:MM --channel NAME [--group "
        "G]\n"
        "       vekt-harvest [--db ADDRESS] --import FILE\n"
        "       vekt-harvest [--db FILE] --backup FILE\n"
        "       vekt-harvest [--db FILE|ADDRESS] --compact [--keep-details DAYS]\n"
        "       vekt-harvest --help | --version\n");
}

}  // namespace vekt::cli
