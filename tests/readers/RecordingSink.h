/*
 * Copies each shop, count, item, row and issue it is handed into plain vectors, in the order the
 * calls take the mutex. Deals and reviews arrive in pages but are stored flat, one entry per row
 * with the sid and item id repeated, so a test can compare rows without caring where the pages
 * broke. The vectors are public and carry no lock of their own, so look at them only once the
 * reading is over.
 */
#pragma once

// A row sink that keeps what the readers hand it, for reader tests that need
// no database. Header only: the readers' and the harvest tests share it.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "harvest/RowSink.h"

namespace vekt::test {

class RecordingSink final : public RowSink {
public:
    struct RecordedDeal {
        std::string sid, itemId;
        DealRow row;
    };
    struct RecordedReview {
        std::string sid, itemId;
        ReviewRow row;
    };
    struct RecordedIssue {
        std::string sid;
        ItemIssueRow issue;
    };

    void Snapshot(const TShop& shop) override {
        std::lock_guard lock(mutex);
        shops.push_back(shop);
    }
    void Listed(const std::string&, std::int64_t count) override {
        std::lock_guard lock(mutex);
        listed.push_back(count);
    }
    void Item(const TItem& item) override {
        std::lock_guard lock(mutex);
        items.push_back(item);
    }
    void DealPage(const std::string& sid, const std::string& itemId,
                  const std::vector<DealRow>& rows, int& stored) override {
        std::lock_guard lock(mutex);
        // Both page methods overwrite what the caller left in stored, then count the rows kept: a
        // page of 20 leaves 20, an empty one leaves 0 but still raises the page counter.
        // Duplicates are kept.
        stored = 0;
        for (const DealRow& row : rows) {
            deals.push_back({sid, itemId, row});
            ++stored;
        }
        ++dealPages;
    }
    void ReviewPage(const std::string& sid, const std::string& itemId,
                    const std::vector<ReviewRow>& rows, int& stored) override {
        std::lock_guard lock(mutex);
        stored = 0;
        for (const ReviewRow& row : rows) {
            reviews.push_back({sid, itemId, row});
            ++stored;
        }
        ++reviewPages;
    }
    void Issue(const std::string& sid, const ItemIssueRow& issue) override {
        std::lock_guard lock(mutex);
        issues.push_back({sid, issue});
    }

    std::mutex mutex;
    std::vector<TShop> shops;
    std::vector<std::int64_t> listed;
    std::vector<TItem> items;
    std::vector<RecordedDeal> deals;
    std::vector<RecordedReview> reviews;
    std::vector<RecordedIssue> issues;
    int dealPages = 0, reviewPages = 0;  // calls, empty answers included
};

}  // namespace vekt::test
