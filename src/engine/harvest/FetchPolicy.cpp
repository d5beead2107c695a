#include "harvest/FetchPolicy.h"

#include <array>
#include <cstddef>

namespace vekt {

namespace {

using R = RequestKind;
using Ref = RefererRule;
using Ua = UserAgentRule;

// One row per request, in MarketRequest's order.
//
// The review requests carry the headers of the item's request before them:
// after a deal-record list that is the item's Taobao page and the browser's
// User-Agent; an item without one sends them with its counters' headers.
// Marketplaces answer both; the bytes on the wire stay what they have been.
const std::array<FetchPolicy, 11> kPolicies = {{
    // ShopPage
    {R::ShopPage, Ref::None, Ua::Fetcher},
    // FirstListPage
    {R::ShopPage, Ref::None, Ua::Fetcher, nullptr, nullptr, RestAfter::Answer, true},
    // ListPage
    {R::ListPage, Ref::None, Ua::Fetcher, nullptr, nullptr, RestAfter::Answer, true},
    // ItemPage
    {R::ItemPage, Ref::None, Ua::Fetcher, nullptr, nullptr, RestAfter::Answer, true},
    // SalesService
    {R::SalesService, Ref::SalesItem, Ua::Fetcher, nullptr, nullptr, RestAfter::Answer, false,
     true},
    // TmallViews
    {R::Counters, Ref::TmallItem, Ua::Fetcher, &RunPauses::beforeCounterMs, nullptr,
     RestAfter::Answer, false, true},
    // Counters: sent from the page of the request before it (the Tmall item
    // page after the page views, else the sales item, else none).
    {R::Counters, Ref::AsBefore, Ua::Fetcher, &RunPauses::beforeCounterMs,
     &RunPauses::afterCountersMs, RestAfter::Answer, false, true},
    // DealPage
    {R::DealRecords, Ref::TaobaoItem, Ua::Browser},
    // ReviewCount
    {R::Reviews, Ref::AsBefore, Ua::AsBefore},
    // FirstReviewPage
    {R::Reviews, Ref::AsBefore, Ua::AsBefore, nullptr, &RunPauses::afterFirstReviewsMs,
     RestAfter::AnswerWithReviews},
    // ReviewPage
    {R::Reviews, Ref::AsBefore, Ua::AsBefore},
}};

static_assert(static_cast<std::size_t>(MarketRequest::ReviewPage) + 1 == kPolicies.size());

}  // namespace

const FetchPolicy& PolicyOf(MarketRequest request) {
    return kPolicies[static_cast<std::size_t>(request)];
}

}  // namespace vekt
