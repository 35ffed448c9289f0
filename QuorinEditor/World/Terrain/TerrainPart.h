// The terrain as the World holds it: the terrain record behind the World's terrain interface, and the
// owner of the level's terrain body (QNTF) and texture colour block (TREX).
#pragma once

#include "World/Terrain/Terrain.h"
#include "World/WorldParts.h"

#include <memory>

namespace Zint {

class TerrainPart : public ITerrain, public ILevelChunkOwner {
public:
    Terrain& GetTerrain() { return m_Terrain; }

    bool IsValid() const override { return m_Terrain.IsValid(); }
    // A new or loaded level: the mesh goes, and the texture colours with it.
    void Clear() override;
    void SetBackgroundColor(uint32_t argb) override { m_Background = argb; }
    uint32_t GetBackgroundColor() const override { return m_Background; }
    bool RayCast(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal) override;
    bool RayCastStraightDown(const Vector3& origin, Vector3* hit, Vector3* normal) override
    {
        return m_Terrain.RayCastStraightDown(origin, hit, normal);
    }
    bool StraightDownBounds(float x, float z, float* lowY, float* highY, float* stray) override
    {
        return m_Terrain.StraightDownBounds(x, z, lowY, highY, stray);
    }
    float LowestStraightDown(const float (*points)[2], int count, float startHeight, float lowest) override
    {
        return m_Terrain.LowestStraightDown(points, count, startHeight, lowest);
    }
    void PrefetchStraightDown(float minX, float minZ, float maxX, float maxZ) override
    {
        m_Terrain.PrefetchStraightDown(minX, minZ, maxX, maxZ);
    }
    bool SegmentCast(const Vector3& start, const Vector3& end, Vector3* hit) override;
    bool RayCastNearest(const Vector3& origin, const Vector3& direction, float* distance, Vector3 tri[3], float* u,
                        float* v) override;
    bool RayCastWithTexture(const LightRay& ray, float reach, LightRayHit* hit) override;
    void PrepareRayQueries() override { m_Terrain.PrepareRayQueries(); }
    void DropOnSurface(const Vector3& halfExtents, float groundOffset, bool align, Vector3* position,
                       Quaternion* rotation, float startHeight) override
    {
        m_Terrain.DropOnSurface(halfExtents, groundOffset, align, position, rotation, startHeight);
    }

    bool OwnsChunk(uint32_t id) const override;
    bool HasChunk(uint32_t id) const override;
    bool WriteChunk(uint32_t id, FILE* file) override;
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override;

private:
    Terrain m_Terrain;
    uint32_t m_Background = 0;
};

std::unique_ptr<ITerrain> CreateTerrainPart();

// The terrain record of the World (g_WorldSg), or null without a World or a terrain part.
Terrain* GetWorldTerrain();

} // namespace Zint
