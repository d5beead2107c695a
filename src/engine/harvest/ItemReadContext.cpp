#include "harvest/ItemReadContext.h"

#include <algorithm>

#include "harvest/Downloader.h"

namespace vekt {

std::string ItemReadContext::Get(MarketRequest request, const std::string& address) {
    try {
        return downloader.Get(request, address, itemId);
    } catch (const FetchError& error) {
        if (error.Aborted()) fetchCut = true;
        throw;
    }
}

void ItemReadContext::NoteDefault(const std::string& field) {
    if (std::find(defaults.begin(), defaults.end(), field) == defaults.end())
        defaults.push_back(field);
}

void ItemReadContext::NoteCut(const std::string& pages, CutReason why) {
    const std::string entry = pages + " (" + CutReasonName(why) + ")";
    if (std::find(cutPages.begin(), cutPages.end(), entry) == cutPages.end())
        cutPages.push_back(entry);
}

std::string ItemReadContext::PartialDetail() const {
    auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
        return text;
    };
    std::string detail;
    if (!defaults.empty()) detail = "defaults: " + join(defaults);
    if (!cutPages.empty())
        detail += (detail.empty() ? "" : "; ") + std::string("cut: ") + join(cutPages);
    return detail;
}

}  // namespace vekt
