// The ocean height field: over a square grid laid across the level's water brushes, how far the
// geometry lies below (or above) the water surface, stored as a 32-bit TGA whose alpha holds the scaled
// signed depth.
#pragma once

#include "math/Box3.h"
#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class TaskProgress;
class Texture;
class World;

// The segment tests the generator needs.
class IOceanTracer {
public:
    virtual ~IOceanTracer() = default;
    // The first water brush (in list order) the segment hits.
    virtual bool TraceWater(const Vector3& start, const Vector3& end, Vector3* hit) = 0;
    // Brushes and terrain, the water brushes skipped.
    virtual bool TraceWorld(const Vector3& start, const Vector3& end, Vector3* hit) = 0;
};

class OceanHeightFieldGenerator {
public:
    static constexpr int kMaxTextureSize = 4096;

    OceanHeightFieldGenerator(IOceanTracer& tracer, const Box3& waterBox, int size, float heightScale);
    // False when stopped from the progress window (which may be null) or when the size is refused.
    bool Generate(TaskProgress* progress);
    const std::vector<float>& GetHeights() const { return m_Heights; }
    int GetTraceSteps() const { return m_TraceSteps; }
    // The 18-byte header and the N x N pixels, alpha from the heights.
    std::vector<uint8_t> BuildTga() const;

private:
    float SampleValue(const Vector3& p, float h, float weight);

    IOceanTracer& m_Tracer;
    Box3 m_Box;
    int m_TextureSize;
    float m_HeightScale;
    std::vector<float> m_Heights;
    int m_TraceSteps = 0;
};

// The union of the brushes' boxes (empty: minimum 1e7, maximum -1e7).
Box3 ComputeWaterBounds(const std::vector<ObjectClass*>& waterBrushes);
// The whole run over the World: only brushes take part; a size outside 1 to kMaxTextureSize is refused
// with a warning. Saves the TGA when a file name is given (safe save). The texture goes to `texture`
// (one reference) when asked and the render server accepts it. True when a height field was made. A
// water brush deleted while the progress window lets the editor run no longer takes part.
bool GenerateOceanHeightField(World& world, const std::vector<ObjectClass*>& brushes, int size, float heightScale,
                              const char* fileName, TaskProgress* progress, Texture** texture = nullptr,
                              Box3* worldBox = nullptr);

} // namespace Zint
