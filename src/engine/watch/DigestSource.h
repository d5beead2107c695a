#pragma once

#include <string>
#include <vector>

#include "store/WatchStore.h"
#include "watch/Digest.h"

namespace vekt {

class Database;

// The state line of a digest: "采集完成，读取 N 个宝贝" in the run log's words,
// with the items not read; empty when the snapshot has no RunInfo row.
std::string RunStateLine(Database& db, const std::string& sid);

// The digest of one snapshot's alerts (all of `alerts` belong to `sid`),
// ranked against the comparison they came from.
ShopDigest DigestOfRun(Database& db, const std::string& sid, std::vector<AlertLogRow> alerts);

// The alerts at or after `since` (stored text), one digest per snapshot in
// the order they were raised; `group` (not empty) keeps the shops of that
// watch-list group. A snapshot's rows for several channels count once.
std::vector<ShopDigest> DigestsSince(Database& db, const std::string& since,
                                     const std::string& group = {});

}  // namespace vekt
