// An animated parameter of a particle system: timed keys evaluated by linear interpolation (with
// cosine easing for smooth vector tracks). A key may add a random variation, read from the random
// table through the random id and the two offsets b and c that a particle or emitter drew at its
// birth, so the same particle evaluates the same way for its whole life.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <memory>

class IFileStream;

namespace Zint {

class IExporter;

enum EffectTrackKind : int { EFFECT_TRACK_FLOAT = 0, EFFECT_TRACK_COLOR = 1, EFFECT_TRACK_VECTOR = 2 };

enum EffectKeyFlags : uint32_t {
    EFFECT_KEY_RANDOM = 0x1,      // adds range x (offset + table entry), 0 .. 1 of the range
    EFFECT_KEY_SYMMETRIC = 0x2,   // vector tracks: adds range x a difference of two, -1 .. 1 of the range
};

struct EffectAnimKey {
    float time = 0.0f;   // effect frames, or the particle's age fraction
    uint32_t flags = 0;
    float value[3] = {};   // a float track's value is value[0]
    float range[3] = {};
    uint8_t color[4] = {};        // red, green, blue, alpha
    uint8_t colorRange[4] = {};
};

class EffectAnimTrack {
public:
    // Key counts are below 251, so every index of an evaluation stays inside its row of the table.
    static constexpr int kMaxKeys = 250;
    static constexpr float kPi = 3.1415927f;

    EffectAnimTrack() = default;
    EffectAnimTrack(const EffectAnimTrack&) = delete;
    EffectAnimTrack& operator=(const EffectAnimTrack&) = delete;

    // Zeroed keys; up to 2 are kept in the track itself. A count outside 0 .. 250 is reported and
    // leaves the track as it was.
    void SetNumKeys(int n);
    int GetNumKeys() const { return m_NumKeys; }
    EffectAnimKey* GetKeys() { return m_arKeys; }
    const EffectAnimKey* GetKeys() const { return m_arKeys; }
    bool IsSmooth() const { return m_Smooth; }
    void SetSmooth(bool smooth) { m_Smooth = smooth; }

    // A track block: i32 key count, i32 smooth flag, the keys. A count outside 0 .. 250 is reported
    // ("dwNumKeys < 251") and fails, as does a block cut short; an empty track reports "m_arKeys".
    bool Read(IFileStream* stream, int kind);
    // Reads a track block and writes it through the exporter value by value; false where Read fails.
    static bool Convert(IFileStream* stream, int kind, IExporter* out);

    void EvaluateFloat(float t, float* pfValue) const;
    void EvaluateVector(float t, Vector3* pVector) const;
    void EvaluateFloatRandom(float t, float b, float c, uint32_t dwRandID, float* pfValue) const;
    void EvaluateColor(float t, float b, float c, uint32_t dwRandID, uint8_t* puColor) const;
    void EvaluateVectorRandom(float t, float b, float c, uint32_t dwRandID, Vector3* pVector) const;

private:
    // Which keys time t falls between.
    struct Span {
        enum Kind { NONE, SINGLE, CLAMPED, SEGMENT } kind = NONE;
        int key = 0;        // the key of SINGLE and CLAMPED, the first of a SEGMENT
        float f = 0.0f;     // the fraction inside a SEGMENT
    };
    // Inline in its evaluations: it runs for every particle and track.
    [[gnu::always_inline]] inline Span Find(float t) const;
    // Read, without the report of an empty track when asked; the stored smooth word when asked.
    bool ReadBlock(IFileStream* stream, int kind, bool reportEmpty, int32_t* smoothWord);
    // The row of the random id, or null (reported) without a table or with an id out of range.
    static const float* Row(uint32_t id);
    // The row, or a row of zeros with both offsets cleared where Row refuses: no variation.
    static const float* RowOrNone(uint32_t id, float& b, float& c);

    EffectAnimKey* m_arKeys = nullptr;
    int m_NumKeys = 0;
    bool m_Smooth = false;
    std::unique_ptr<EffectAnimKey[]> m_HeapKeys;
    EffectAnimKey m_InlineKeys[2];
};

} // namespace Zint
