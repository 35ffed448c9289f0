// The particle effects' random numbers. The effects never call the run-time library's generator: they
// draw from a generator of their own with the same range (0 to 32767), seeded from a millisecond clock
// that a test can replace, so that a test gets the same particles every run. The random table holds
// 65536 floats in 0 .. 0.5, read in rows of 256 through the random id that every emitter and particle
// draws at its birth (ids 0 to 253), so a particle's variation is fixed for its life.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr int kEffectRandMax = 32767;
inline constexpr int kEffectRandomTableSize = 65536;
inline constexpr int kEffectRandomRowSize = 256;
inline constexpr uint32_t kEffectRandomRows = 255;   // a random id is below this
inline constexpr int kEffectRandomIds = 254;         // ids drawn at birth: 0 to 253

// The table: null while no effects manager exists.
extern float* g_pfRandomTable;

// Allocates the table and fills entry i, in order, with rand() / 32767 x 0.5 from the generator seeded
// by the clock. A table that exists is reported and kept.
void InitEffectRandomTable();
void FreeEffectRandomTable();

// The generator: 0 .. 32767.
int EffectRand();
void EffectSrand(uint32_t seed);
// rand() / 32767: 0 .. 1.
inline float EffectRandUnit() { return float(EffectRand()) / float(kEffectRandMax); }

// The millisecond clock the generator is seeded from: the multimedia timer, unless replaced (null puts
// the timer back).
using EffectClock = uint32_t (*)();
void SetEffectClock(EffectClock clock);
uint32_t EffectClockMs();

} // namespace Zint
