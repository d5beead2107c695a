#include "net/PageFetcher.h"
#include "text/TBTools.h"

namespace vekt {

bool ReadShopProfile(PageFetcher& fetcher, const std::string& address, std::string& nick,
                     std::string& userId, std::string& shopId) {
    if (Trim(address).empty()) return false;
    std::string page;
    try {
        page = fetcher.Get(address);
    } catch (const FetchError&) {
        return false;
    }

    nick = Trim(ExtractBetween(page, "\"user_nick\": \"", "\""));
    if (nick.empty())
        nick = Trim(ExtractBetween(page, "<a href=\"#\" class=\"hCard fn\">", "</a>"));
    if (nick.find('%') != std::string::npos) nick = PercentUtf8Decode(nick);

    shopId = Trim(ExtractBetween(page, "\"shopId\":\"", "\""));
    if (shopId.empty()) shopId = Trim(ExtractBetween(page, "collect_item_relation---", "-"));

    userId = Trim(ExtractBetween(page, "\"userId\":\"", "\""));
    if (userId.empty()) userId = Trim(ExtractBetween(page, "\"userId\": \"", "\""));
    if (userId.empty()) userId = Trim(ExtractBetween(page, "user_id=", "&"));
    return true;
}

}  // namespace vekt
