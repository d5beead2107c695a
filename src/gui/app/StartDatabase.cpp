#include "app/StartDatabase.h"

#include <exception>

#include "app/DatabaseNote.h"
#include "app/Dialogs.h"
#include "store/Database.h"
#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"
#include "store/ReportStore.h"
#include "store/SchemaCheck.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

void TellOpenFailure(const std::string& message) {
    ui::Tell(nullptr, QString(), QString::fromStdString(message), QMessageBox::NoIcon);
}

StartDatabase OpenServer(const std::string& address) {
    StartDatabase start;
    // A shared server has no file name, so neither edition flag is set.
    start.inUse.note = DatabaseNote(address);
    try {
        // Never a file path here: a setting that is no server address is an
        // error, not a file to open (or to create).
        if (!NamesServer(address))
            throw StoreError("VEKT_DATABASE_URL is not a postgresql:// address");
        start.db = std::make_unique<Database>(address);
    } catch (const SchemaMismatch& e) {
        start.error = e.what();
    } catch (const std::exception& e) {
        start.error = MaskSecrets(e.what(), address);
        TellOpenFailure(ServerOpenFailureMessage(address, start.error));
    }
    return start;
}

StartDatabase OpenFile(const QString& exeFolder, const QString& userDataFolder) {
    StartDatabase start;
    const DatabaseChoice choice =
        ChooseDatabaseFile(exeFolder.toStdString(), userDataFolder.toStdString());
    start.inUse.agentEdition = choice.agentEdition;
    start.inUse.secondBrandEdition = choice.secondBrandEdition;
    start.inUse.note = DatabaseNote(choice.path);
    try {
        start.db = std::make_unique<Database>(choice.path);
        MapFileForReads(*start.db);
    } catch (const SchemaMismatch& e) {
        // The file opens but is not ours: the error box names what is missing.
        start.db.reset();
        start.error = e.what();
    } catch (const std::exception& e) {
        start.db.reset();
        start.error = e.what();
        TellOpenFailure(DatabaseOpenFailureMessage(choice.path, start.error));
    }
    return start;
}

}  // namespace

StartDatabase OpenStartDatabase(const QString& exeFolder, const QString& userDataFolder,
                                const std::string& serverAddress) {
    if (!serverAddress.empty()) return OpenServer(serverAddress);
    return OpenFile(exeFolder, userDataFolder);
}

void ShowStartFailure(const StartDatabase& start) {
    ui::ShowError(nullptr, QString::fromStdString(start.error));
}

}  // namespace vekt
