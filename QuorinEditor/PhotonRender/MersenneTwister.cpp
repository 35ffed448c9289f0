/*
 * Generates the random words of the bake and derives seeds for separate streams. Seeding leaves
 * one word in the count, so the first draw runs NextState before it reads anything.
 */
#include "PhotonRender/MersenneTwister.h"

namespace Zint {

namespace {
constexpr int kMiddle = 397;
constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;

inline uint32_t Twist(uint32_t u, uint32_t v)
{
    return (((u & kUpper) | (v & kLower)) >> 1) ^ ((v & 1u) ? kMatrix : 0u);
}

inline uint64_t Mix64(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

void MersenneTwister::Seed(uint32_t seed)
{
    m_State[0] = seed;
    for (int i = 1; i < kStateWords; ++i)
        m_State[i] = 1812433253u * (m_State[i - 1] ^ (m_State[i - 1] >> 30)) + uint32_t(i);
    m_Left = 1;
    m_Next = 0;
}

void MersenneTwister::NextState()
{
    uint32_t* p = m_State;
    // The twist runs in three stretches because the word 397 places ahead wraps round: 227 words
    // read ahead, 396 read back into words already renewed, and the last pairs with word 0, 624 in
    // all.
    int j = kStateWords - kMiddle + 1;
    while (--j)
        *p = p[kMiddle] ^ Twist(p[0], p[1]), ++p;
    for (j = kMiddle; --j; ++p)
        *p = p[kMiddle - kStateWords] ^ Twist(p[0], p[1]);
    *p = p[kMiddle - kStateWords] ^ Twist(p[0], m_State[0]);
    m_Left = kStateWords;
    m_Next = 0;
}

uint32_t DeriveStreamSeed(uint32_t bakeSeed, uint32_t stream, uint32_t batch)
{
    const uint64_t a = Mix64(uint64_t(bakeSeed) ^ (uint64_t(stream) << 32));
    return uint32_t(Mix64(a ^ uint64_t(batch)) >> 32);
}

} // namespace Zint
