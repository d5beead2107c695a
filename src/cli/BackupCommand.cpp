#include "cli/BackupCommand.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/ExitCodes.h"
#include "cli/HarvestOptions.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseBackup.h"
#include "store/DatabaseLookup.h"

namespace vekt::cli {

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "vekt-harvest: %s\n", message.c_str());
}

}  // namespace

// Never created here: there is nothing to back up in a new file.
std::string ExistingDatabaseTarget(const HarvestOptions& options) {
    if (!options.database.isEmpty()) return options.database.toStdString();
    if (std::string setting = DatabaseAddressSetting(); !setting.empty()) return setting;
    return ChooseDatabaseFile(
               (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toStdString(),
               UserDataFolder())
        .path;
}

int BackupDatabase(const HarvestOptions& options) {
    const std::string source = ExistingDatabaseTarget(options);
    const std::string target = options.backupFile.toStdString();
    if (NamesServer(source)) {
        PrintError("--backup copies a database file; back up the server database " +
                   MaskedAddress(source) +
                   " with pg_dump (for example: pg_dump -Fc -f vekt.dump postgresql://...)");
        return kExitUsage;
    }
    if (NamesServer(target)) {
        PrintError("--backup writes a database file, not a server address");
        return kExitUsage;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        const BackupResult result = BackupDatabaseFile(source, target);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("backed up %s to %s in %.2f s: %lld snapshots, %lld bytes\n", source.c_str(),
                    target.c_str(), took.count(), static_cast<long long>(result.snapshots),
                    static_cast<long long>(result.bytes));
        return kExitCompleted;
    } catch (const std::exception& e) {
        PrintError("cannot back up " + source + " to " + target + ": " + e.what());
        return kExitFailed;
    }
}

}  // namespace vekt::cli
