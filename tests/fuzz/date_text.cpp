// Date texts: the database form both ways, and the marketplace's positional form.
#include <stdexcept>

#include "FuzzInput.h"
#include "harvest/PositionalDate.h"
#include "store/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vekt::fuzz::AsText(data, size);
    vekt::DateTime value = 0;
    if (vekt::ParseDbDateTime(text, value)) {
        const std::string written = vekt::FormatDbDateTime(value);
        vekt::DateTime again = 0;
        vekt::fuzz::Require(vekt::ParseDbDateTime(written, again), "a written date reads back");
        vekt::fuzz::Require(vekt::FormatDbDateTime(again) == written,
                            "a written date reads back the same");
    }
    try {
        const vekt::DateTime positional = vekt::DateTimeFromPositions(text);
        vekt::fuzz::Require(positional == positional, "a date is a number");
    } catch (const std::invalid_argument&) {
        // an impossible date is an error the readers report
    }
    return 0;
}
