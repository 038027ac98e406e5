#include "parallel/ByteSearch.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvani {

namespace {

std::size_t found(const char* at, const char* text) {
    return static_cast<std::size_t>(at - text);
}

}  // namespace

std::size_t findBytes(std::string_view text, std::string_view word) {
    const std::size_t n = text.size();
    const std::size_t m = word.size();
    if (m == 0) {
        return 0;
    }
    if (m > n) {
        return std::string_view::npos;
    }
    const char* t = text.data();
    const char* w = word.data();
    if (m == 1) {
        const void* at = memchr(t, w[0], n);
        return at == nullptr ? std::string_view::npos : found(static_cast<const char*>(at), t);
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    // A place is worth comparing only when the word's first and last bytes both stand where
    // they would; sixteen places are tried with two compares.
    const __m128i first = _mm_set1_epi8(w[0]);
    const __m128i last = _mm_set1_epi8(w[m - 1]);
    // Texts that keep the compares busy (a word of one repeated byte in a run of it) go to
    // memmem, which is linear in the worst case.
    std::size_t compares = 0;
    const std::size_t maxCompares = n / 8 + 16;
    for (; i + 16 + m - 1 <= n; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (memcmp(t + at + 1, w + 1, m - 2) == 0) {
                return at;
            }
            if (++compares > maxCompares) {
                const void* rest = memmem(t + at + 1, n - at - 1, w, m);
                return rest == nullptr ? std::string_view::npos
                                       : found(static_cast<const char*>(rest), t);
            }
            mask &= mask - 1;
        }
    }
#endif
    const void* rest = memmem(t + i, n - i, w, m);
    return rest == nullptr ? std::string_view::npos : found(static_cast<const char*>(rest), t);
}

}  // namespace korvani
