#include "cli/HarvestOptions.h"

namespace vekt::cli {

namespace {

constexpr int kMaxThreads = 30;
constexpr int kMaxRecords = 1000000000;

QString Description() {
    return QStringLiteral(
        "Harvests one shop into the database and prints the run log on standard output.\n"
        "The first Ctrl-C stops the run (what was read stays stored); a second one ends\n"
        "the program at once.\n"
        "\n"
        "Exit status: 0 the run completed, 1 the database cannot be opened,\n"
        "2 bad options, 3 the shop could not be read or the run ended blocked,\n"
        "130 a second Ctrl-C.");
}

}  // namespace

HarvestCommandLine::HarvestCommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Shows this help and exits.")),
      version_(QStringLiteral("version"), QStringLiteral("Shows the version and exits.")),
      db_(QStringLiteral("db"),
          QStringLiteral("The database file. Without it the database is looked up beside the "
                         "program, then in the per-user data folder, as vekt does."),
          QStringLiteral("FILE")),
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
                             "left alone."),
              QStringLiteral("FILE")) {
    parser_.setApplicationDescription(Description());
    parser_.addOptions({help_, version_, db_, threads_, maxBuyers_, maxReviews_, initDb_});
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
    return parser_.isSet(initDb_) ? ReadInitDatabase() : ReadHarvest();
}

bool HarvestCommandLine::ReadInitDatabase() {
    // Creating a database is a start of its own: nothing else may ride along.
    const bool others =
        !parser_.positionalArguments().isEmpty() || parser_.optionNames().size() != 1;
    if (others) return Fail(QStringLiteral("--init-db takes a file name and nothing else"));
    options_.action = HarvestOptions::Action::InitDatabase;
    options_.database = parser_.value(initDb_);
    if (options_.database.isEmpty()) return Fail(QStringLiteral("--init-db needs a file name"));
    return true;
}

bool HarvestCommandLine::ReadHarvest() {
    options_.action = HarvestOptions::Action::Harvest;
    if (parser_.isSet(db_)) {
        options_.database = parser_.value(db_);
        if (options_.database.isEmpty()) return Fail(QStringLiteral("--db needs a file name"));
    }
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
        "usage: vekt-harvest [--db FILE] [--threads N] [--max-buyers N] [--max-reviews N] "
        "ADDRESS\n"
        "       vekt-harvest --init-db FILE\n"
        "       vekt-harvest --help | --version\n");
}

}  // namespace vekt::cli
