#pragma once

#include <optional>

#include "store/DateTime.h"

namespace vekt {

// A half-open range of date-times: on or after `lower`, before `upper`;
// a missing bound does not limit.
struct PeriodBounds {
    std::optional<DateTime> lower;
    std::optional<DateTime> upper;
    bool Contains(DateTime value) const {
        return (!lower || value >= *lower) && (!upper || value < *upper);
    }
};

}  // namespace vekt
