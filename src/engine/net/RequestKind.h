#pragma once

namespace vekt {

// What a harvest request asks the marketplace for. The answer signatures
// (AnswerSignatures.h) are looked up per kind, and a blocked answer names it.
enum class RequestKind {
    ShopPage,      // the shop page and the first item-list page
    ListPage,      // a later item-list page
    ItemPage,      // a Taobao or Tmall item page
    Counters,      // the counter service: views, shares, favourites
    SalesService,  // the 30-day sales service
    DealRecords,   // the deal-record count and deal-record pages
    Reviews,       // review pages and the review summary
};

inline constexpr RequestKind kAllRequestKinds[] = {
    RequestKind::ShopPage, RequestKind::ListPage,     RequestKind::ItemPage,
    RequestKind::Counters, RequestKind::SalesService, RequestKind::DealRecords,
    RequestKind::Reviews,
};

// The kind as the run log names it.
inline const char* RequestKindName(RequestKind kind) {
    switch (kind) {
        case RequestKind::ShopPage:
            return "店铺页";
        case RequestKind::ListPage:
            return "宝贝列表页";
        case RequestKind::ItemPage:
            return "宝贝页";
        case RequestKind::Counters:
            return "计数服务";
        case RequestKind::SalesService:
            return "销量服务";
        case RequestKind::DealRecords:
            return "成交记录";
        case RequestKind::Reviews:
            return "评价";
    }
    return "请求";
}

}  // namespace vekt
