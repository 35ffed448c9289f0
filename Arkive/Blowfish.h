// The archive cipher: Blowfish, 16 rounds, ECB, 8-byte blocks read as two little-endian words (left
// first). Keyed from a 32-bit seed whose lower-case hexadecimal text is the key. The seed is stored in
// the archive header, so this only scrambles entry data for the format; it protects nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class BlowfishCipher {
public:
    BlowfishCipher();
    ~BlowfishCipher();

    void KeyFromPassPhrase(const char* passPhrase); // seed = CRC-32 of the text
    void KeyFromSeed(uint32_t seed);
    uint32_t Seed() const { return m_seed; }

    // Copies `length` bytes to `dst` (may equal `data`) and processes them there; returns the bytes
    // processed, 0 when the length is 0 or not a multiple of 8 (or the cipher has no key yet).
    uint32_t Encipher(const void* data, uint32_t length, void* dst) const;
    uint32_t Decipher(const void* data, uint32_t length, void* dst) const;

    // Largest power of two not above the stored size, at most 1024 (0 below 8).
    static uint32_t SpanFor(uint32_t storedSize);

private:
    struct Tables {
        std::array<uint32_t, 18> p;
        std::array<std::array<uint32_t, 256>, 4> s;
    };
    uint32_t F(uint32_t x) const;
    uint32_t Process(const void* data, uint32_t length, void* dst, bool encipher) const;
    void EncipherBlock(uint32_t& l, uint32_t& r) const;
    void DecipherBlock(uint32_t& l, uint32_t& r) const;

    uint32_t m_seed;
    std::unique_ptr<Tables> m_tables;
};
