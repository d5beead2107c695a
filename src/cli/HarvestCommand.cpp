#include "cli/HarvestCommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/ExitCodes.h"
#include "cli/HarvestOptions.h"
#include "cli/SigintRelay.h"
#include "harvest/HarvestRun.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/StoreError.h"

namespace vekt::cli {

namespace {

void PrintError(const QString& message) {
    std::fprintf(stderr, "vekt-harvest: %s\n", message.toUtf8().constData());
}

// The database of --db, else the server of VEKT_DATABASE_URL, else the file
// vekt would use: beside the program, then in the per-user data folder, where
// it is made when the program's folder cannot take it.
std::string ChooseDatabase(const QString& requested) {
    if (!requested.isEmpty()) return requested.toStdString();
    if (std::string setting = DatabaseAddressSetting(); !setting.empty()) return setting;
    const DatabaseChoice choice = ChooseDatabaseFile(
        (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toStdString(),
        UserDataFolder());
    CreateChosenDatabase(choice);
    return choice.path;
}

// A run whose shop reader ended with anything but success read no shop (or
// not all of its list), a run that gave up because the marketplace kept
// blocking it read only part of it, and an incomplete one (a list page lost,
// no item stored, a host that kept timing out) did not read the shop in
// full: the caller must not take any of them for a harvest.
int ExitCodeOfRun(ShopReaderResult shopReaderResult, std::optional<RunStatus> endStatus) {
    if (shopReaderResult != ShopReaderResult::ReadOk || endStatus == RunStatus::Blocked ||
        endStatus == RunStatus::Incomplete)
        return kExitShopUnread;
    return kExitCompleted;
}

}  // namespace

bool ReportServerLost(const Database& db) {
    if (db.ServerGiveUps() == 0) return false;
    PrintError(QStringLiteral("lost the database server %1 and could not reconnect (or was "
                              "stopped while reconnecting): the rows read meanwhile are not "
                              "stored, and the run is incomplete")
                   .arg(QString::fromStdString(db.DisplayName())));
    return true;
}

namespace {}  // namespace

std::unique_ptr<Database> OpenDatabase(const QString& requested) {
    std::string path = requested.toStdString();
    try {
        path = ChooseDatabase(requested);
        // A database without the snapshot tables and their columns is some
        // other program's file: the open refuses it before anything is written.
        return std::make_unique<Database>(path);
    } catch (const std::exception& e) {
        PrintError(QString::fromStdString(DatabaseOpenFailureMessage(path, e.what())));
        return nullptr;
    }
}

int InitDatabase(const QString& path) {
    const std::string target = path.toStdString();
    const QString shown = QString::fromStdString(MaskedAddress(target));
    try {
        if (NamesServer(target)) {
            // A server database may hold data already: the tables it lacks are
            // made, and one holding some other program's tables is left alone.
            Database server(target);
            std::printf("the database %s holds every table\n", shown.toUtf8().constData());
            return kExitCompleted;
        }
        Database::CreateFile(target);
    } catch (const StoreError& e) {
        PrintError(QStringLiteral("cannot create the database %1: %2")
                       .arg(shown, QString::fromStdString(MaskSecrets(e.what(), target))));
        return kExitFailed;
    }
    std::printf("created the empty database %s\n", path.toUtf8().constData());
    return kExitCompleted;
}

int RunHarvest(QCoreApplication& app, const HarvestOptions& options) {
    auto db = OpenDatabase(options.database);
    if (!db) return kExitFailed;

    int exitCode = kExitFailed;
    {
        HarvestRun run(*db, ProcessHostSettings());
        QObject::connect(&run, &HarvestRun::logLine, [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
        QObject::connect(&run, &HarvestRun::errorOccurred, &PrintError);

        ShopReaderResult shopResult = ShopReaderResult::ReadOk;
        QObject::connect(&run, &HarvestRun::shopReaderDone,
                         [&](ShopReaderResult result) { shopResult = result; });
        // Leave once the run is complete and its last worker has ended; by
        // then the shop reader has reported its result.
        bool completed = false;
        auto leave = [&] {
            if (shopResult != ShopReaderResult::ReadOk)
                PrintError(QStringLiteral("the shop %1 could not be read").arg(options.address));
            else if (run.EndStatus() == RunStatus::Blocked)
                PrintError(QStringLiteral("the run of %1 ended blocked: the marketplace kept "
                                          "answering as to a robot")
                               .arg(options.address));
            else if (run.EndStatus() == RunStatus::Incomplete)
                PrintError(QStringLiteral("the run of %1 ended incomplete: the shop was not "
                                          "read in full")
                               .arg(options.address));
            app.exit(ReportServerLost(*db) ? kExitFailed
                                           : ExitCodeOfRun(shopResult, run.EndStatus()));
        };
        QObject::connect(&run, &HarvestRun::runCompleted, [&] {
            completed = true;
            if (run.ActiveWorkers() == 0) leave();
        });
        QObject::connect(&run, &HarvestRun::workersFinished, [&] {
            if (completed) leave();
        });

        SigintRelay sigint(kExitInterrupted);
        if (!sigint.Active()) {
            PrintError(QStringLiteral("cannot watch for Ctrl-C"));
            return kExitFailed;
        }
        // A Ctrl-C ends a reconnect to a server that went away at once, even
        // when the wait holds up the loop that would hear of it.
        db->SetReconnectStop(sigint.RaisedFlag());
        QObject::connect(&sigint, &SigintRelay::interrupted, [&](int count) {
            if (count == 1) {
                run.Stop();
            } else {
                run.Abort();
                app.exit(kExitInterrupted);
            }
        });

        run.Start(options.address, options.threads, options.maxBuyers, options.maxReviews);
        exitCode = app.exec();
        // Ends fetches still in flight (only after a second Ctrl-C) and waits
        // for every worker before the database closes.
        run.Shutdown();
    }
    return exitCode;
}

}  // namespace vekt::cli
