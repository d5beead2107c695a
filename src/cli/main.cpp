// vekt-harvest: the harvest engine without windows. See HarvestOptions.h for
// the command line and ExitCodes.h for what it returns.
#include <QCoreApplication>
#include <cstdio>

#include "Version.h"
#include "cli/ArgumentSecrets.h"
#include "cli/BackupCommand.h"
#include "cli/CompactCommand.h"
#include "cli/ExitCodes.h"
#include "cli/HarvestCommand.h"
#include "cli/HarvestOptions.h"
#include "cli/ImportCommand.h"
#include "cli/WatchCommand.h"

namespace {

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toUtf8().constData(), to);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vekt::cli;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vekt-harvest"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(vekt::kVersionText));

    HarvestCommandLine commandLine;
    const bool parsed = commandLine.Parse(QCoreApplication::arguments());
    // A server's password is read now: from here on `ps` shows it as '*'.
    HidePasswordsInArguments(argc, argv);
    if (!parsed) {
        Print(stderr, QStringLiteral("vekt-harvest: %1\n").arg(commandLine.Error()));
        Print(stderr, HarvestCommandLine::UsageText());
        Print(stderr, QStringLiteral("Try 'vekt-harvest --help' for more.\n"));
        return kExitUsage;
    }
    const HarvestOptions& options = commandLine.Options();
    switch (options.action) {
        case HarvestOptions::Action::ShowHelp:
            Print(stdout, commandLine.HelpText());
            return kExitCompleted;
        case HarvestOptions::Action::ShowVersion:
            Print(stdout,
                  QStringLiteral("vekt-harvest %1\n").arg(QLatin1String(vekt::kVersionText)));
            return kExitCompleted;
        case HarvestOptions::Action::InitDatabase:
            return InitDatabase(options.database);
        case HarvestOptions::Action::WatchAdd:
        case HarvestOptions::Action::WatchList:
        case HarvestOptions::Action::WatchRemove:
        case HarvestOptions::Action::AlertAdd:
        case HarvestOptions::Action::AlertList:
        case HarvestOptions::Action::AlertRemove:
        case HarvestOptions::Action::ChannelTest:
        case HarvestOptions::Action::DigestAdd:
        case HarvestOptions::Action::WatchImport:
        case HarvestOptions::Action::WatchExport:
            return RunWatchListAction(options);
        case HarvestOptions::Action::WatchDue:
        case HarvestOptions::Action::Watch:
            return RunWatchedHarvests(app, options);
        case HarvestOptions::Action::Import:
            return ImportDatabaseFile(options);
        case HarvestOptions::Action::Backup:
            return BackupDatabase(options);
        case HarvestOptions::Action::Compact:
            return CompactDatabase(options);
        case HarvestOptions::Action::Harvest:
            break;
    }
    return RunHarvest(app, options);
}
