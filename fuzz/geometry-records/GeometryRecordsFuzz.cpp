// Occluder, solid BSP, bone-palette and mesh-volume records from arbitrary bytes: a record either reads
// with every index inside its arrays (checked here by walking them) or is refused.
#include <cstddef>
#include <cstdint>

#include "MeshSystem/MeshVolume.h"
#include "MeshSystem/RecordIO.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/SolidBsp.h"
#include "MeshSystem/ZmfOccluder.h"
#include "QuietOutput.h"

using namespace Zint;

// The first byte modulo 4 picks the record: 0 occluder, 1 solid BSP, 2 bone palette, 3 mesh
// volume. It is then dropped, so the record itself may be empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::KeepQuiet();
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    if (kind == 0) {
        RecordReader in(data, size);
        ZmfOccluder o;
        if (o.Read(in, true, true, true)) {
            float sum = 0;
            for (const OccluderPolygon& p : o.m_Polys)
                for (uint32_t i = 0; i < p.cornerCount; ++i) {
                    // Follows each polygon's corner range to its vertex and to its edge's second
                    // vertex. at() throws on a bad index, and nothing here catches it, so the run
                    // ends there.
                    const OccluderCorner& c = o.m_Corners.at(p.firstCorner + i);
                    sum += o.m_Vertices.at(c.vertex).x + o.m_Vertices.at(o.m_Edges.at(c.edge).vertex[1]).y;
                }
            (void)sum;
        }
    } else if (kind == 1) {
        RecordReader in(data, size);
        SolidBsp bsp;
        if (bsp.Read(in)) {
            for (const Vector3& v : bsp.m_Vertices) bsp.IsPointInside(v);
            bsp.IsPointInside(Vector3(0, 0, 0));
        }
    } else if (kind == 3) {
        MeshVolume v;
        if (v.Load(data, size)) {
            float sum = 0;
            for (uint16_t i : v.m_Faces) sum += v.m_LocalVertices.at(i).x;
            // Looks up the last face's normal. With no faces the index wraps to the largest size_t
            // and at() throws, so a volume that loads must have at least one face.
            sum += v.m_FaceNormals.at(size_t(v.GetNumFaces()) - 1).y + float(v.m_Silhouette.size());
            (void)sum;
        }
    } else {
        SkinMeshData mesh;
        mesh.name = "fuzz";
        mesh.skeletonBones = 64;
        // This byte is not consumed: it sets a group count of 0 to 3 and is also the first byte
        // Load reads.
        mesh.groups.resize(size > 0 ? data[0] % 4 : 0);
        SkinInfo info;
        if (info.Load(data, size, mesh)) {
            // Zero matrices are enough, as the indices are under test, not the results; the 64
            // matches skeletonBones above.
            float bones[64][16] = {};
            static float out[SkinInfo::kMatrixFloats];
            for (int g = 0; g < info.GroupCount(); ++g) info.BuildPaletteMatrices(g, bones, 64, out);
        }
    }
    return 0;
}
