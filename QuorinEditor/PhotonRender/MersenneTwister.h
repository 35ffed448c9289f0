// The photon renderer's random generator: MT19937 in its 2002 reference form (seeding by the
// 1812433253 recurrence, a count of words left before the next refill).
#pragma once

#include <cstdint>

namespace Zint {

class MersenneTwister {
public:
    static constexpr int kStateWords = 624;

    MersenneTwister() { Seed(5489u); }
    explicit MersenneTwister(uint32_t seed) { Seed(seed); }

    void Seed(uint32_t seed);
    // Twists all 624 words; the next draw takes word 0.
    void NextState();

    uint32_t NextU32()
    {
        if (--m_Left == 0)
            NextState();
        uint32_t y = m_State[m_Next++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

    // The next word divided by 2^32 - 1 in double precision, stored as a float: 0 and 1 both occur.
    float NextFloat() { return float(double(NextU32()) * (1.0 / 4294967295.0)); }

private:
    uint32_t m_State[kStateWords];
    int m_Left = 1;
    int m_Next = 0;
};

// The seed of one independent stream: the bake seed, the light (or pass) and the batch index mixed
// so that neighbouring batches get unrelated generators.
uint32_t DeriveStreamSeed(uint32_t bakeSeed, uint32_t stream, uint32_t batch);

} // namespace Zint
