#include "cli/ArgumentSecrets.h"

#include <cstring>
#include <string>
#include <string_view>

#include "store/DatabaseAddress.h"

namespace vekt::cli {

namespace {

// Where a server address starts in one argument: the whole of it, or the
// value of an "--option=ADDRESS"; npos when it holds none.
std::size_t AddressStart(std::string_view argument) {
    if (NamesServer(argument)) return 0;
    if (argument.rfind("--", 0) != 0) return std::string_view::npos;
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos || !NamesServer(argument.substr(equals + 1)))
        return std::string_view::npos;
    return equals + 1;
}

}  // namespace

void HidePasswordsInArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string_view argument(argv[i]);
        const std::size_t start = AddressStart(argument);
        if (start == std::string_view::npos) continue;
        // Same length: the bytes are overwritten where they stand.
        const std::string blanked = PasswordBlanked(argument.substr(start));
        std::memcpy(argv[i] + start, blanked.data(), blanked.size());
    }
}

}  // namespace vekt::cli
