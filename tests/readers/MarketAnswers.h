#pragma once

#include <string>
#include <vector>

#include "net/HostSettings.h"

namespace vekt::test {

// Answers shaped like the marketplace's deal-record and review services,
// written in UTF-8 here and sent as GBK (Utf8ToGbk) by the callers.

struct DealRowText {
    std::string buyer = "买家";  // the nick, or "b**3" style for anonymous rows
    bool anonymous = false;
    std::string price = "12.50";
    std::string amount = "2";
    std::string time = "2013-04-05 18:07:09";
    std::string sku = "颜色分类:红色";  // HTML of the variant cell
    std::string creditFile = "b_red_2.gif";
    std::string creditTitle = "3个心";
    std::string userClass = "VIP会员";
};

// `count` rows whose buyer and time differ by their number (from `first` on).
std::vector<DealRowText> NumberedDealRows(int count, int first = 1);

// One tabled answer ("<tbody>" rows). `detailParams` (as it stands in the
// HTML, so "&amp;" escaped) is the paging marker; empty leaves it out.
std::string TabledDealAnswer(const HostSettings& hosts, const std::vector<DealRowText>& rows,
                             const std::string& detailParams = "");
// One plain answer ("cell-align-l" rows, no table body).
std::string PlainDealAnswer(const std::vector<DealRowText>& rows);

struct ReviewText {
    std::string text = "很好,质量不错";
    std::string nick = "t**y";
    std::string id = "1001";
    std::string vipLevel = "2";
    std::string ratePic = "b_red_3.gif";
    std::string date = "2013-04-05 18:07:09";
    std::string rateSum = "250";
};

std::vector<ReviewText> NumberedReviews(int count, int first = 1);
// One review-list answer with its "pages" value.
std::string ReviewListAnswer(int pages, const std::vector<ReviewText>& reviews);

}  // namespace vekt::test
