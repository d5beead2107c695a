// GBK and UTF-8 both ways: any bytes give UTF-8, and UTF-8 survives the
// round trip through GBK (read as GB18030, which holds every character).
#include "text/Gbk.h"

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = vekt::fuzz::AsText(data, size);
    const std::string utf8 = vekt::GbkToUtf8(input);
    vekt::fuzz::Require(vekt::fuzz::IsUtf8(utf8), "GBK decodes to UTF-8");
    vekt::fuzz::Require(vekt::GbkToUtf8(vekt::Utf8ToGbk(utf8)) == utf8,
                        "decoded text survives a round trip");
    vekt::Utf8ToGbk(input);  // any bytes as UTF-8: defined, whatever they are

    const std::string text = vekt::fuzz::Utf8FromBytes(input);
    vekt::fuzz::Require(vekt::GbkToUtf8(vekt::Utf8ToGbk(text)) == text,
                        "UTF-8 text survives a round trip");
    return 0;
}
