#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vekt::demo {

// Deal-record and review answers that are no pages, served for every item
// instead of its own (vekt-demo-market --hostile-details): each about 8 MB,
// the size that once cost a harvest of 30 downloaders 700 MB.
enum class HostileDetails {
    None,
    OpenRows,   // row starts that never close: "<tbody><tr><tr>..." and "{"aliMallSeller":..."
    EmptyRows,  // closed rows with nothing in them, far more than a page holds
};

// The option's word for a shape ("open-rows", "empty-rows", "none").
std::string_view HostileDetailsName(HostileDetails shape);
// The shape of an option's word; nothing when the word names none.
std::optional<HostileDetails> HostileDetailsFromName(std::string_view name);

// The two answers of a shape, GBK bytes, made once and shared by every request.
struct HostileDetailAnswers {
    std::shared_ptr<const std::string> deals;
    std::shared_ptr<const std::string> reviews;
};
// Empty pointers for HostileDetails::None.
HostileDetailAnswers MakeHostileDetailAnswers(HostileDetails shape);

}  // namespace vekt::demo
