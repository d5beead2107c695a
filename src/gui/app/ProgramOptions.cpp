#include "app/ProgramOptions.h"

#include "store/DatabaseAddress.h"
#include "store/DatabaseLookup.h"

namespace vekt {

FmMainOptions ProgramOptions() {
    FmMainOptions options;
    options.userDataFolder = QString::fromStdString(UserDataFolder());
    options.databaseAddress = DatabaseAddressSetting();
    return options;
}

}  // namespace vekt
