#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace vekt::cli {

// What one start of vekt-harvest is asked to do.
struct HarvestOptions {
    enum class Action {
        Harvest,
        InitDatabase,
        ShowHelp,
        ShowVersion,
        WatchAdd,     // --watch-add ADDRESS [--every HOURS | --daily HH:MM]
        WatchList,    // --watch-list [--format table|csv|json]
        WatchRemove,  // --watch-remove ID
        AlertAdd,     // --alert-add KIND [--threshold N] [--watch ID] [--item ID] [--group G] ...
        AlertList,    // --alert-list [--format table|csv|json]
        AlertRemove,  // --alert-remove ID
        WatchDue,     // --watch-due [--all]
        Watch,        // --watch
        Import,       // --import FILE
        Backup,       // --backup FILE
        Compact,      // --compact [--keep-details DAYS]
        ChannelTest,  // --channel-test NAME
        DigestAdd,    // --digest-add daily HH:MM --channel NAME [--group G]
        WatchImport,  // --watch-import FILE (.csv or .xlsx)
        WatchExport,  // --watch-export FILE (.csv or .xlsx)
    };
    Action action = Action::Harvest;
    // --db FILE|ADDRESS, or --init-db FILE|ADDRESS; empty: VEKT_DATABASE_URL
    // when set, else the file looked up as vekt does.
    QString database;
    QString importFile;    // --import FILE
    QString backupFile;    // --backup FILE
    QString watchFile;     // --watch-import FILE, --watch-export FILE
    int keepDetails = 90;  // --keep-details DAYS: days whose deal records and reviews stay
    int threads = 6;
    int maxBuyers = 300;
    int maxReviews = 300;
    QString address;  // trimmed
    // The watch list and its alert rules.
    QString schedule = QStringLiteral("every 24 hours");  // --every / --daily, stored form
    QString format = QStringLiteral("table");             // --format
    qint64 id = 0;                                        // --watch-remove, --alert-remove
    QString alertKind;                                    // --alert-add
    double threshold = 0;                                 // --threshold
    qint64 alertWatchId = 0;        // --watch ID with --alert-add; 0: every shop
    QString group;                  // --group G with --watch-add, --alert-add or --digest-add
    QString item;                   // --item ID with --alert-add; empty: every item
    QString channel;                // --channel NAME with --alert-add or --digest-add,
                                    // --channel-test NAME
    QString digestTime;             // --digest-add daily HH:MM
    double minChange = 0;           // --min-change YUAN
    std::optional<double> minBase;  // --min-base N
    double cooldownHours = 0;       // --cooldown HOURS
    bool all = false;               // --watch-due --all
};

// The command line of vekt-harvest:
//
//   vekt-harvest [--db FILE|ADDRESS] [--threads N] [--max-buyers N] [--max-reviews N] ADDRESS
//   vekt-harvest --init-db FILE|ADDRESS
//   vekt-harvest [--db FILE|ADDRESS] --watch-add ADDRESS [--every HOURS | --daily HH:MM]
//                [--threads N] [--max-buyers N] [--max-reviews N]
//   vekt-harvest [--db FILE|ADDRESS] --watch-list | --alert-list [--format table|csv|json]
//   vekt-harvest [--db FILE|ADDRESS] --watch-remove ID | --alert-remove ID
//   vekt-harvest [--db FILE|ADDRESS] --watch-import FILE | --watch-export FILE
//   vekt-harvest [--db FILE|ADDRESS] --alert-add KIND [--threshold PCT] [--watch ID]
//   vekt-harvest [--db FILE|ADDRESS] --watch-due [--all] | --watch
//   vekt-harvest [--db FILE|ADDRESS] --channel-test NAME
//   vekt-harvest [--db FILE|ADDRESS] --digest-add daily HH:MM --channel NAME [--group G]
//   vekt-harvest [--db ADDRESS] --import FILE
//   vekt-harvest [--db FILE] --backup FILE
//   vekt-harvest [--db FILE|ADDRESS] --compact [--keep-details DAYS]
//   vekt-harvest --help | --version
//
// A database ADDRESS is a server's: "postgresql://user@host:port/name".
//
// One parser object reads one command line.
class HarvestCommandLine {
public:
    HarvestCommandLine();

    // Reads `arguments` (the program's name first). False on bad options;
    // Error() then says what is wrong, in one line.
    bool Parse(const QStringList& arguments);
    const HarvestOptions& Options() const { return options_; }
    const QString& Error() const { return error_; }

    // The text of --help, and the two lines shown after a bad option.
    QString HelpText() const;
    static QString UsageText();

private:
    bool ReadNumber(const QCommandLineOption& option, int low, int high, int& out);
    bool ReadInitDatabase();
    bool ReadImport();
    bool ReadBackup();
    bool ReadCompact();
    bool ReadHarvest();
    bool ReadDatabase();
    bool ReadWatchAction();
    bool ReadDigestAdd();
    bool ReadWatchFile(const QCommandLineOption& option);
    bool ReadWatchAdd();
    bool ReadAlertAdd();
    bool ReadId(const QCommandLineOption& option, qint64& out);
    // A decimal of `option` from low to high; `what` says what it counts.
    bool ReadDecimal(const QCommandLineOption& option, double low, double high, const char* what,
                     double& out);
    bool ReadRuleFilters();
    bool ReadFormat();
    // The options given that `allowed` lacks, for "does not go with" messages.
    QString Unexpected(const QList<const QCommandLineOption*>& allowed) const;
    bool Fail(const QString& message);

    QCommandLineParser parser_;
    const QCommandLineOption help_;
    const QCommandLineOption version_;
    const QCommandLineOption db_;
    const QCommandLineOption threads_;
    const QCommandLineOption maxBuyers_;
    const QCommandLineOption maxReviews_;
    const QCommandLineOption initDb_;
    const QCommandLineOption watchAdd_;
    const QCommandLineOption every_;
    const QCommandLineOption daily_;
    const QCommandLineOption watchList_;
    const QCommandLineOption format_;
    const QCommandLineOption watchRemove_;
    const QCommandLineOption alertAdd_;
    const QCommandLineOption threshold_;
    const QCommandLineOption group_;
    const QCommandLineOption item_;
    const QCommandLineOption channel_;
    const QCommandLineOption minChange_;
    const QCommandLineOption minBase_;
    const QCommandLineOption cooldown_;
    const QCommandLineOption alertList_;
    const QCommandLineOption alertRemove_;
    const QCommandLineOption watchDue_;
    const QCommandLineOption all_;
    const QCommandLineOption watch_;
    const QCommandLineOption import_;
    const QCommandLineOption backup_;
    const QCommandLineOption compact_;
    const QCommandLineOption keepDetails_;
    const QCommandLineOption channelTest_;
    const QCommandLineOption digestAdd_;
    const QCommandLineOption watchImport_;
    const QCommandLineOption watchExport_;
    HarvestOptions options_;
    QString error_;
};

}  // namespace vekt::cli
