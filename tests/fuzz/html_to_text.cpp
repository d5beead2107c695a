// HtmlToText and the tag stripper it falls back on.
#include "FuzzInput.h"
#include "text/TBTools.h"
#include "text/TagStripper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html = vekt::fuzz::AsText(data, size);
    const std::string text = vekt::HtmlToText(html);
    const std::string stripped = vekt::StripTags(html);
    if (vekt::fuzz::IsUtf8(html)) {
        vekt::fuzz::Require(vekt::fuzz::IsUtf8(text), "UTF-8 in gives UTF-8 out");
        vekt::fuzz::Require(vekt::fuzz::IsUtf8(stripped), "UTF-8 in gives UTF-8 out (stripped)");
    }
    return 0;
}
