#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "harvest/RunEvent.h"

namespace vekt {

// How far a run has come, counted from its events: the items started so far
// and the items listed, under the shop's name; the shop's seller once its
// first list page has named it (unless the name was a seller already).
class RunProgress {
public:
    RunProgress(std::string name, bool named) : name_(std::move(name)), named_(named) {}

    // True when `event` moved the progress on (an item started).
    bool Add(const RunEvent& event);
    // "正在读取 <name>（n/m）" (UTF-8): items started, and items listed (at
    // least as many).
    std::string Text() const;

private:
    std::string name_;
    bool named_;
    std::int64_t started_ = 0;
    std::int64_t listed_ = 0;
};

}  // namespace vekt
