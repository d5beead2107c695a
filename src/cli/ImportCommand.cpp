#include "cli/ImportCommand.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/ExitCodes.h"
#include "cli/HarvestCommand.h"
#include "cli/HarvestOptions.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/FileImport.h"
#include "store/StoreError.h"

namespace vekt::cli {

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "vekt-harvest: %s\n", message.c_str());
}

void PrintResult(const ImportResult& result, const std::string& file, const Database& server,
                 double seconds) {
    std::printf("imported %s into %s in %.2f s:\n", file.c_str(), server.DisplayName().c_str(),
                seconds);
    for (const ImportedTable& t : result.tables)
        std::printf("  %-10s %12lld rows\n", t.table.c_str(), static_cast<long long>(t.rows));
    if (result.salesDays > 0)
        std::printf("  %-10s %12lld rows of sales per day written\n", "ItemSales",
                    static_cast<long long>(result.salesDays));
    if (result.orphanRules > 0)
        std::printf(
            "  not copied: %lld alert rule(s) of watched shops that the file no longer "
            "holds\n",
            static_cast<long long>(result.orphanRules));
    for (const std::string& column : result.droppedColumns)
        std::printf("  not copied: the column %s, which the server's table lacks\n",
                    column.c_str());
    std::fflush(stdout);
}

}  // namespace

int ImportDatabaseFile(const HarvestOptions& options) {
    const std::string file = options.importFile.toStdString();
    const std::string target =
        options.database.isEmpty() ? DatabaseAddressSetting() : options.database.toStdString();
    if (!NamesServer(target)) {
        PrintError(
            "--import copies a file into a database server: give --db postgresql://... or "
            "set VEKT_DATABASE_URL");
        return kExitUsage;
    }
    if (NamesServer(file)) {
        PrintError("--import takes a database file, not a server address");
        return kExitUsage;
    }
    auto server = OpenDatabase(QString::fromStdString(target));
    if (!server) return kExitFailed;

    const auto start = std::chrono::steady_clock::now();
    try {
        const ImportResult result = ImportFile(*server, file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        PrintResult(result, file, *server, took.count());
        return kExitCompleted;
    } catch (const ImportRefused& e) {
        PrintError(std::string("cannot import ") + file + ": " + e.what());
    } catch (const std::exception& e) {
        PrintError("cannot import " + file + " into " + server->DisplayName() + ": " +
                   MaskSecrets(e.what(), target) + "; nothing was imported");
    }
    return kExitFailed;
}

}  // namespace vekt::cli
