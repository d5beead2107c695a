#pragma once

#include "harvest/RunPauses.h"
#include "net/RequestKind.h"

namespace vekt {

// The requests the readers make of the marketplace. Each is of one
// RequestKind (which decides the block signatures it is checked against,
// how the breaker counts it and how the log names it); where two requests of
// a kind go out differently (the shop page and the first list page, the
// Tmall page views and the counters, the first review page and the later
// ones), each has a row of its own.
enum class MarketRequest {
    ShopPage,         // the shop page, for the seller's identity
    FirstListPage,    // the first item-list page
    ListPage,         // a later item-list page
    ItemPage,         // the item's own page
    SalesService,     // either 30-day sales service
    TmallViews,       // a Tmall item's page views
    Counters,         // the counter service: views, shares, favourites
    DealPage,         // a page of the deal-record service
    ReviewCount,      // the review count the marketplace announces
    FirstReviewPage,  // the first page of the review list
    ReviewPage,       // a later page of the review list
};

// The Referer a request is sent with. A reader's fetcher keeps the headers
// of its last request, so AsBefore sends what the previous request of the
// same reader carried.
enum class RefererRule {
    None,        // no Referer
    AsBefore,    // as the reader's previous request
    SalesItem,   // the fixed item page the sales services are asked from
    TaobaoItem,  // the item's page on the Taobao item host
    TmallItem,   // the item's page on the Tmall item host
};

// The User-Agent a request is sent with.
enum class UserAgentRule {
    Fetcher,   // the fetcher's own (kDefaultUserAgent)
    Browser,   // a browser's (kBrowserUserAgent)
    AsBefore,  // as the reader's previous request
};

// When the rest after a request is taken.
enum class RestAfter {
    Answer,             // after any answer
    AnswerWithReviews,  // after an answer that holds reviews ("rateContent")
};

// How one request goes out: its headers, the rests around it, whether a
// dropped connection gets a second try, and whether its address, taken from
// a page, must be a web address (http or https). Every request is checked for block answers
// (backed off and retried as the run's BackoffPolicy says) and counted by
// the run's host breaker; a rest ends early only when the harvest is aborted.
struct FetchPolicy {
    RequestKind kind;
    RefererRule referer;
    UserAgentRule userAgent;
    int RunPauses::*restBefore = nullptr;  // none: no rest
    int RunPauses::*restAfter = nullptr;   // none: no rest
    RestAfter restWhen = RestAfter::Answer;
    // The page's loss costs the run a list page or an item: after a refused
    // or dropped connection it is tried once more (MarketFetch::GetPage).
    bool retryConnection = false;
    // The address comes from a page: anything but an http or https address
    // fails at once.
    bool webAddressOnly = false;
};

// The policy of a request (the table in FetchPolicy.cpp).
const FetchPolicy& PolicyOf(MarketRequest request);

}  // namespace vekt
