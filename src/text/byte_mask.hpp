#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The line split looks at a reply 64 bytes at a time: one bit a byte, the
// first byte in bit 0. Where the processor compares 16 bytes at once (SSE2,
// every x86-64), a block costs a few instructions; elsewhere the bits are
// gathered byte by byte, with the same result. The SSE2 way is spelled out,
// not looped over its four 16-byte parts: at -O2, as distributions build,
// the compiler would keep the loop.
constexpr std::size_t kMaskBlock = 64;

// What one look at a block finds: the bytes that equal the wanted byte, and
// whether any byte is one of the three that stop the look (a byte may be
// named twice). Each byte is loaded once for both.
struct BlockLook {
    std::uint64_t wanted = 0;
    bool stopped = false;
};

// The byte-by-byte way, which every system has; it also looks at fewer
// bytes than a block, the data's last ones.
inline std::uint64_t ByteMaskByteByByte(const char* at, char wanted, std::size_t count = kMaskBlock) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < count; ++i) {
        mask |= static_cast<std::uint64_t>(at[i] == wanted) << i;
    }
    return mask;
}

inline BlockLook LookAtBlockByteByByte(const char* at, char wanted, char stop1, char stop2, char stop3) {
    BlockLook look;
    look.wanted = ByteMaskByteByByte(at, wanted);
    for (std::size_t i = 0; i < kMaskBlock; ++i) {
        if (at[i] == stop1 || at[i] == stop2 || at[i] == stop3) look.stopped = true;
    }
    return look;
}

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

inline __m128i HitsOf16(__m128i bytes, __m128i one, __m128i other, __m128i third) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, one), _mm_cmpeq_epi8(bytes, other)),
                        _mm_cmpeq_epi8(bytes, third));
}

inline BlockLook LookAtBlock(const char* at, char wanted, char stop1, char stop2, char stop3) {
    const __m128i w = _mm_set1_epi8(wanted);
    const __m128i a = _mm_set1_epi8(stop1);
    const __m128i b = _mm_set1_epi8(stop2);
    const __m128i c = _mm_set1_epi8(stop3);
    const __m128i x0 = Load16(at);
    const __m128i x1 = Load16(at + 16);
    const __m128i x2 = Load16(at + 32);
    const __m128i x3 = Load16(at + 48);
    const __m128i stops = _mm_or_si128(_mm_or_si128(HitsOf16(x0, a, b, c), HitsOf16(x1, a, b, c)),
                                       _mm_or_si128(HitsOf16(x2, a, b, c), HitsOf16(x3, a, b, c)));
    BlockLook look;
    look.stopped = _mm_movemask_epi8(stops) != 0;
    look.wanted = MaskOf16(x0, w) | MaskOf16(x1, w) << 16 | MaskOf16(x2, w) << 32 | MaskOf16(x3, w) << 48;
    return look;
}

#else

inline std::uint64_t ByteMask(const char* at, char wanted) {
    return ByteMaskByteByByte(at, wanted);
}

inline BlockLook LookAtBlock(const char* at, char wanted, char stop1, char stop2, char stop3) {
    return LookAtBlockByteByByte(at, wanted, stop1, stop2, stop3);
}

#endif

// The position of the lowest bit set; `mask` is not 0.
inline std::size_t LowestBit(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask));
}
