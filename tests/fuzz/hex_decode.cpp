// HexUtf8Decode on any text, and on the hex form of any UTF-8 text, which
// must give that text in GBK.
#include "FuzzInput.h"
#include "text/Gbk.h"
#include "text/TBTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = vekt::fuzz::AsText(data, size);
    vekt::HexUtf8Decode(input);

    const std::string utf8 = vekt::fuzz::Utf8FromBytes(input);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    vekt::fuzz::Require(vekt::HexUtf8Decode(hex) == vekt::Utf8ToGbk(utf8),
                        "hex-encoded UTF-8 decodes to its GBK form");
    return 0;
}
