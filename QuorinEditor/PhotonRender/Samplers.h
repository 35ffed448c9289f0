// Point sets over the unit square: pixel samples within a lumel, light samples and gather directions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class MersenneTwister;

namespace photon {

enum SamplingType : int32_t { RANDOM_SAMPLING = 0, REGULAR_SAMPLING = 1, STRATIFIED_SAMPLING = 2 };

// One sampling role of the renderer's settings: the kind and its counts.
struct SamplingSettings {
    int32_t m_type = RANDOM_SAMPLING;
    int32_t m_RandomCount = 1;
    int32_t m_RegularW = 1, m_RegularH = 1;
    int32_t m_StratifiedW = 1, m_StratifiedH = 1;
};

struct SamplePoint {
    float u = 0.0f, v = 0.0f;
};

class ISurfaceSampler {
public:
    virtual void Prepare() {}
    virtual void Generate(MersenneTwister& random) = 0;
    virtual ~ISurfaceSampler() = default;

    std::vector<SamplePoint> m_Points;
    int32_t m_type = RANDOM_SAMPLING;
    int32_t m_Count = 1;        // at least 1
    float m_Weight = 1.0f;      // 1 / count

protected:
    ISurfaceSampler(int32_t type, int32_t count);
};

// Each point u then v from the generator.
class RandomSurfaceSampler final : public ISurfaceSampler {
public:
    explicit RandomSurfaceSampler(int32_t count);
    void Generate(MersenneTwister& random) override;
};

// Cell centres, row-major; Generate ignores the generator.
class RegularSurfaceSampler final : public ISurfaceSampler {
public:
    RegularSurfaceSampler(int32_t w, int32_t h);
    void Prepare() override;
    void Generate(MersenneTwister& random) override;
    int32_t m_W, m_H;
    float m_InvW, m_InvH;
};

// One jittered point per cell, row-major, the x offset drawn before the y offset.
class StratifiedSurfaceSampler final : public ISurfaceSampler {
public:
    StratifiedSurfaceSampler(int32_t w, int32_t h);
    void Generate(MersenneTwister& random) override;
    int32_t m_W, m_H;
    float m_InvW, m_InvH;
};

// The sampler of the settings' kind (counts below 1 become 1), or null for an unknown kind.
std::unique_ptr<ISurfaceSampler> CreateSampler(const SamplingSettings& settings);

} // namespace photon
} // namespace Zint
