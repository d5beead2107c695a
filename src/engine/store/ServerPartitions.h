#pragma once

// The server's deal-record and review tables (BuyerList, RateList), each
// partitioned by the month of its snapshot: a range of `sid`, whose first six
// characters are the year and month ("buyerlist_2027_01" holds the SIDs from
// "202701" up to "202702"). A month's partitions are made when its first
// snapshot is written; the default partition ("buyerlist_default") holds the
// rows whose SID has no month partition (SIDs of other shapes, or rows written
// inside a longer transaction before their month was made; they move to their
// month when it is made). Readers see both tables under their names, with
// their columns; a query by sid reads one partition. Thinning old details
// drops whole months, which gives their space back at once and leaves no dead
// rows to vacuum.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vekt {

class ServerConnection;

// "yyyymm" of a SID that starts with a year and a month (01-12), else empty
// (also for December 9999, which no month follows).
std::string SidMonth(std::string_view sid);
// The month after "yyyymm" (one that SidMonth gives).
std::string NextMonth(std::string_view month);

// Whether BuyerList and RateList are both partitioned.
bool DetailTablesPartitioned(ServerConnection& connection);

// Turns the unpartitioned BuyerList and RateList that a database made before
// partitioning holds (or that the schema script just made) into partitioned
// tables of the same names and columns: every row is kept with its ID, the ID
// sequence goes on from where it was, and the indexes are made again on the
// partitioned table. The primary key (ID) becomes one per partition: the
// server takes a key over a whole partitioned table only when it holds the
// partition column, and (ID, sid) would allow the same ID twice in a month,
// which a key of each partition does not. Runs inside the caller's
// transaction, which holds the schema lock (PrepareServerSchema), so that the
// change is all or nothing and no other process writes meanwhile.
void PartitionDetailTables(ServerConnection& connection);

// The detail months known to have their partitions, for one open database, so
// that the server is asked once per month and process.
class DetailMonths {
public:
    // Makes sure both tables hold a partition for the month of `sid` before
    // the snapshot's first row is written: made when missing, in a
    // transaction of its own that takes the schema lock, so that writers on
    // several machines make each month once. Rows of the month waiting in the
    // default partition move into it. Nothing happens for a SID without a
    // month, or inside a transaction (its rows then go to the default
    // partition, and move when the month is made): making a partition there
    // would hold the tables locked until the caller commits. A role that may
    // not change the tables also leaves its rows to the default partition.
    void Prepare(ServerConnection& connection, const std::string& sid);
    // Forgets what it knows, after months were dropped.
    void Forget();

private:
    std::mutex mutex_;
    std::set<std::string> known_;
};

// What thinning the detail tables did.
struct DetailRemoval {
    int partitionsDropped = 0;     // month partitions dropped whole (both tables)
    std::int64_t rowsDeleted = 0;  // rows deleted from the other partitions
    // Wholly old partitions whose table stayed too busy to drop them: their
    // rows were deleted instead.
    int partitionsBusy = 0;
};

// Removes the deal records and reviews of every snapshot whose SID sorts
// before `cutoffSid` (SIDs sort as their moments do), except the snapshots of
// `keep` (runs still going): a month partition holding only such snapshots is
// detached and dropped; in a partition that also holds newer or kept
// snapshots (the month the cut falls in), their rows are deleted and the
// partition is vacuumed. Dropping waits at most `lockWait` for the table's
// readers and writers at a time, a few times; a partition that stays busy
// has its rows deleted instead. Each step commits on its own, so a run cut
// short leaves a consistent database and the next run finishes the job.
// Outside a transaction only.
DetailRemoval RemoveDetailsBefore(ServerConnection& connection, const std::string& cutoffSid,
                                  const std::vector<std::string>& keep,
                                  std::chrono::milliseconds lockWait);

}  // namespace vekt
