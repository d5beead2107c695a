#include "harvest/RunProgress.h"

#include <algorithm>
#include <utility>

namespace vekt {

bool RunProgress::Add(const RunEvent& event) {
    if (const auto* listed = std::get_if<ItemsListed>(&event)) {
        listed_ = listed->listed;
        if (!std::exchange(named_, true) && !listed->seller.empty()) name_ = listed->seller;
        return false;
    }
    if (!std::holds_alternative<ItemStarted>(event)) return false;
    ++started_;
    return true;
}

std::string RunProgress::Text() const {
    return "正在读取 " + name_ + "（" + std::to_string(started_) + "/" +
           std::to_string(std::max(listed_, started_)) + "）";
}

}  // namespace vekt
