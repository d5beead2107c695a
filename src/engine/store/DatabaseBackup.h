#pragma once

#include <cstdint>
#include <string>

#include "store/StoreError.h"

namespace vekt {

// The target of a backup exists already; it was not touched.
class BackupTargetExists : public StoreError {
public:
    explicit BackupTargetExists(const std::string& target);
};

// What a backup wrote.
struct BackupResult {
    std::int64_t bytes = 0;      // size of the copy
    std::int64_t snapshots = 0;  // ShopList rows in it
};

// Writes a consistent copy of the database file `source` to the new file
// `target` while other programs may be reading and writing the source
// (SQLite's online backup: the copy holds every row posted before it began,
// also those still in the -wal file, which a plain copy of the file misses).
// The copy is one self-contained file (rollback journal, no -wal), checked
// before it is put in place under its name, with the source file's
// permissions. `target` is never overwritten: an existing file is refused
// and left as it is, and a failed backup leaves nothing behind. The source is
// opened read-only (a file lacking a snapshot table is refused, as by every
// open). Throws StoreError (BackupTargetExists when `target` exists).
BackupResult BackupDatabaseFile(const std::string& source, const std::string& target);

}  // namespace vekt
