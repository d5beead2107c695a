#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/RegexMatcher.h"

namespace vekt {

// Why a deal-record or review answer that gave no row to store is no page,
// or "" when it is an empty list. `matched` rows were found in `rows`, each
// beginning with `rowStart`. An empty list holds no row start, or only rows
// that were passed over; an answer whose rows begin more often than they
// were found (rows that start and never end, the end of one far away past
// thousands of others) is no page, and neither is one the matcher had to
// give up on before its end. Either is a failed page, never "no records".
inline std::string UnreadRowsText(const RegexMatcher& regex, int matched, std::size_t stored,
                                  std::string_view rows, std::string_view rowStart) {
    if (regex.LimitReached()) return "答复无法读到结尾,不是真实的页面";
    if (stored > 0) return {};
    // Counted only as far as it takes to pass `matched`.
    int starts = 0;
    for (std::size_t at = rows.find(rowStart); at != std::string_view::npos && starts <= matched;
         at = rows.find(rowStart, at + rowStart.size()))
        ++starts;
    if (starts > matched) return "答复里的记录行有头无尾,不是真实的页面";
    return {};
}

}  // namespace vekt
