#pragma once

#include <optional>
#include <string_view>

namespace vekt {

// The bounds of a run's settings as the windows take them: the harvest
// window and the watch list check what is typed here, the same way, so
// that one never takes what the other refuses.
inline constexpr int kMaxRunThreads = 30;
// Deal records or reviews read per item; 0 means all of them.
inline constexpr int kMaxRecordLimit = 1000000;
// What an empty limit field stands for.
inline constexpr int kDefaultRecordLimit = 300;

// A typed record limit: blanks around it are dropped, an empty text is the
// default, and otherwise only the digits of a whole number from 0 to
// kMaxRecordLimit are taken (no sign, no fraction, nothing after it). None
// for anything else, so that "-5" or "99999999999999" is never read as
// some other limit.
std::optional<int> ParseRecordLimit(std::string_view typed);

}  // namespace vekt
