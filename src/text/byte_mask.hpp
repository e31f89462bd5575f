#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The line split looks at a reply 64 bytes at a time: one bit a byte, the
// first byte in bit 0. Where the processor compares 16 bytes at once (SSE2,
// every x86-64), a block costs a few instructions; elsewhere the bits are
// gathered byte by byte, with the same result.
constexpr std::size_t kMaskBlock = 64;

#if defined(__SSE2__)

inline std::uint64_t MaskOf16(__m128i bytes, __m128i wanted) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}

inline __m128i Load16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The bytes of the block at `at` that equal `wanted`.
inline std::uint64_t ByteMask(const char* at, char wanted) {
    const __m128i w = _mm_set1_epi8(wanted);
    return MaskOf16(Load16(at), w) | MaskOf16(Load16(at + 16), w) << 16 |
           MaskOf16(Load16(at + 32), w) << 32 | MaskOf16(Load16(at + 48), w) << 48;
}

// Whether any byte of the block equals `one` or `other`.
inline bool HoldsEither(const char* at, char one, char other) {
    const __m128i a = _mm_set1_epi8(one);
    const __m128i b = _mm_set1_epi8(other);
    __m128i hits = _mm_setzero_si128();
    for (std::size_t i = 0; i < kMaskBlock; i += 16) {
        const __m128i bytes = Load16(at + i);
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)));
    }
    return _mm_movemask_epi8(hits) != 0;
}

#else

inline std::uint64_t ByteMask(const char* at, char wanted) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kMaskBlock; ++i) {
        mask |= static_cast<std::uint64_t>(at[i] == wanted) << i;
    }
    return mask;
}

inline bool HoldsEither(const char* at, char one, char other) {
    for (std::size_t i = 0; i < kMaskBlock; ++i) {
        if (at[i] == one || at[i] == other) return true;
    }
    return false;
}

#endif

// The position of the lowest bit set; `mask` is not 0.
inline std::size_t LowestBit(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask));
}
