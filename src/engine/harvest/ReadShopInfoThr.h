#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harvest/ShopReaderResult.h"

namespace vekt {

class FetchError;
class PageFetcher;
class RegexMatcher;
struct RunState;

// The shop reader of a harvest run: from the typed address (a shop page or an
// item page) it takes the seller's identity, normalises the shop address,
// hands the run's ShopList row to the sink and reads every item-list page,
// handing each page's item ids to the run. It ends with its end event
// (ShopReaderEnded), which carries what it found.
class TReadShopInfo {
public:
    explicit TReadShopInfo(std::shared_ptr<RunState> run);
    ~TReadShopInfo();

    void SetInputText(std::string text) { inputText_ = std::move(text); }
    void SetSID(std::string sid) { sid_ = std::move(sid); }

    // Runs Execute on a new worker thread of the run; the thread owns the
    // reader and frees it at its end.
    static bool Start(std::unique_ptr<TReadShopInfo> self);
    void Execute();

private:
    ShopReaderResult ReadShop();
    // The shop page or the first list page failed (or stayed blocked):
    // notes why for the run, returns `result`.
    ShopReaderResult ShopUnread(ShopReaderResult result, const std::string& what,
                                const FetchError& error);
    void LoseListPage(int number, const FetchError& error);
    void NormaliseShopUrl();
    void StoreShopRecord();
    void ParseListPage(const std::string& page);
    void SyncLog(const std::string& text);

    std::shared_ptr<RunState> run_;
    std::string inputText_;
    std::string sid_;
    std::string wwName_;  // GBK, as the page has it
    std::string seller_;  // the stored seller (UTF-8), once the snapshot row is stored
    std::string shopUrl_;
    std::string ownerId_;
    std::string shopHostId_;
    std::unique_ptr<PageFetcher> fetcher_;
    std::unique_ptr<RegexMatcher> regex_;
    std::vector<std::string> pageIds_;
    // Whether the shop page or the first list page stayed blocked, and why
    // the shop was not read: sent in the reader's end event.
    bool blocked_ = false;
    std::string problem_;
};

// Lower-cases the address, cuts it back to "http://" + host + "/" (or
// "https://" + host + "/" for an https address), turns an
// item-page host into the shop address of `shopHostId` under the Taobao
// domain, and moves a "mall." + Taobao domain host to the Tmall domain.
struct HostSettings;
std::string NormaliseShopAddress(std::string address, const std::string& shopHostId,
                                 const HostSettings& hosts);

// The item ids of one item-list page, in page order (duplicates kept).
std::vector<std::string> ReadListPageIds(const std::string& page, RegexMatcher& regex);

}  // namespace vekt
