#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vekt::demo {

// A made-up shop for the demo marketplace, generated deterministically from a
// seed: the same seed, size, kind and reference time give the same shop. All
// texts are UTF-8 here; the server converts them to GBK when it answers.
// Deal records and reviews are generated on demand (a 50,000-item shop would
// not fit in memory otherwise); each one depends only on the seed, the item
// and its position, so two calls give the same records.

// Where the item page lets a reader find the sales count.
enum class SalesSource {
    SoldBlock,   // a number in the "tb-sold-out" block of the page
    SalesInfo,   // no sold block; the sales-info service ("apiItemInfo") answers
    ItemDetail,  // Tmall: the item-detail service ("initApi") answers
};

// How the deal-record service lays out its rows.
enum class DealLayout {
    Tabled,  // "<tbody>" with "tb-buyer", "tb-price", ... cells
    Plain,   // "cell-align-l" rows, price in "<td><em>"
};

struct DemoDealRecord {
    std::string buyer;  // as shown: a nick, or an anonymised "b**3"
    bool anonymous = false;
    std::string creditImage;  // file name under "/newrank/", e.g. "b_red_3.gif"
    std::string creditTitle;  // e.g. "41-90个买家信用积分，请点击查看详情"
    std::string membership;   // e.g. "黄金会员"; empty for buyers without one
    double price = 0;         // per piece
    std::string priceText;    // as served, e.g. "128.00"
    int amount = 1;
    std::int64_t buyTime = 0;  // seconds since the epoch
    std::string buyTimeText;   // local time "YYYY-MM-DD HH:MM:SS" as served
    std::string sku;           // the variant as plain text (what a browser shows)
    std::string skuHtml;       // the variant cell's HTML as served
};

struct DemoReview {
    std::string text;         // what the reviewer wrote (may hold a double quote)
    std::string jsonText;     // the same, escaped as the JSON answer holds it
    std::string rateContent;  // the JSON text up to its first double quote:
                              // what a marker cut with "\"" as end gives
    int vipLevel = 0;
    std::string nick;
    std::string id;
    std::string ratePic;  // e.g. "b_red_4.gif"
    std::int64_t date = 0;
    std::string dateText;  // local time "YYYY-MM-DD HH:MM:SS" as served
    int rateSum = 0;       // the reviewer's credit score ("dispalyRateSum")
};

// An order placed after the first day (DemoShopOptions::day), and a review
// written after it; `serial` numbers them per item from 0, oldest first.
struct DemoLaterOrder {
    std::int64_t time = 0;  // seconds since the epoch
    int amount = 1;
    int cents = 0;  // the item's price that day
    int serial = 0;
};
struct DemoLaterReview {
    std::int64_t time = 0;
    int serial = 0;
};

struct DemoItem {
    int index = 0;                   // position in the shop's item list
    std::string id;                  // decimal digits
    std::string title;               // plain text, as a browser shows it
    std::string titleHtml;           // as the item page's heading holds it (references, tags)
    bool titleInHiddenInput = true;  // else only in the "tb-detail-hd" heading
    double price = 0;
    std::string priceText;           // "128.00"
    bool priceInHiddenInput = true;  // else only as "\"price\" : \""
    int stock = 0;
    bool stockInHiddenInput = true;  // else only in "J_SpanStock"
    int sales = 0;
    SalesSource salesSource = SalesSource::SoldBlock;
    // The sold block written as "<li class=\"tb-sold-out tb-clearfix\">"; for a
    // Tmall item, whether the page holds a sold block (with the same number) at all.
    bool soldBlockAltForm = false;
    int pageViews = 0;
    int shares = 0;
    int favourites = 0;
    bool countersAsApiBeans = false;  // "\"apiBeans\":\"" rather than "counterApi:\""
    int dealCount = 0;                // deal records the service holds for this item
    DealLayout dealLayout = DealLayout::Tabled;
    int reviewListCount = 0;  // reviews the review list holds
    int reviewCount = 0;      // what the count service says (at least reviewListCount)
    std::string spuId;        // Tmall
    // The shop some days on: the price, deal records and reviews of the first
    // day, then what came since, oldest first (all empty on day 0). dealCount
    // and reviewListCount count both.
    int dayZeroCents = 0;
    int dayZeroDealCount = 0;
    int dayZeroReviewListCount = 0;
    std::vector<DemoLaterOrder> laterOrders;
    std::vector<DemoLaterReview> laterReviews;
};

struct DemoShopOptions {
    std::uint64_t seed = 1;
    int items = 60;  // 0 to 50,000
    bool tmall = false;
    // Reference moment of every time in the shop (seconds since the epoch);
    // times fall in the 60 days before it. 0: the end of the current local day.
    std::int64_t now = 0;
    int maxDealRecordsPerItem = 40;
    int maxReviewsPerItem = 30;
    // The same shop as it stands this many days after `now` (0 to kMaxDay):
    // prices moved, stock sold, new deal records and reviews dated within
    // those days, a few items added and a few taken down. Worked out from the
    // seed alone; 0 is the shop unchanged.
    int day = 0;
};

class DemoShop {
public:
    static constexpr int kItemsPerListPage = 24;
    static constexpr int kDealRecordsPerPage = 15;
    static constexpr int kReviewsPerPage = 20;
    static constexpr int kMaxItems = 50000;
    static constexpr int kMaxDay = 60;

    explicit DemoShop(const DemoShopOptions& options);

    const DemoShopOptions& Options() const { return options_; }
    bool Tmall() const { return options_.tmall; }
    // The shop's moment: the reference time plus the days passed.
    std::int64_t Now() const { return now_; }

    const std::string& Nick() const { return nick_; }
    const std::string& ShopName() const { return shopName_; }
    const std::string& UserId() const { return userId_; }
    const std::string& ShopId() const { return shopId_; }
    // The id that shop addresses are formed from ("http://shop<id>.<domain>/"):
    // the seller's user id.
    const std::string& ShopHostId() const { return userId_; }

    const std::vector<DemoItem>& Items() const { return items_; }
    const DemoItem* FindItem(std::string_view id) const;

    // "http://shop<ShopHostId>.taobao.localhost:<port>/" (".tmall." for a
    // Tmall shop; "https://" when `tls`).
    std::string ShopAddress(int port, bool tls = false) const;
    // Item-list pages: at least 1, even for a shop without items.
    int ListPageCount() const;

    // Every deal record of the item, newest first.
    std::vector<DemoDealRecord> DealRecords(const DemoItem& item) const;
    // Deal records [first, first + count) of the item, newest first.
    std::vector<DemoDealRecord> DealRecords(const DemoItem& item, int first, int count) const;
    // Every review of the item's review list, newest first.
    std::vector<DemoReview> Reviews(const DemoItem& item) const;
    std::vector<DemoReview> Reviews(const DemoItem& item, int first, int count) const;

private:
    DemoItem MakeItem(int index) const;
    // Moves the shop from day 0 to options_.day (DemoShopDays.cpp).
    void PassDays();
    void PassDay(int day);
    DemoDealRecord MakeDealRecord(const DemoItem& item, int position) const;
    DemoReview MakeReview(const DemoItem& item, int position) const;

    DemoShopOptions options_;
    std::int64_t now_ = 0;
    std::int64_t dayZeroNow_ = 0;  // the reference moment of day 0
    std::uint64_t idBase_ = 0;
    int nextIndex_ = 0;  // the index of the next item added
    std::string nick_;
    std::string shopName_;
    std::string userId_;
    std::string shopId_;
    std::vector<DemoItem> items_;
};

// Local time "YYYY-MM-DD HH:MM:SS" of seconds since the epoch.
std::string FormatLocalTime(std::int64_t seconds);
// Escapes &, <, >, and " for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);
// Percent-encodes every byte outside printable ASCII as "%XX" (capital hex).
std::string PercentEncodeUtf8(std::string_view text);

}  // namespace vekt::demo
