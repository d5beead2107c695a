#pragma once

#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

namespace vekt {

// A file that could not be saved; the message says why, in Chinese.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Saves `target` through a temporary file in the same folder: `write` fills
// the file at the path it is given, and only when it returns is that file
// renamed over `target`. What can be seen beforehand (no folder, a read-only
// file, a lock of an office program) is told before anything is written; a
// failure on the way (a full disk, `write` throwing) removes the temporary
// file and leaves `target` as it was. Throws SaveError.
void SaveThroughTemp(const QString& target, const std::function<void(const std::string&)>& write);

}  // namespace vekt
