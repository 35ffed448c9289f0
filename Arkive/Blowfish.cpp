// Blowfish key schedule and block cipher over the archive's little-endian blocks.
#include "Arkive/Blowfish.h"

#include "Arkive/Arkive.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {
#include "Arkive/BlowfishTables.inc"

// Turns a 32-bit seed into cipher tables and runs data through them in 8-byte blocks. KeyFromSeed
// must come first: it builds the tables that the block functions read, and Process returns 0
// without them. Encipher and Decipher share Process, which loads and stores words byte by byte, so
// results do not depend on the host's byte order.
uint32_t Load(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
void Store(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
} // namespace

BlowfishCipher::BlowfishCipher() : m_seed(0x2E5A1F37u) {}
BlowfishCipher::~BlowfishCipher() = default;

// The checksum is taken over the text as written, so upper and lower case give different keys.
void BlowfishCipher::KeyFromPassPhrase(const char* passPhrase) { KeyFromSeed(VFS_GetStringCRC(passPhrase)); }

void BlowfishCipher::KeyFromSeed(uint32_t seed)
{
    m_seed = seed;
    if (!m_tables)
        m_tables = std::make_unique<Tables>();
    Tables& t = *m_tables;
    char key[9];
    // Leading zeros are not printed, so the key has 1 to 8 characters and the modulo below never
    // divides by zero.
    const int keyLength = std::snprintf(key, sizeof key, "%x", seed);
    for (int i = 0; i < 18; ++i)
        t.p[i] = kInitialP[i];
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 256; ++i)
            t.s[b][i] = kInitialS[b][i];
    // The key text repeats to fill 18 words: seed 0x1A2B gives "1a2b", so each word is 0x31613262.
    int k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word = (word << 8) | uint8_t(key[k]);
            k = (k + 1) % keyLength;
        }
        t.p[i] ^= word;
    }
    // l and r carry on from one run to the next and through both loops, and each run uses the
    // entries already replaced, so this order decides the final tables.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncipherBlock(l, r);
        t.p[i] = l;
        t.p[i + 1] = r;
    }
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(l, r);
            t.s[b][i] = l;
            t.s[b][i + 1] = r;
        }
}

uint32_t BlowfishCipher::F(uint32_t x) const
{
    const Tables& t = *m_tables;
    return ((t.s[0][x >> 24] + t.s[1][(x >> 16) & 0xFF]) ^ t.s[2][(x >> 8) & 0xFF]) + t.s[3][x & 0xFF];
}

void BlowfishCipher::EncipherBlock(uint32_t& l, uint32_t& r) const
{
    const Tables& t = *m_tables;
    for (int i = 0; i < 16; ++i) {
        l ^= t.p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the last round's swap before the two remaining subkeys are applied.
    std::swap(l, r);
    r ^= t.p[16];
    l ^= t.p[17];
}

void BlowfishCipher::DecipherBlock(uint32_t& l, uint32_t& r) const
{
    const Tables& t = *m_tables;
    // Same rounds with the subkeys taken backwards, from 17 down to 2, then 1 and 0.
    for (int i = 17; i > 1; --i) {
        l ^= t.p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= t.p[1];
    l ^= t.p[0];
}

uint32_t BlowfishCipher::Process(const void* data, uint32_t length, void* dst, bool encipher) const
{
    if (!m_tables || !data || !dst || length == 0 || length % 8)
        return 0;
    // memmove allows the two buffers to overlap.
    if (dst != data)
        std::memmove(dst, data, length);
    auto* b = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < length; i += 8) {
        uint32_t l = Load(b + i), r = Load(b + i + 4);
        if (encipher)
            EncipherBlock(l, r);
        else
            DecipherBlock(l, r);
        Store(b + i, l);
        Store(b + i + 4, r);
    }
    return length;
}

uint32_t BlowfishCipher::Encipher(const void* data, uint32_t length, void* dst) const
{
    return Process(data, length, dst, true);
}

uint32_t BlowfishCipher::Decipher(const void* data, uint32_t length, void* dst) const
{
    return Process(data, length, dst, false);
}

// Halves 1024 until it fits: 700 gives 512, and 8 gives 8. A nonzero result is a multiple of 8, as
// Process requires.
uint32_t BlowfishCipher::SpanFor(uint32_t storedSize)
{
    if (storedSize < 8)
        return 0;
    uint32_t span = 1024;
    while (span > storedSize)
        span >>= 1;
    return span;
}
