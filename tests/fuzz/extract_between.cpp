// ExtractBetween: text, start marker and end marker separated by NULs.
#include "FuzzInput.h"
#include "text/TBTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vekt::fuzz::SplitAtNul(vekt::fuzz::AsText(data, size), 3);
    const std::string value = vekt::ExtractBetween(parts[0], parts[1], parts[2]);
    vekt::fuzz::Require(parts[0].find(value) != std::string_view::npos,
                        "the value is a piece of the text");
    if (!value.empty())
        vekt::fuzz::Require(!parts[1].empty() && value.size() + parts[1].size() <= parts[0].size(),
                            "a value follows a start marker");
    return 0;
}
