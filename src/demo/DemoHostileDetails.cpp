#include "demo/DemoHostileDetails.h"

namespace vekt::demo {
namespace {

// About 8 MB: two million "<tr>".
constexpr std::size_t kAnswerBytes = 8'000'000;

// `head`, then `piece` until the answer is about kAnswerBytes long, then `tail`.
std::shared_ptr<const std::string> Repeated(std::string_view head, std::string_view piece,
                                            std::string_view tail) {
    auto text = std::make_shared<std::string>(head);
    text->reserve(kAnswerBytes + piece.size() + tail.size());
    while (text->size() + piece.size() <= kAnswerBytes) text->append(piece);
    text->append(tail);
    return text;
}

}  // namespace

std::string_view HostileDetailsName(HostileDetails shape) {
    switch (shape) {
        case HostileDetails::None:
            return "none";
        case HostileDetails::OpenRows:
            return "open-rows";
        case HostileDetails::EmptyRows:
            return "empty-rows";
    }
    return "none";
}

std::optional<HostileDetails> HostileDetailsFromName(std::string_view name) {
    for (HostileDetails shape :
         {HostileDetails::None, HostileDetails::OpenRows, HostileDetails::EmptyRows})
        if (HostileDetailsName(shape) == name) return shape;
    return std::nullopt;
}

HostileDetailAnswers MakeHostileDetailAnswers(HostileDetails shape) {
    // The deal-record service's callback with its HTML in a JSON string, and
    // the review list's JSON, as the real services frame them (ASCII, so the
    // same bytes in GBK).
    constexpr std::string_view kDealHead = R"(TShop.mods.DealRecord.reload({"html":"<tbody>)";
    constexpr std::string_view kReviewHead = R"({"qnaDisabled":true,"pages":9,"comments":[)";
    switch (shape) {
        case HostileDetails::None:
            return {};
        case HostileDetails::OpenRows:
            return {Repeated(kDealHead, "<tr>", R"("}))"),
                    Repeated(kReviewHead, R"({"aliMallSeller":false,)", "]}")};
        case HostileDetails::EmptyRows:
            return {Repeated(kDealHead, "<tr></tr>", R"(</tbody>"}))"),
                    Repeated(kReviewHead, R"({"aliMallSeller":false},)", "{}]}")};
    }
    return {};
}

}  // namespace vekt::demo
