#include "text/FoldedSearch.h"

#include <cstdint>

#include "text/AsciiCase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vekt {
namespace {

bool IsFoldedLetter(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

// Whether text[at..] matches the folded needle at positions [from, to).
bool MatchesFolded(const unsigned char* at, const unsigned char* needle, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (AsciiUpper(at[i]) != needle[i]) return false;
    return true;
}

}  // namespace

size_t FindFolded(std::string_view text, std::string_view folded, size_t from) {
    const size_t size = text.size();
    const size_t n = folded.size();
    if (from > size) return std::string_view::npos;
    if (n == 0) return from;
    if (n > size - from) return std::string_view::npos;

    const auto* hay = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(folded.data());
    const size_t lastStart = size - n;  // the last position where a match can begin
    size_t at = from;

#if defined(__SSE2__)
    // Compare the needle's first and last bytes at 16 positions at once and
    // check the rest only where both agree. A letter matches both of its
    // cases: OR-ing 0x20 into a byte maps exactly "A" and "a" to "a".
    const unsigned char first = needle[0];
    const unsigned char last = needle[n - 1];
    const __m128i firstCaseBit = _mm_set1_epi8(IsFoldedLetter(first) ? 0x20 : 0);
    const __m128i firstWanted =
        _mm_set1_epi8(static_cast<char>(IsFoldedLetter(first) ? (first | 0x20) : first));
    const __m128i lastCaseBit = _mm_set1_epi8(IsFoldedLetter(last) ? 0x20 : 0);
    const __m128i lastWanted =
        _mm_set1_epi8(static_cast<char>(IsFoldedLetter(last) ? (last | 0x20) : last));
    while (at + 16 <= lastStart + 1) {
        const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at));
        const __m128i blockLast =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + n - 1));
        const __m128i eqFirst = _mm_cmpeq_epi8(_mm_or_si128(blockFirst, firstCaseBit), firstWanted);
        const __m128i eqLast = _mm_cmpeq_epi8(_mm_or_si128(blockLast, lastCaseBit), lastWanted);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(eqFirst, eqLast)));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (n <= 2 || MatchesFolded(hay + at + bit, needle, 1, n - 1)) return at + bit;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at <= lastStart; ++at)
        if (MatchesFolded(hay + at, needle, 0, n)) return at;
    return std::string_view::npos;
}

}  // namespace vekt
