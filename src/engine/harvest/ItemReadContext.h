#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "net/HostSettings.h"
#include "store/DateTime.h"

namespace vekt {

class Database;
class PageFetcher;
class RegexMatcher;

// What the deal-record and review readers of one item work with, inside the
// item downloader's ReadItem. The downloader owns every referenced object.
struct ItemReadContext {
    PageFetcher& fetcher;
    Database& db;
    RegexMatcher& regex;
    const HostSettings& hosts;
    std::string sid;      // RunSID of the run the rows belong to
    std::string itemId;   // decimal digits
    std::string page;     // the item page, GBK bytes as fetched
    int maxBuyers = 0;    // 0: no limit
    int maxReviews = 0;   // 0: no limit
    // True once the user pressed Stop (read without a lock).
    std::function<bool()> stopRequested;
    // Hands a line (UTF-8) to the run log and waits until it is written.
    std::function<void(const std::string&)> syncLog;

    // Set by the readers.
    DateTime lastSellTime = 0;     // buy time of the first record stored from deal page 1
    DateTime lastCommentTime = 0;  // date of the first review stored from review page 1
    // The last answer the deal-record loop received; the review loop starts
    // from it when comparing consecutive answers.
    std::string rememberedAnswer;
};

// Reads the item's deal records into BuyerList; returns how many were stored.
int ReadDealRecords(ItemReadContext& ctx);
// Reads the item's reviews into RateList; returns the review count for Commentcount.
int ReadReviews(ItemReadContext& ctx);

}  // namespace vekt
