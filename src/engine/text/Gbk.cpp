#include "text/Gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace vekt {
namespace {

// One iconv descriptor per direction and thread: opening one costs more than
// converting a short text, and a descriptor must not be used by two threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; every byte that does not decode is replaced by
    // `replacement` and skipped, so the result is always defined.
    std::string Convert(std::string_view in, std::string_view replacement) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::string out;
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        while (true) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t rc = iconv(cd_, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (rc != static_cast<size_t>(-1)) {
                if (srcLeft == 0) break;
                continue;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2 + 16);
            } else if (errno == EILSEQ || errno == EINVAL) {
                // An invalid sequence, or one cut off at the end of the input.
                out.resize(used);
                out.append(replacement);
                used = out.size();
                out.resize(used + srcLeft * 2 + 16);
                ++src;
                --srcLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                if (srcLeft == 0) break;
            } else {
                break;
            }
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

// Both encodings keep ASCII as it is: text of ASCII only needs no converter.
bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    if (gbk.empty()) return {};
    if (IsAscii(gbk)) return std::string(gbk);
    thread_local Converter converter("UTF-8", "GB18030");
    return converter.Convert(gbk, "\xEF\xBF\xBD");
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    if (IsAscii(utf8)) return std::string(utf8);
    thread_local Converter converter("GB18030", "UTF-8");
    return converter.Convert(utf8, "?");
}

}  // namespace vekt
