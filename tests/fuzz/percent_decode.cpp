// PercentUtf8Decode on any text, and on the percent form of UTF-8 text made
// of three-byte characters, which must give that text in GBK.
#include "FuzzInput.h"
#include "text/Gbk.h"
#include "text/TBTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = vekt::fuzz::AsText(data, size);
    const std::string decoded = vekt::PercentUtf8Decode(input);
    if (input.find('%') == std::string_view::npos)
        vekt::fuzz::Require(decoded == input, "text without % stays as it is");

    std::string utf8;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint32_t code = 0x4E00 + (((data[i] << 8) | data[i + 1]) % 0x5000);
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kDigits[byte >> 4];
        encoded += kDigits[byte & 15];
    }
    vekt::fuzz::Require(vekt::PercentUtf8Decode(encoded) == vekt::Utf8ToGbk(utf8),
                        "percent-encoded UTF-8 decodes to its GBK form");
    return 0;
}
