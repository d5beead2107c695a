#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace vekt::cli {

// What one start of vekt-harvest is asked to do.
struct HarvestOptions {
    enum class Action { Harvest, InitDatabase, ShowHelp, ShowVersion };
    Action action = Action::Harvest;
    QString database;  // --db FILE, or --init-db FILE; empty: looked up as vekt does
    int threads = 6;
    int maxBuyers = 300;
    int maxReviews = 300;
    QString address;  // trimmed
};

// The command line of vekt-harvest:
//
//   vekt-harvest [--db FILE] [--threads N] [--max-buyers N] [--max-reviews N] ADDRESS
//   vekt-harvest --init-db FILE
//   vekt-harvest --help | --version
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
    bool ReadHarvest();
    bool Fail(const QString& message);

    QCommandLineParser parser_;
    const QCommandLineOption help_;
    const QCommandLineOption version_;
    const QCommandLineOption db_;
    const QCommandLineOption threads_;
    const QCommandLineOption maxBuyers_;
    const QCommandLineOption maxReviews_;
    const QCommandLineOption initDb_;
    HarvestOptions options_;
    QString error_;
};

}  // namespace vekt::cli
