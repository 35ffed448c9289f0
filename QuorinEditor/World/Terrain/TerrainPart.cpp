/*
 * Puts the terrain record behind the World's terrain interface. Casts are forwarded, with
 * arguments reordered where the two sides differ, and a textured cast is translated into the light
 * tracer's hit record. For the two terrain chunks, a read pulls the whole payload into memory
 * before the record parses it, and a failed parse is logged and returned as false. GetWorldTerrain
 * goes the other way, from the World's interface back to the concrete record.
 */
#include "World/Terrain/TerrainPart.h"

#include "Kernel/Report.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include <cmath>
#include <vector>

namespace Zint {

std::unique_ptr<ITerrain> CreateTerrainPart() { return std::make_unique<TerrainPart>(); }

void TerrainPart::Clear()
{
    m_Terrain.Clear();
    // Colours of an earlier level would otherwise win every lookup by name in the next one.
    m_Terrain.m_TextureColors.clear();
}

bool TerrainPart::RayCast(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal)
{
    return m_Terrain.RayCast(origin, direction, hit, normal);
}

bool TerrainPart::SegmentCast(const Vector3& start, const Vector3& end, Vector3* hit)
{
    return m_Terrain.SegmentCast(start, end, hit);
}

bool TerrainPart::RayCastNearest(const Vector3& origin, const Vector3& direction, float* distance, Vector3 tri[3],
                                 float* u, float* v)
{
    return m_Terrain.RayCastNearest(origin, direction, tri, u, v, distance);
}

bool TerrainPart::RayCastWithTexture(const LightRay& ray, float reach, LightRayHit* hit)
{
    if (!hit)
        return false;
    // A copy is normalised, so reach and the distances are lengths whatever the scale of
    // ray.vector; a near-zero vector has no direction and counts as a miss.
    Vector3 direction = ray.vector;
    if (direction.NormalizeGetLength() <= 1e-6f)
        return false;
    TerrainRayQuery record;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // hit->t is input as well as output: on entry it holds the distance to beat, so the caller
    // must set it. A failed cast leaves the whole record untouched.
    if (!m_Terrain.RayCastWithTexture(ray.origin, direction, reach, hit->t, &record, true, true, color))
        return false;
    hit->t = record.Distance;
    hit->point = ray.origin + direction * record.Distance;
    hit->normal = record.FaceNormal;
    hit->transform = nullptr;
    hit->faceNormal = record.FaceNormal;
    hit->smoothNormal = record.Normal;
    hit->color = Vector3(color[0], color[1], color[2]);
    return true;
}

bool TerrainPart::OwnsChunk(uint32_t id) const { return id == LevelChunk::QNTF || id == LevelChunk::TREX; }

bool TerrainPart::HasChunk(uint32_t id) const { return OwnsChunk(id) && m_Terrain.IsValid(); }

bool TerrainPart::WriteChunk(uint32_t id, FILE* file)
{
    if (id == LevelChunk::QNTF)
        return m_Terrain.Write(file);
    if (id == LevelChunk::TREX)
        return m_Terrain.WriteTextureNames(file);
    return false;
}

bool TerrainPart::ReadChunk(uint32_t id, FILE* file, size_t size)
{
    // An empty chunk skips fread and goes to the parser with size 0.
    std::vector<uint8_t> payload(size);
    if (!file || (size > 0 && std::fread(payload.data(), 1, size, file) != size))
        return false;
    if (id == LevelChunk::QNTF) {
        if (m_Terrain.Read(payload.data(), size))
            return true;
        LogPrint("WARNING: Failed to load terrain chunk");
        return false;
    }
    if (id == LevelChunk::TREX) {
        if (m_Terrain.ReadExportParameters(payload.data(), size))
            return true;
        LogPrint("WARNING: Failed to load terrain ex data..");
        return false;
    }
    return false;
}

Terrain* GetWorldTerrain()
{
    // The cast gives null when the World holds another implementation of ITerrain, so callers must
    // test the result.
    auto* part = g_WorldSg ? dynamic_cast<TerrainPart*>(&g_WorldSg->GetTerrain()) : nullptr;
    return part ? &part->GetTerrain() : nullptr;
}

} // namespace Zint
