/*
 * Samples a built landscape quadtree into a regular grid of heights and writes that grid out.
 * Build comes first: for each ground point it asks the tree for the leaves there and casts a ray
 * at their meshes, and Write, WriteFile and WritePreview return false while the grid is empty. The
 * bounds that Build takes from the root also supply the chunk's rectangle and the preview's grey
 * range.
 */
#include "Loamcraft/Heightmap.h"

#include "Loamcraft/MessageList.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "MeshSystem/RecordIO.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <map>

namespace Zint::Loamcraft {

// A leaf's level-0 mesh in the form the ray collider takes. Vertices and faces stay beside the
// collision mesh because Build reads them again to interpolate the height at a hit.
struct HeightmapBuilder::LeafCollision {
    std::vector<Vector3> verts;
    std::vector<uint16_t> faces;
    CollisionMesh mesh;
    bool ok = false;
};

// Defined here because destroying the unique_ptr members needs the complete LeafCollision.
HeightmapBuilder::HeightmapBuilder() = default;
HeightmapBuilder::~HeightmapBuilder() = default;

bool HeightmapBuilder::Build(const LandscapeQuadTree& tree, uint32_t w, uint32_t h)
{
    // Cleared before the checks, so a refused build leaves no old grid for Write to find.
    m_grid.clear();
    m_collisions.clear();
    const LandscapeNode* root = tree.Root();
    if (w == 0 || h == 0 || !root)
        return false;
    if (w > kMaxHeightmapSide || h > kMaxHeightmapSide) {
        ExportWarning("WARNING: Failed to allocate heightmap");
        return false;
    }
    m_min = root->boxMin;
    m_max = root->boxMax;
    const float groundWidth = m_max.x - m_min.x, groundDepth = m_max.z - m_min.z;
    // The negated test also refuses NaN, and the inverted box of a tree without faces gives a
    // negative width.
    if (!(groundWidth > 0)) {
        ExportWarning("WARNING: Invalid region width for heightmap -> %f", double(groundWidth));
        return false;
    }
    if (!(groundDepth > 0)) {
        ExportWarning("WARNING: Invalid region height for heightmap -> %f", double(groundDepth));
        return false;
    }
    // Dividing by one less than the side puts samples on both edges: 100 units in 5 columns gives
    // steps of 25, at 0, 25, 50, 75 and 100.
    const float sx = w > 1 ? groundWidth / float(w - 1) : 0.0f, sz = h > 1 ? groundDepth / float(h - 1) : 0.0f;
    if (sx == 0 || sz == 0) {
        ExportWarning("WARNING: Invalid step for heightmap generation");
        return false;
    }
    m_width = w;
    m_height = h;
    m_grid.assign(size_t(w) * h, 0.0f);
    std::map<const LandscapeNode*, LeafCollision*> built;
    RayCollider collider;
    collider.m_Culling = false;
    collider.m_ClosestHit = false;
    RayFaceHit hits[2];
    float z = m_max.z;
    for (uint32_t r = 0; r < h; ++r, z -= sz) {
        float x = m_min.x;
        for (uint32_t c = 0; c < w; ++c, x += sx) {
            const LandscapeNode* leaves[4];
            const int n = tree.FindLeaves(x, z, leaves, 4);
            float height = 0;
            for (int i = 0; i < n; ++i) {
                // A leaf is converted at its first use and found in the map afterwards; a failed
                // one is kept too, so its warning comes once.
                LeafCollision*& lc = built[leaves[i]];
                if (!lc) {
                    auto made = std::make_unique<LeafCollision>();
                    const LeafMesh& mesh = leaves[i]->levels[0];
                    if (mesh.vertices.size() < 65536) {
                        for (const TerrainVertex& v : mesh.vertices)
                            made->verts.push_back({v.position.x, v.position.y, v.position.z});
                        for (const LeafMesh::Face& f : mesh.faces)
                            for (uint32_t v : f.v)
                                made->faces.push_back(uint16_t(v));
                        made->ok = made->mesh.Build(uint32_t(mesh.faces.size()), made->faces.data(),
                                                    uint32_t(made->verts.size()), made->verts.data(), false, false, 0);
                    }
                    if (!made->ok)
                        ExportWarning("WARNING: Failed to generate collision tree for leaf");
                    lc = made.get();
                    m_collisions.push_back(std::move(made));
                }
                if (!lc->ok)
                    continue;
                // Starts below the lowest point of the terrain, so the upward ray can meet any
                // part of it.
                const Vector3 origin(x, m_min.y - 100.0f, z), dir(0, 1, 0);
                if (collider.Collide(origin, dir, lc->mesh, hits, 2) > 0) {
                    const uint16_t* f = &lc->faces[size_t(hits[0].Face) * 3];
                    const float y0 = lc->verts[f[0]].y, y1 = lc->verts[f[1]].y, y2 = lc->verts[f[2]].y;
                    // U and V weigh the second and third corners: heights 10, 20 and 30 with U
                    // 0.25 and V 0.5 give 10 + 2.5 + 10 = 22.5.
                    height = y0 + (y1 - y0) * hits[0].U + (y2 - y0) * hits[0].V;
                    break;
                }
            }
            m_grid[size_t(r) * w + c] = height;
        }
    }
    return true;
}

bool HeightmapBuilder::Write(std::vector<uint8_t>& out) const
{
    if (m_grid.empty())
        return false;
    RecordWriter w(out);
    out.insert(out.end(), {'H', 'T', 'M', 'P'});
    // The size leaves out the tag and itself: seven 4-byte fields make 28, so an 8 by 8 grid gives
    // 28 + 256 = 284.
    w.U32(uint32_t(28 + m_grid.size() * 4));
    w.U32(kHeightmapVersion);
    w.U32(m_width);
    w.U32(m_height);
    w.F32(m_min.x);
    w.F32(m_max.z);
    w.F32(m_max.x);
    w.F32(m_min.z);
    for (float h : m_grid)
        w.F32(h);
    return true;
}

bool HeightmapBuilder::WriteFile(const std::string& path) const
{
    std::vector<uint8_t> bytes;
    return Write(bytes) && SafeSaveBytes(HostPath(path), bytes.data(), bytes.size());
}

uint8_t HeightmapBuilder::PreviewGrey(float h) const
{
    // The lowest point black and the highest white, for every height range.
    const float lo = m_min.y, hi = m_max.y;
    if (!(hi > lo))
        return 0;
    const float g = (h - lo) / (hi - lo) * 255.0f;
    // Samples that hit nothing hold 0 and may lie outside the range, hence the clamp before the
    // cast. In a range of 0 to 200, height 50 gives 63.75, stored as 63.
    return g <= 0 ? 0 : g >= 255 ? 255 : uint8_t(g);
}

bool HeightmapBuilder::WritePreview(const std::string& path) const
{
    if (m_grid.empty())
        return false;
    std::vector<uint8_t> pixels(m_grid.size());
    std::transform(m_grid.begin(), m_grid.end(), pixels.begin(), [&](float h) { return PreviewGrey(h); });
    return WriteGreyscaleTga(path, m_width, m_height, pixels.data());
}

bool WriteGreyscaleTga(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels)
{
    // The header has 16 bits for each side, low byte first: 300 becomes 44, 1.
    if (width > 0xFFFF || height > 0xFFFF)
        return false;
    std::vector<uint8_t> out = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0,
                                uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 8, 0x20};
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    out.insert(out.end(), pixels, pixels + size_t(width) * height);
    return SafeSaveBytes(HostPath(path), out.data(), out.size());
}

}  // namespace Zint::Loamcraft
