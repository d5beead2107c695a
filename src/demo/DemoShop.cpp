#include "demo/DemoShop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "demo/DemoRandom.h"

namespace vekt::demo {

namespace {

constexpr std::int64_t kDaySeconds = std::int64_t{24} * 60 * 60;
constexpr std::int64_t kSpanSeconds = 60 * kDaySeconds;

// Streams of the generator, so that items, deal records and reviews never
// share a sequence.
enum Stream : std::uint64_t {
    kShopStream = 1,
    kItemStream,
    kDealStream,
    kReviewStream,
    kLaterDealStream,
    kLaterReviewStream,
};

template <typename T, std::size_t N>
const T& Pick(DemoRandom& rng, const T (&pool)[N]) {
    return pool[rng.Below(static_cast<int>(N))];
}

const char* const kNickHeads[] = {"云裳", "丝语", "南山", "青柠", "锦绣", "花间", "米粒", "木棉",
                                  "小雅", "暖阳", "竹韵", "江南", "素心", "橙子", "麦田"};
const char* const kNickTails[] = {"小铺", "杂货铺", "坊",   "阁",   "工作室",
                                  "家居", "优品",   "衣橱", "茶庄", "良品"};

const char* const kTitleTags[] = {"【包邮】", "【现货】", "【新品】", "【限时特惠】", "【年货节】"};
const char* const kTitleSeasons[] = {"2026秋冬新款", "2026春季新品", "夏季新款", "冬季新款", ""};
const char* const kTitleStyles[] = {"韩版", "简约", "复古", "日系", "宽松", "修身", "百搭", "加厚"};
const char* const kTitleProducts[] = {
    "羊毛呢大衣女中长款", "纯棉T恤男短袖", "雪纺连衣裙",   "高腰牛仔裤女", "真丝围巾",
    "帆布双肩包",         "不锈钢保温杯",  "手工精油皂",   "蓝牙耳机",     "铁观音茶叶500g",
    "加绒连帽卫衣",       "休闲帆布鞋",    "羽绒服男",     "纯棉四件套",   "陶瓷茶具套装",
    "硅胶手机壳",         "护手霜礼盒",    "五谷杂粮礼盒", "实木收纳盒",   "儿童保暖内衣"};
const char* const kTitleSuffixes[] = {
    "", " 送运费险", " 买2件送1", " 正品保证", " A&B双色可选", " \"限量\"款", " 红&黑"};
const char* const kHotWords[] = {"热卖", "爆款", "新品"};

const char* const kBuyerHeads[] = {"小",       "木子",       "lily", "sunny", "tb",   "晴天",
                                   "夏天的风", "爱吃鱼的猫", "阿",   "叶子",  "糖糖", "王",
                                   "cherry",   "蓝色",       "快乐", "jack"};
const char* const kBuyerTails[] = {"宝贝", "小猪", "米粒", "1987", "_2012", "0815",
                                   "妈妈", "酱",   "88",   "521",  "z",     "的家"};
const char* const kMemberships[] = {"普通会员", "黄金会员", "白金会员", "钻石会员"};

// Buyer credit ranks: image name and title, from hearts to crowns.
struct CreditRank {
    const char* image;
    const char* title;
    int low, high;
};
const CreditRank kCreditRanks[] = {
    {"b_red_1.gif", "4-10个买家信用积分，请点击查看详情", 4, 10},
    {"b_red_2.gif", "11-40个买家信用积分，请点击查看详情", 11, 40},
    {"b_red_3.gif", "41-90个买家信用积分，请点击查看详情", 41, 90},
    {"b_red_4.gif", "91-150个买家信用积分，请点击查看详情", 91, 150},
    {"b_red_5.gif", "151-250个买家信用积分，请点击查看详情", 151, 250},
    {"b_blue_1.gif", "251-500个买家信用积分，请点击查看详情", 251, 500},
    {"b_blue_2.gif", "501-1000个买家信用积分，请点击查看详情", 501, 1000},
    {"b_blue_3.gif", "1001-2000个买家信用积分，请点击查看详情", 1001, 2000},
    {"b_blue_4.gif", "2001-5000个买家信用积分，请点击查看详情", 2001, 5000},
    {"b_cap_1.gif", "10001-20000个买家信用积分，请点击查看详情", 10001, 20000},
};

const char* const kColours[] = {"黑色", "白色", "米白色", "卡其色", "酒红色", "藏青色", "浅灰色"};
const char* const kSizes[] = {"S", "M", "L", "XL", "XXL", "均码"};
const char* const kBundles[] = {"官方标配", "套餐一", "A&B双拼", "礼盒装"};

const char* const kReviewSentences[] = {"宝贝收到了，质量很好，和卖家描述的一样。",
                                        "物流很快，包装也很仔细，好评！",
                                        "颜色很正，穿上很显瘦，推荐购买。",
                                        "第二次购买了，一如既往的好。",
                                        "性价比很高，客服态度也不错。",
                                        "尺码标准，面料舒服，就是有点线头。",
                                        "给老妈买的，她很喜欢。",
                                        "味道不错，下次还来。",
                                        "一般般吧，对得起这个价格。",
                                        "发货有点慢，不过东西还可以。"};
const char* const kQuotedSentences[] = {"包装上写着\"正品保证\"，确实不错。",
                                        "和图片一样，\"超值\"！"};

const int kPriceCents[] = {990,   1990,  2900,  3900,  5800,  6800,  8900, 9900,
                           12800, 15900, 19900, 25900, 39900, 59900, 89900};

std::string PriceText(int cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d", cents / 100, cents % 100);
    return buf;
}

// The first and the last character of a UTF-8 text.
std::string FirstChar(const std::string& s) {
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
}
std::string LastChar(const std::string& s) {
    std::size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return s.substr(i);
}

std::string BuyerNick(DemoRandom& rng) {
    std::string nick = std::string(Pick(rng, kBuyerHeads)) + Pick(rng, kBuyerTails);
    if (rng.Below(3) == 0) nick += std::to_string(rng.Between(1, 99));
    return nick;
}

std::string Anonymise(const std::string& nick) {
    return FirstChar(nick) + "**" + LastChar(nick);
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A time in the 60 days before `now`, the `position`-th of `count` spread
// evenly from newest to oldest, so a list is newest first.
std::int64_t SpreadTime(std::int64_t now, int position, int count, DemoRandom& rng) {
    const double slot = static_cast<double>(kSpanSeconds - 2) / std::max(count, 1);
    const double back = (position + rng.Real()) * slot;
    return now - 1 - static_cast<std::int64_t>(back);
}

std::int64_t EndOfToday() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_mday += 1;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

std::string FormatLocalTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string PercentEncodeUtf8(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 32 && c < 127 && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

DemoShop::DemoShop(const DemoShopOptions& options) : options_(options) {
    if (options.items < 0 || options.items > kMaxItems)
        throw std::invalid_argument("items must be between 0 and 50000");
    if (options.maxDealRecordsPerItem < 0 || options.maxReviewsPerItem < 0)
        throw std::invalid_argument("the most deal records and reviews cannot be negative");
    if (options.day < 0 || options.day > kMaxDay)
        throw std::invalid_argument("day must be between 0 and " + std::to_string(kMaxDay));
    dayZeroNow_ = options.now != 0 ? options.now : EndOfToday();
    now_ = dayZeroNow_ + static_cast<std::int64_t>(options.day) * kDaySeconds;

    DemoRandom shopRng(options.seed, kShopStream);
    const std::string head = Pick(shopRng, kNickHeads);
    nick_ = head + Pick(shopRng, kNickTails) + std::to_string(shopRng.Between(10, 2026));
    shopName_ = options.tmall ? head + "旗舰店" : nick_ + "的小店";
    userId_ = std::to_string(shopRng.Between(100000000, 2099999999));
    shopId_ = std::to_string(shopRng.Between(10000000, 99999999));
    idBase_ = 520000000000ULL + shopRng.Next() % 90000000000ULL;

    items_.reserve(static_cast<std::size_t>(options.items));
    for (int i = 0; i < options.items; ++i) items_.push_back(MakeItem(i));
    nextIndex_ = options.items;
    if (options.day > 0) PassDays();
}

DemoItem DemoShop::MakeItem(int i) const {
    const DemoShopOptions& options = options_;
    {
        DemoRandom rng(options.seed, kItemStream, static_cast<std::uint64_t>(i));
        DemoItem item;
        item.index = i;
        item.id = std::to_string(idBase_ + static_cast<std::uint64_t>(i) * 137 +
                                 static_cast<std::uint64_t>(rng.Below(137)));

        std::string rest;
        if (rng.Below(5) < 2) rest += Pick(rng, kTitleTags);
        rest += Pick(rng, kTitleSeasons);
        rest += Pick(rng, kTitleStyles);
        rest += Pick(rng, kTitleProducts);
        rest += Pick(rng, kTitleSuffixes);
        item.titleInHiddenInput = i % 4 != 3;
        if (!item.titleInHiddenInput && rng.Below(2) == 0) {
            // A tag inside the heading: the shown title runs the words together.
            const std::string hot = Pick(rng, kHotWords);
            item.title = hot + rest;
            item.titleHtml = "<em class=\"tb-hot\">" + hot + "</em>" + HtmlEscape(rest);
        } else {
            item.title = rest;
            item.titleHtml = HtmlEscape(rest);
        }

        const int cents = Pick(rng, kPriceCents);
        item.dayZeroCents = cents;
        item.price = cents / 100.0;
        item.priceText = PriceText(cents);
        item.priceInHiddenInput = options.tmall ? i % 3 == 0 : i % 3 != 2;
        item.stock = rng.Below(8) == 0 ? 0 : rng.Between(1, 9999);
        item.stockInHiddenInput = i % 5 != 4;

        const double r = rng.Real();
        item.sales = static_cast<int>(r * r * r * 3000);
        if (options.tmall) {
            item.salesSource = SalesSource::ItemDetail;
            item.soldBlockAltForm = i % 2 == 0;
        } else {
            item.salesSource = i % 3 == 1 ? SalesSource::SalesInfo : SalesSource::SoldBlock;
            item.soldBlockAltForm = i % 6 == 0;
        }
        item.pageViews = item.sales * rng.Between(3, 20) + rng.Below(500);
        item.favourites = item.pageViews / rng.Between(5, 30);
        item.shares = rng.Below(item.favourites / 5 + 2);
        // A Taobao page names its review counter ("rateCounterApi:"), whose name
        // holds "counterApi:" too, so its counters stay in the "counterApi:" form.
        item.countersAsApiBeans = options.tmall && i % 2 == 0;

        const int maxDeals = options.maxDealRecordsPerItem;
        item.dealCount = rng.Below(4) == 0 ? maxDeals : rng.Below(maxDeals + 1);
        item.dealLayout = i % 2 == 1 ? DealLayout::Plain : DealLayout::Tabled;
        const int maxReviews = options.maxReviewsPerItem;
        item.reviewListCount = rng.Below(4) == 0 ? maxReviews : rng.Below(maxReviews + 1);
        item.reviewCount = item.reviewListCount + (i % 5 == 0 ? rng.Below(20) : 0);
        item.spuId = std::to_string(rng.Between(100000000, 999999999));
        item.dayZeroDealCount = item.dealCount;
        item.dayZeroReviewListCount = item.reviewListCount;
        return item;
    }
}

const DemoItem* DemoShop::FindItem(std::string_view id) const {
    // Ids grow with the index, so a binary search finds them.
    const auto less = [](const DemoItem& item, std::string_view key) {
        return item.id.size() != key.size() ? item.id.size() < key.size() : item.id < key;
    };
    auto it = std::lower_bound(items_.begin(), items_.end(), id, less);
    return it != items_.end() && it->id == id ? &*it : nullptr;
}

std::string DemoShop::ShopAddress(int port, bool tls) const {
    return std::string(tls ? "https" : "http") + "://shop" + userId_ +
           (options_.tmall ? ".tmall" : ".taobao") + ".localhost:" + std::to_string(port) + "/";
}

int DemoShop::ListPageCount() const {
    const int n = static_cast<int>(items_.size());
    return std::max(1, (n + kItemsPerListPage - 1) / kItemsPerListPage);
}

std::vector<DemoDealRecord> DemoShop::DealRecords(const DemoItem& item) const {
    return DealRecords(item, 0, item.dealCount);
}

std::vector<DemoDealRecord> DemoShop::DealRecords(const DemoItem& item, int first,
                                                  int count) const {
    std::vector<DemoDealRecord> out;
    for (int k = std::max(first, 0); k < item.dealCount && k < first + count; ++k)
        out.push_back(MakeDealRecord(item, k));
    return out;
}

std::vector<DemoReview> DemoShop::Reviews(const DemoItem& item) const {
    return Reviews(item, 0, item.reviewListCount);
}

std::vector<DemoReview> DemoShop::Reviews(const DemoItem& item, int first, int count) const {
    std::vector<DemoReview> out;
    for (int k = std::max(first, 0); k < item.reviewListCount && k < first + count; ++k)
        out.push_back(MakeReview(item, k));
    return out;
}

DemoDealRecord DemoShop::MakeDealRecord(const DemoItem& item, int position) const {
    // Newest first: the orders since day 0 (newest of them first), then the
    // records of day 0, which stay as they were.
    const int later = static_cast<int>(item.laterOrders.size());
    const DemoLaterOrder* order =
        position < later ? &item.laterOrders[static_cast<std::size_t>(later - 1 - position)]
                         : nullptr;
    DemoRandom rng =
        order ? DemoRandom(options_.seed, kLaterDealStream, static_cast<std::uint64_t>(item.index),
                           static_cast<std::uint64_t>(order->serial))
              : DemoRandom(options_.seed, kDealStream, static_cast<std::uint64_t>(item.index),
                           static_cast<std::uint64_t>(position - later));
    DemoDealRecord d;
    const std::string nick = BuyerNick(rng);
    d.anonymous = rng.Below(3) == 0;
    d.buyer = d.anonymous ? Anonymise(nick) : nick;
    const CreditRank& rank = Pick(rng, kCreditRanks);
    d.creditImage = rank.image;
    d.creditTitle = rank.title;
    if (!d.anonymous && rng.Below(5) < 3) d.membership = Pick(rng, kMemberships);
    int cents = order ? order->cents : item.dayZeroCents;
    if (rng.Below(4) == 0) cents = cents * 9 / 10;  // a promotion price
    d.price = cents / 100.0;
    d.priceText = PriceText(cents);
    d.amount = rng.Below(5) == 0 ? rng.Between(2, 5) : 1;
    d.buyTime = SpreadTime(dayZeroNow_, position - later, item.dealCount - later, rng);
    if (order) {
        d.amount = order->amount;
        d.buyTime = order->time;
    }
    d.buyTimeText = FormatLocalTime(d.buyTime);

    // The variant: which keys depend on the item, the values on the deal.
    switch (item.index % 4) {
        case 0:
        case 1: {
            const std::string colour = std::string("颜色分类：") + Pick(rng, kColours);
            d.sku = colour;
            d.skuHtml = "<span>" + colour + "</span>";
            if (item.index % 4 == 0) {
                const std::string size = std::string("尺码：") + Pick(rng, kSizes);
                d.sku += " " + size;
                d.skuHtml += " <span>" + size + "</span>";
            }
            break;
        }
        case 2: {
            const std::string bundle = std::string("套餐类型：") + Pick(rng, kBundles);
            d.sku = bundle;
            d.skuHtml = HtmlEscape(bundle);
            break;
        }
        default:
            break;  // an item without variants
    }
    return d;
}

DemoReview DemoShop::MakeReview(const DemoItem& item, int position) const {
    const int later = static_cast<int>(item.laterReviews.size());
    const DemoLaterReview* fresh =
        position < later ? &item.laterReviews[static_cast<std::size_t>(later - 1 - position)]
                         : nullptr;
    DemoRandom rng =
        fresh
            ? DemoRandom(options_.seed, kLaterReviewStream, static_cast<std::uint64_t>(item.index),
                         static_cast<std::uint64_t>(fresh->serial))
            : DemoRandom(options_.seed, kReviewStream, static_cast<std::uint64_t>(item.index),
                         static_cast<std::uint64_t>(position - later));
    DemoReview r;
    r.text = Pick(rng, kReviewSentences);
    if (rng.Below(5) == 0)
        r.text += Pick(rng, kQuotedSentences);
    else if (rng.Below(2) == 0)
        r.text += Pick(rng, kReviewSentences);
    r.jsonText = JsonEscape(r.text);
    r.rateContent = r.jsonText.substr(0, r.jsonText.find('"'));
    r.vipLevel = rng.Below(7);
    const std::string nick = BuyerNick(rng);
    r.nick = rng.Below(4) == 0 ? nick : Anonymise(nick);
    r.id = fresh
               ? std::to_string(240000000000ULL + static_cast<std::uint64_t>(item.index) * 100000 +
                                static_cast<std::uint64_t>(fresh->serial))
               : std::to_string(230000000000ULL + static_cast<std::uint64_t>(item.index) * 100000 +
                                static_cast<std::uint64_t>(position - later));
    const CreditRank& rank = Pick(rng, kCreditRanks);
    r.ratePic = rank.image;
    r.rateSum = rng.Between(rank.low, rank.high);
    r.date = SpreadTime(dayZeroNow_, position - later, item.reviewListCount - later, rng);
    if (fresh) r.date = fresh->time;
    r.dateText = FormatLocalTime(r.date);
    return r;
}

}  // namespace vekt::demo
