/*
 * Builds point sets in the unit square: independent random points, fixed cell centres, or one
 * jittered point per cell. The base constructor sizes m_Points once, and Generate overwrites the
 * points in place, so one sampler can be refilled repeatedly. Regular points are ready after
 * construction; the other two kinds hold (0, 0) until Generate runs.
 */
#include "PhotonRender/Samplers.h"

#include "PhotonRender/MersenneTwister.h"

#include <algorithm>

namespace Zint::photon {

namespace {
int32_t AtLeastOne(int32_t n) { return std::max<int32_t>(n, 1); }
} // namespace

// Members initialise in declaration order, so m_Count must stay declared before m_Weight, which
// divides by it.
ISurfaceSampler::ISurfaceSampler(int32_t type, int32_t count)
    : m_Points(size_t(AtLeastOne(count))), m_type(type), m_Count(AtLeastOne(count)), m_Weight(1.0f / float(m_Count))
{
}

RandomSurfaceSampler::RandomSurfaceSampler(int32_t count) : ISurfaceSampler(RANDOM_SAMPLING, count) {}

void RandomSurfaceSampler::Generate(MersenneTwister& random)
{
    for (SamplePoint& p : m_Points) {
        p.u = random.NextFloat();
        p.v = random.NextFloat();
    }
}

// Each side is clamped before the product: (-2, -3) becomes one cell, where the raw product would
// ask for 6 points.
RegularSurfaceSampler::RegularSurfaceSampler(int32_t w, int32_t h)
    : ISurfaceSampler(REGULAR_SAMPLING, AtLeastOne(w) * AtLeastOne(h)), m_W(AtLeastOne(w)), m_H(AtLeastOne(h)),
      m_InvW(1.0f / float(m_W)), m_InvH(1.0f / float(m_H))
{
    Prepare();
}

void RegularSurfaceSampler::Prepare()
{
    // For a 4 x 2 grid, i = 1 and j = 2 fill index 6 with (0.625, 0.75).
    for (int32_t i = 0; i < m_H; ++i)
        for (int32_t j = 0; j < m_W; ++j)
            m_Points[size_t(i * m_W + j)] = {(float(j) + 0.5f) * m_InvW, (float(i) + 0.5f) * m_InvH};
}

void RegularSurfaceSampler::Generate(MersenneTwister& random)
{
    (void)random;
    Prepare();
}

StratifiedSurfaceSampler::StratifiedSurfaceSampler(int32_t w, int32_t h)
    : ISurfaceSampler(STRATIFIED_SAMPLING, AtLeastOne(w) * AtLeastOne(h)), m_W(AtLeastOne(w)), m_H(AtLeastOne(h)),
      m_InvW(1.0f / float(m_W)), m_InvH(1.0f / float(m_H))
{
}

void StratifiedSurfaceSampler::Generate(MersenneTwister& random)
{
    for (int32_t i = 0; i < m_H; ++i)
        for (int32_t j = 0; j < m_W; ++j) {
            const float x = random.NextFloat();
            const float y = random.NextFloat();
            // Rounding must not carry a point past the square.
            m_Points[size_t(i * m_W + j)] = {std::min((float(j) + x) * m_InvW, 1.0f),
                                             std::min((float(i) + y) * m_InvH, 1.0f)};
        }
}

std::unique_ptr<ISurfaceSampler> CreateSampler(const SamplingSettings& s)
{
    switch (s.m_type) {
    case RANDOM_SAMPLING: return std::make_unique<RandomSurfaceSampler>(s.m_RandomCount);
    case REGULAR_SAMPLING: return std::make_unique<RegularSurfaceSampler>(s.m_RegularW, s.m_RegularH);
    case STRATIFIED_SAMPLING: return std::make_unique<StratifiedSurfaceSampler>(s.m_StratifiedW, s.m_StratifiedH);
    default: return nullptr;
    }
}

} // namespace Zint::photon
