// CRC-32 by carry-less multiplication where the processor has it: 64 bytes
// folded into four 128-bit lanes at a time (x^n mod P moves a lane n bits
// on), reduced to 32 bits by Barrett's method at the end; ten times the
// table's speed, which extract needs to check every byte it writes. The
// table method ("slicing by 8": table k holds the CRC of a byte followed by
// k zero bytes, so eight lookups fold in eight bytes) does the tail, and
// everything on other processors.
#include "package/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

Tables makeTables()
{
    Tables t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

const Tables tables = makeTables();

// crc is the register, not inverted.
uint32_t tableUpdate(uint32_t crc, const uint8_t* p, size_t size)
{
    const Tables& t = tables;
    for (; size >= 8; size -= 8, p += 8) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;  // little-endian hosts only, as everything here
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; size--, p++) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// x^n mod P in the bit-reflected domain, 33 bits, as the folding wants it.
constexpr uint64_t xPowerMod(unsigned n)
{
    // Reflected: the register's bit 31 is x^0. Multiply by x = shift right.
    uint32_t r = 0x80000000u;  // x^0
    for (unsigned i = 0; i < n; i++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    return (uint64_t)r << 1;
}

// floor(x^64 / P), reflected, for the Barrett step, and P itself.
constexpr uint64_t barrettMu()
{
    // Long division of x^64 by P (33 bits), done plainly, then reflected.
    uint64_t quotient = 0, rem = 0;
    const uint64_t p = 0x104C11DB7ull;
    for (int bit = 64; bit >= 0; bit--) {
        rem = (rem << 1) | (bit == 64 ? 1 : 0);
        quotient <<= 1;
        if (rem & 0x100000000ull) rem ^= p, quotient |= 1;
    }
    uint64_t reflected = 0;
    for (int i = 0; i < 33; i++)
        if (quotient & (1ull << i)) reflected |= 1ull << (32 - i);
    return reflected;
}

#define FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

FOLD_TARGET inline __m128i load(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x moved on by the distance that k stands for, added to next.
FOLD_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

FOLD_TARGET uint32_t foldUpdate(uint32_t crc, const uint8_t* p, size_t size)
{
    alignas(16) static const uint64_t k1k2[2] = {xPowerMod(4 * 128 + 32), xPowerMod(4 * 128 - 32)};
    alignas(16) static const uint64_t k3k4[2] = {xPowerMod(128 + 32), xPowerMod(128 - 32)};
    alignas(16) static const uint64_t k5[2] = {xPowerMod(64), 0};
    alignas(16) static const uint64_t poly[2] = {0x1DB710641ull, barrettMu()};

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128((int)crc)), x2 = load(p + 16), x3 = load(p + 32),
            x4 = load(p + 48);
    p += 64, size -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold(fold(fold(x1, k, x2), k, x3), k, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k, load(p));

    // 128 bits to 64, to 32, then Barrett.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x1, t), 1);
}

const bool haveFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
#if defined(__x86_64__)
    if (size >= 64 && haveFold) {
        size_t whole = size & ~(size_t)15;
        crc = foldUpdate(crc, p, whole);
        p += whole, size -= whole;
    }
#endif
    return ~tableUpdate(crc, p, size);
}

uint32_t crc32ByTable(uint32_t crc, const void* data, size_t size)
{
    return ~tableUpdate(~crc, static_cast<const uint8_t*>(data), size);
}
