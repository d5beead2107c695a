#include <gtest/gtest.h>

#include <stdexcept>

#include "MarketAnswers.h"
#include "harvest/DealPageParser.h"
#include "harvest/PositionalDate.h"
#include "harvest/ReviewPageParser.h"
#include "text/Gbk.h"
#include "text/RegexMatcher.h"

namespace vekt {
namespace {

using test::DealRowText;
using test::ReviewText;

DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

TEST(DateTimeFromPositions, ReadsFieldsByPosition) {
    struct Case {
        const char* text;
        DateTime expected;
    };
    const Case cases[] = {
        {"2013-04-05 18:07:09", At(2013, 4, 5, 18, 7, 9)},
        {"2013/04/05 18.07.09", At(2013, 4, 5, 18, 7, 9)},  // only the positions count
        {"2013-04-05", At(2013, 4, 5)},                     // time fields default to 0
        {"", At(1900, 1, 1)},                               // every field defaults
        {"2013-4-5 8:07", At(2013, 1, 8, 7)},  // month "4-" is no number; day " 8", hour "07"
        {"2012-02-29 23:59:59", At(2012, 2, 29, 23, 59, 59)},
    };
    for (const Case& c : cases) EXPECT_EQ(DateTimeFromPositions(c.text), c.expected) << c.text;
    for (const char* impossible :
         {"2013-02-29 00:00:00", "2013-13-01", "2013-04-31", "2013-04-05 25:00:00"})
        EXPECT_THROW(DateTimeFromPositions(impossible), std::invalid_argument) << impossible;
}

class DealParse : public ::testing::Test {
protected:
    HostSettings hosts = HostSettings::ForLocalMarket(8123);
    RegexMatcher regex;
    DealPage Parse(const std::string& utf8Answer) {
        return ParseDealPage(Utf8ToGbk(utf8Answer), hosts, regex);
    }
};

TEST_F(DealParse, TabledRowGivesEveryField) {
    DealRowText r;
    r.buyer = "张三's 店";
    r.sku = "颜色分类:红色&amp;蓝色<br/>尺码:XL";
    const DealPage page = Parse(test::TabledDealAnswer(hosts, {r}));
    ASSERT_FALSE(page.Failed()) << page.error;
    ASSERT_EQ(page.rows.size(), 1u);
    const DealRow& row = page.rows[0];
    EXPECT_EQ(row.buyer, "张三's 店");
    EXPECT_EQ(row.userType, 1);
    EXPECT_EQ(row.credit, "b_red_2.gif");
    EXPECT_EQ(row.creditTitle, "3个心");
    EXPECT_EQ(row.userClass, "VIP会员");
    EXPECT_DOUBLE_EQ(row.price, 12.5);
    EXPECT_EQ(row.amount, 2);
    EXPECT_EQ(row.buyTime, At(2013, 4, 5, 18, 7, 9));
    EXPECT_EQ(row.sku, "颜色分类:红色&蓝色\n尺码:XL");
}

TEST_F(DealParse, AnonymousTabledRowJoinsTheVisibleEnds) {
    DealRowText r;
    r.buyer = "b**3";
    r.anonymous = true;
    const DealPage page = Parse(test::TabledDealAnswer(hosts, {r}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].buyer, "b**3");
    EXPECT_EQ(page.rows[0].userType, 0);
}

TEST_F(DealParse, PlainRowsWithNamedAndAnonymousBuyers) {
    DealRowText named;
    named.buyer = "李四";
    named.price = "8.00";
    named.amount = "3";
    DealRowText anonymous;
    anonymous.buyer = "王**五";
    anonymous.anonymous = true;
    anonymous.time = "2013-04-04 09:00:00";
    const DealPage page = Parse(test::PlainDealAnswer({named, anonymous}));
    ASSERT_FALSE(page.Failed()) << page.error;
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].buyer, "李四");
    EXPECT_EQ(page.rows[0].userType, 1);
    EXPECT_DOUBLE_EQ(page.rows[0].price, 8.0);
    EXPECT_EQ(page.rows[0].amount, 3);
    EXPECT_EQ(page.rows[0].buyTime, At(2013, 4, 5, 18, 7, 9));
    EXPECT_EQ(page.rows[0].sku, "颜色分类:红色");
    EXPECT_EQ(page.rows[1].buyer, "王**五");
    EXPECT_EQ(page.rows[1].userType, 0);
    EXPECT_EQ(page.rows[1].buyTime, At(2013, 4, 4, 9));
}

TEST_F(DealParse, RowWithoutBuyerAndPriceIsPassedOver) {
    DealRowText empty;
    empty.buyer = " ";
    empty.price = "";
    DealRowText priceOnly = empty;
    priceOnly.price = "3.5";
    for (const auto& answer : {test::TabledDealAnswer(hosts, {empty, priceOnly}),
                               test::PlainDealAnswer({empty, priceOnly})}) {
        const DealPage page = Parse(answer);
        ASSERT_EQ(page.rows.size(), 1u);
        EXPECT_DOUBLE_EQ(page.rows[0].price, 3.5);
    }
}

TEST_F(DealParse, ImpossibleTimeKeepsTheRowsBeforeIt) {
    auto rows = test::NumberedDealRows(5);
    rows[2].time = "2013-02-30 10:00:00";
    rows[3].buyer = "";  // a row that would be passed over still fails with its time
    rows[3].price = "";
    for (const auto& answer : {test::TabledDealAnswer(hosts, rows), test::PlainDealAnswer(rows)}) {
        const DealPage page = Parse(answer);
        EXPECT_TRUE(page.Failed());
        ASSERT_EQ(page.rows.size(), 2u);
        EXPECT_EQ(page.rows[1].buyer, "买家2");
    }
}

TEST_F(DealParse, AnswerCutShortKeepsTheWholeRows) {
    const std::string full = test::TabledDealAnswer(hosts, test::NumberedDealRows(3));
    // Cut inside the third row: no "</tbody>", so the whole answer is searched.
    const std::string gbk = Utf8ToGbk(full);
    const auto third = gbk.rfind("<tr ");
    const DealPage page = ParseDealPage(gbk.substr(0, third + 40), hosts, regex);
    EXPECT_FALSE(page.Failed());
    EXPECT_EQ(page.rows.size(), 2u);
    const std::string plain = Utf8ToGbk(test::PlainDealAnswer(test::NumberedDealRows(3)));
    EXPECT_EQ(ParseDealPage(plain.substr(0, plain.size() - 30), hosts, regex).rows.size(), 2u);
    for (size_t cut = 0; cut < plain.size(); cut += 7)
        ParseDealPage(plain.substr(0, cut), hosts, regex);
}

// A real page has 15 rows; up to 1,000 are still read, and an answer with
// more is no page at all: none of its rows is kept.
TEST_F(DealParse, MoreThanAThousandRowsRefuseTheAnswer) {
    for (const bool tabled : {true, false}) {
        for (const int count : {1000, 1001}) {
            SCOPED_TRACE(std::to_string(count) + (tabled ? " tabled" : " plain"));
            const auto rows = test::NumberedDealRows(count);
            const DealPage page =
                Parse(tabled ? test::TabledDealAnswer(hosts, rows) : test::PlainDealAnswer(rows));
            EXPECT_EQ(page.refused, count > 1000);
            EXPECT_EQ(page.Failed(), count > 1000);
            EXPECT_EQ(page.rows.size(), count > 1000 ? 0u : 1000u);
        }
    }
}

// An answer whose rows begin and never end (or end once, thousands of row
// starts later) is no page: it fails, where an empty list reads as no
// records.
TEST_F(DealParse, RowsThatNeverEndFailThePageWhereAnEmptyListDoesNot) {
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string head = R"(X({"html":")";
    const std::string plainStart = R"(<td class=\"cell-align-l\">)";
    struct Case {
        const char* name;
        std::string answer;
        bool failed;
    } cases[] = {
        {"tabled, open rows", head + "<tbody>" + repeat("<tr>", 3000) + R"("}))", true},
        {"tabled, open rows in a closed body",
         head + "<tbody>" + repeat("<tr>", 3000) + "</tbody>\"})", true},
        {"tabled, one end after thousands of starts",
         head + "<tbody>" + repeat("<tr>", 3000) + "</tr></tbody>\"})", true},
        {"plain, open rows", head + repeat(plainStart + "b", 3000) + R"("}))", true},
        {"tabled, empty list", test::TabledDealAnswer(hosts, {}), false},
        {"plain, empty list", test::PlainDealAnswer({}), false},
        {"empty answer", "", false},
        {"no table at all", head + R"(<p>nothing</p>"}))", false},
    };
    for (const Case& c : cases) {
        const DealPage page = Parse(c.answer);
        EXPECT_EQ(page.Failed(), c.failed) << c.name << ": " << page.error;
        EXPECT_FALSE(page.refused) << c.name;
        EXPECT_TRUE(page.rows.empty()) << c.name;
    }
    // A page with rows keeps them even when rows that never end follow.
    std::string cut = Utf8ToGbk(test::TabledDealAnswer(hosts, test::NumberedDealRows(2)));
    cut = cut.substr(0, cut.find("</tbody>")) + repeat("<tr>", 50);
    const DealPage kept = ParseDealPage(cut, hosts, regex);
    EXPECT_FALSE(kept.Failed());
    EXPECT_EQ(kept.rows.size(), 2u);
}

TEST_F(DealParse, ControlCharactersAreDropped) {
    DealRowText r;
    r.buyer = std::string("张") + '\0' + "三" + '\x1b';
    r.creditTitle = std::string("3个") + '\x7f' + "心";
    r.sku = std::string("颜色") + '\t' + "分类:红色" + '\x01';
    const DealPage page = Parse(test::TabledDealAnswer(hosts, {r}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].buyer, "张三");
    EXPECT_EQ(page.rows[0].creditTitle, "3个心");
    EXPECT_EQ(page.rows[0].sku, "颜色 分类:红色");  // the tab is white space to the HTML
}

TEST_F(DealParse, UndecodableBytesStillGiveRows) {
    // A UTF-8 answer where GBK is expected, plus a lone lead byte: texts come
    // out garbled but defined, and the row structure is read as usual.
    std::string answer = test::TabledDealAnswer(hosts, test::NumberedDealRows(3));
    answer.insert(answer.find("买家1"), "\x81");
    const DealPage page = ParseDealPage(answer, hosts, regex);
    EXPECT_FALSE(page.Failed()) << page.error;
    EXPECT_EQ(page.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(page.rows[0].price, 12.5);
}

class ReviewParse : public ::testing::Test {
protected:
    RegexMatcher regex;
    ReviewPage Parse(int pageNumber, const std::string& utf8Answer) {
        return ParseReviewPage(pageNumber, Utf8ToGbk(utf8Answer), regex);
    }
};

TEST_F(ReviewParse, ReviewGivesEveryField) {
    ReviewText r;
    r.text = R"(很好 \u003cb\u003e 不错)";
    r.vipLevel = "3";
    r.rateSum = "1024";
    const ReviewPage page = Parse(1, test::ReviewListAnswer(2, {r}));
    ASSERT_FALSE(page.Failed()) << page.error;
    EXPECT_EQ(page.pages, 2);
    ASSERT_EQ(page.rows.size(), 1u);
    const ReviewRow& row = page.rows[0];
    EXPECT_EQ(row.text, R"(很好 \u003cb\u003e 不错)");  // escapes are kept
    EXPECT_EQ(row.vipLevel, 3);
    EXPECT_EQ(row.nick, "t**y");
    EXPECT_EQ(row.id, "1001");
    EXPECT_EQ(row.ratePic, "b_red_3.gif");
    EXPECT_EQ(row.date, At(2013, 4, 5, 18, 7, 9));
    EXPECT_EQ(row.rateSum, 1024);
}

TEST_F(ReviewParse, EscapedQuoteEndsTheTextAfterTheBackslash) {
    ReviewText r;
    r.text = R"(他说\"好\"吧)";
    const ReviewPage page = Parse(1, test::ReviewListAnswer(1, {r}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].text, R"(他说\)");
    EXPECT_EQ(page.rows[0].nick, "t**y");
}

TEST_F(ReviewParse, PagesValueBelowThePageNumberReadsNothing) {
    const auto reviews = test::NumberedReviews(20);
    EXPECT_TRUE(Parse(1, test::ReviewListAnswer(0, reviews)).rows.empty());
    EXPECT_TRUE(Parse(3, test::ReviewListAnswer(2, reviews)).rows.empty());
    EXPECT_EQ(Parse(2, test::ReviewListAnswer(2, reviews)).rows.size(), 20u);
    // The value may close an object: "}" is removed before it is read.
    EXPECT_EQ(ReviewPagesValue(R"({"a":{"pages":7},"b":1})"), 7);
    EXPECT_EQ(ReviewPagesValue(R"({"pages":7})"), 0);  // no comma after it
}

TEST_F(ReviewParse, ReviewWithoutNickAndTextIsPassedOver) {
    ReviewText blank;
    blank.nick = " ";
    blank.text = "";
    ReviewText textOnly = blank;
    textOnly.text = "好";
    const ReviewPage page = Parse(1, test::ReviewListAnswer(1, {blank, textOnly}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].text, "好");
}

TEST_F(ReviewParse, ImpossibleDateKeepsTheReviewsBeforeIt) {
    auto reviews = test::NumberedReviews(5);
    reviews[3].date = "2013-00-10 10:00:00";
    reviews[3].nick = reviews[3].text = "";  // would be passed over; still fails
    const ReviewPage page = Parse(1, test::ReviewListAnswer(1, reviews));
    EXPECT_TRUE(page.Failed());
    EXPECT_EQ(page.rows.size(), 3u);
}

TEST_F(ReviewParse, CutShortAndLargeAnswers) {
    const std::string gbk = Utf8ToGbk(test::ReviewListAnswer(1, test::NumberedReviews(3)));
    // Cut inside the last review: it has no closing brace and is not read.
    EXPECT_EQ(ParseReviewPage(1, gbk.substr(0, gbk.size() - 10), regex).rows.size(), 2u);
    for (size_t cut = 0; cut < gbk.size(); cut += 5) ParseReviewPage(1, gbk.substr(0, cut), regex);
    EXPECT_EQ(Parse(1, test::ReviewListAnswer(1, test::NumberedReviews(1000))).rows.size(), 1000u);
    const ReviewPage flood = Parse(1, test::ReviewListAnswer(1, test::NumberedReviews(1001)));
    EXPECT_TRUE(flood.refused);
    EXPECT_TRUE(flood.Failed());
    EXPECT_TRUE(flood.rows.empty());
}

// Reviews that begin and never end are no page; a list without reviews, or
// one whose pages end before this one, reads as no reviews.
TEST_F(ReviewParse, ReviewsThatNeverEndFailThePageWhereAnEmptyListDoesNot) {
    std::string open;
    for (int i = 0; i < 3000; ++i) open += R"({"aliMallSeller":false,)";
    struct Case {
        const char* name;
        std::string answer;
        bool failed;
    } cases[] = {
        {"open reviews", R"({"pages":9,"comments":[)" + open, true},
        {"one end after thousands of starts", R"({"pages":9,"comments":[)" + open + "]}", true},
        {"empty list", test::ReviewListAnswer(1, {}), false},
        {"no pages", test::ReviewListAnswer(0, {}), false},
        // An answer without a "pages" value is no review list.
        {"empty answer", "", true},
        {"a deal page instead", R"(X({"html":"<tbody><tr><tr><tr>"}))", true},
    };
    for (const Case& c : cases) {
        const ReviewPage page = Parse(1, c.answer);
        EXPECT_EQ(page.Failed(), c.failed) << c.name << ": " << page.error;
        EXPECT_TRUE(page.rows.empty()) << c.name;
    }
}

// Tabs and line breaks stay in a review text; every other control
// character goes, from the text and from the other fields.
TEST_F(ReviewParse, ControlCharactersAreDropped) {
    ReviewText r;
    r.text = std::string("好\t用") + '\0' + "\r\n再买" + '\x1b' + '\x7f';
    r.nick = std::string("t") + '\0' + "**y\n";
    const ReviewPage page = Parse(1, test::ReviewListAnswer(1, {r}));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].text, "好\t用\r\n再买");
    EXPECT_EQ(page.rows[0].nick, "t**y");
}

}  // namespace
}  // namespace vekt
