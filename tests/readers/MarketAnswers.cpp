#include "MarketAnswers.h"

namespace vekt::test {

namespace {

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

std::vector<DealRowText> NumberedDealRows(int count, int first) {
    std::vector<DealRowText> rows;
    for (int i = first; i < first + count; ++i) {
        DealRowText row;
        row.buyer = "买家" + std::to_string(i);
        // Newest first, one minute apart.
        const int minutes = 24 * 60 - i % (24 * 60);
        row.time = "2013-04-05 " + Two(minutes / 60 % 24) + ":" + Two(minutes % 60) + ":09";
        rows.push_back(row);
    }
    return rows;
}

std::string TabledDealAnswer(const HostSettings& hosts, const std::vector<DealRowText>& rows,
                             const std::string& detailParams) {
    std::string html =
        R"(<table class=\"tb-list\"><thead><tr><th>买家</th><th>价格</th></tr></thead><tbody>)";
    for (const DealRowText& r : rows) {
        html += R"(<tr class=\"tb-row\"><td class=\"tb-buyer\">)";
        if (r.anonymous) {
            // "b**3": the visible ends around the masked middle.
            const auto stars = r.buyer.find("**");
            html += R"(<span class=\"tb-sellnick\">)" + r.buyer.substr(0, stars) +
                    "<span class=tb-anonymous>**</span>" + r.buyer.substr(stars + 2) + "</span>";
        } else {
            html += R"(<a href=\"http://member.localhost/show?nick=x\" target=\"_blank\">)" +
                    r.buyer + "</a>";
        }
        html += R"( <a href=\")" + hosts.membershipHost + R"(\" title=\")" + r.userClass +
                R"(\"><img src=\"vip.png\"></a><img src=\")" + hosts.creditImageHost + "/newrank/" +
                r.creditFile + R"(\" title=\")" + r.creditTitle + R"(\"></td>)";
        html += R"(<td class=\"tb-price\"> )" + r.price + " </td>";
        html += R"(<td class=\"tb-amount\">)" + r.amount + "</td>";
        html += R"(<td class=\"tb-time\">)" + r.time + "</td>";
        html += R"(<td class=\"tb-sku\">)" + r.sku + "</td></tr>\n";
    }
    html += "</tbody></table>";
    if (!detailParams.empty())
        html += R"(<div><a class=\"J_TAjaxTrigger\" detail:params=\")" + detailParams +
                R"(\">下一页</a></div>)";
    return R"(TShop.mods.DealRecord.reload({"html":")" + html + R"(","type":"list"}))";
}

std::string PlainDealAnswer(const std::vector<DealRowText>& rows) {
    std::string html = R"(<table class=\"tb-list\"><tr><th>买家</th></tr>)";
    for (const DealRowText& r : rows) {
        std::string buyer = r.buyer;
        if (r.anonymous) {
            const auto stars = buyer.find("**");
            buyer = buyer.substr(0, stars) + "<span class=tb-anonymous>**</span>" +
                    buyer.substr(stars + 2);
        }
        html += R"(<tr><td class=\"cell-align-l\">)" + buyer + R"( <img src=\"rank.gif\"></td>)";
        html += "<td><em>" + r.price + "</em></td>";
        html += "<td>" + r.amount + "</td>";
        html += "<td>" + r.time + "</td>";
        html += R"(<td class=\"tb-sku\">)" + r.sku + "</td></tr>\n";
    }
    html += "</table>";
    return R"(TShop.mods.DealRecord.reload({"html":")" + html + R"("}))";
}

std::vector<ReviewText> NumberedReviews(int count, int first) {
    std::vector<ReviewText> reviews;
    for (int i = first; i < first + count; ++i) {
        ReviewText r;
        r.text = "评价第" + std::to_string(i) + "条";
        r.nick = "评价人" + std::to_string(i);
        r.id = std::to_string(900000 + i);
        const int minutes = 24 * 60 - i % (24 * 60);
        r.date = "2013-05-06 " + Two(minutes / 60 % 24) + ":" + Two(minutes % 60) + ":00";
        reviews.push_back(r);
    }
    return reviews;
}

std::string ReviewListAnswer(int pages, const std::vector<ReviewText>& reviews) {
    std::string json = R"({"qnaDisabled":true,"watershed":100,"maxPage":)" + std::to_string(pages) +
                       R"(,"pages":)" + std::to_string(pages) + R"(,"comments":[)";
    bool first = true;
    for (const ReviewText& r : reviews) {
        if (!first) json += ",";
        first = false;
        json += R"({"aliMallSeller":false,"rateContent":")" + r.text + R"(","userVipLevel":)" +
                r.vipLevel + R"(,"displayUserNick":")" + r.nick + R"(","id":)" + r.id +
                R"(,"displayRatePic":")" + r.ratePic + R"(","rateDate":")" + r.date +
                R"(","dispalyRateSum":)" + r.rateSum + R"(,"appendComment":null})";
    }
    json += "]}";
    return json;
}

}  // namespace vekt::test
