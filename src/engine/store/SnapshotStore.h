#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "store/DealRow.h"
#include "store/PeriodBounds.h"
#include "store/ReviewRow.h"
#include "store/ServerPartitions.h"
#include "store/TItem.h"
#include "store/TShop.h"

namespace vekt {

class Database;

// What the snapshot tree shows of the stored snapshots, in a few numbers:
// when none changed, the tree is up to date. Snapshots added or deleted
// change the count or the newest ID, a run's end its item count and the
// number of runs still going.
struct SnapshotListSignature {
    std::int64_t snapshots = 0, newestId = 0, items = 0;
    std::int64_t runs = 0, running = 0;
    std::string lastEnded;
    bool operator==(const SnapshotListSignature&) const = default;
};

// The two detail tables of an item, for the functions that serve both.
enum class DetailKind { DealRecords, Reviews };

// The one place that knows the tables: every read and write of snapshots,
// items, deal records and reviews is a named function here, and no other
// code writes SQL. A light handle on the shared connection, made wherever it
// is needed; it keeps nothing between calls. Each statement runs under the
// connection's lock, every outside value goes in as a bound parameter, and a
// failure throws StoreError with the database's own message.
//
// The functions are grouped by the data they serve, one source file each:
// snapshots (SnapshotStore.cpp), items (SnapshotItems.cpp), deal records and
// reviews (SnapshotDetails.cpp).
class SnapshotStore {
public:
    explicit SnapshotStore(Database& db) : db_(db) {}

    // ---- snapshots (ShopList)

    // Every snapshot, newest AddTime first (equal times: the later row
    // first), for the snapshot tree.
    std::vector<TShop> ListSnapshots();
    // A few aggregates of ShopList and RunInfo that change whenever the list
    // ListSnapshots gives, or a snapshot's run state, changes: cheap to ask
    // every minute, also of a year of snapshots.
    SnapshotListSignature ListSignature();
    // The snapshots of one seller (WWName), the latest stored first.
    std::vector<TShop> SnapshotsOfSeller(const std::string& wwName);
    // Stores the row of a new snapshot: its SID, owner, address, seller,
    // item count, read type and AddTime; the shop's other figures start at
    // 0 or empty.
    void CreateSnapshot(const TShop& shop);
    // Writes the number of ItemList rows of `sid` into its snapshot row.
    // Nothing happens when there is no such snapshot.
    void UpdateSnapshotItemCount(const std::string& sid);
    // Deletes a snapshot with its deal records, reviews and items, in that
    // order. Each delete commits on its own: what was deleted stays deleted
    // when a later one fails.
    void DeleteSnapshot(const std::string& sid);

    // ---- items (ItemList)

    // The items of a snapshot in stored order, limited to those whose last
    // sale lies within `lastSell`.
    std::vector<TItem> ItemsOfSnapshot(const std::string& sid, const PeriodBounds& lastSell = {});
    // Stores one item row.
    void StoreItem(const TItem& item);
    // Reads the (always empty) Items table, as the item view does when no
    // snapshot is chosen: a database that lost the table says so there.
    void ReadEmptyItemTable();

    // ---- deal records (BuyerList) and reviews (RateList)

    // The deal records of an item, newest purchase first (equal times in
    // stored order), limited to buy times within `buyTime`.
    std::vector<DealRow> DealRecordsOfItem(const std::string& sid, const std::string& itemId,
                                           const PeriodBounds& buyTime = {});
    // The reviews of an item, newest first (equal dates in stored order),
    // limited to dates within `rateDate`.
    std::vector<ReviewRow> ReviewsOfItem(const std::string& sid, const std::string& itemId,
                                         const PeriodBounds& rateDate = {});

    // Post the rows of one answer of the deal-record or review service with
    // one commit: the lock is held and a transaction open from the first row
    // to the commit, so a page costs one write to the file and no other
    // thread's rows come between. Each row's AddTime is the moment it is
    // posted. `stored` tells how many rows are in the file, also when an
    // error is passed on: when a row fails, the rows before it are committed
    // first; when the commit itself fails, nothing of the page is stored.
    // A store that cannot take rows of this kind at all fails even for an
    // empty page.
    void PostDealRecords(const std::string& sid, const std::string& itemId,
                         const std::vector<DealRow>& rows, int& stored);
    void PostReviews(const std::string& sid, const std::string& itemId,
                     const std::vector<ReviewRow>& rows, int& stored);

    // Deletes one deal record or review by its row ID (none there: nothing happens).
    void DeleteDetailRow(DetailKind kind, std::int64_t rowId);

    // On the server: removes the deal records and reviews of the snapshots
    // whose SID sorts before `cutoffSid`, except those of `keep` (the runs
    // still going), by dropping the months that hold nothing else and
    // deleting the rest (RemoveDetailsBefore in ServerPartitions.h; waits at
    // most `lockWait` at a time to drop a month). The caller has taken what
    // it keeps of them (the days' sales) first. Outside a transaction; a
    // file throws StoreError.
    DetailRemoval RemoveDetailsBefore(const std::string& cutoffSid,
                                      const std::vector<std::string>& keep,
                                      std::chrono::milliseconds lockWait = std::chrono::seconds(5));

private:
    Database& db_;
};

}  // namespace vekt
