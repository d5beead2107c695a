#include "text/ShopProfile.h"

#include "net/PageFetcher.h"
#include "text/TBTools.h"

namespace vekt {

ShopProfile ParseShopProfile(std::string_view page) {
    ShopProfile profile;
    std::string& nick = profile.nick;
    nick = Trim(ExtractBetween(page, "\"user_nick\": \"", "\""));
    if (nick.empty())
        nick = Trim(ExtractBetween(page, "<a href=\"#\" class=\"hCard fn\">", "</a>"));
    if (nick.find('%') != std::string::npos) nick = PercentUtf8Decode(nick);

    std::string& shopId = profile.shopId;
    shopId = Trim(ExtractBetween(page, "\"shopId\":\"", "\""));
    if (shopId.empty()) shopId = Trim(ExtractBetween(page, "collect_item_relation---", "-"));

    std::string& userId = profile.userId;
    userId = Trim(ExtractBetween(page, "\"userId\":\"", "\""));
    if (userId.empty()) userId = Trim(ExtractBetween(page, "\"userId\": \"", "\""));
    if (userId.empty()) userId = Trim(ExtractBetween(page, "user_id=", "&"));
    return profile;
}

bool ReadShopProfile(PageFetcher& fetcher, const std::string& address, std::string& nick,
                     std::string& userId, std::string& shopId) {
    if (Trim(address).empty()) return false;
    std::string page;
    try {
        page = fetcher.Get(address);
    } catch (const FetchError&) {
        return false;
    }
    ShopProfile profile = ParseShopProfile(page);
    nick = std::move(profile.nick);
    userId = std::move(profile.userId);
    shopId = std::move(profile.shopId);
    return true;
}

}  // namespace vekt
