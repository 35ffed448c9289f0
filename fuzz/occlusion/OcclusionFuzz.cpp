// The occlusion system over occluders from arbitrary bytes: occluder records as a level stores them,
// and occluders built in memory with unchecked indices, seen from an eye and a world matrix taken from
// the bytes. Every frame must end without reading outside an array.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MeshSystem/OcclusionSystem.h"
#include "MeshSystem/RecordIO.h"
#include "MeshSystem/ZmfOccluder.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

class FuzzCamera final : public IOcclusionCamera {
public:
    void UpdateMatrices() override {}
    Vector3 GetEyePosition() const override { return eye; }
    const Matrix& GetViewMatrix() const override { return view; }
    const Matrix& GetProjectionMatrix() const override { return proj; }
    Vector3 eye;
    Matrix view, proj;
};

template <class T>
T Take(const uint8_t*& data, size_t& size)
{
    T v{};
    const size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

// An occluder whose arrays are filled straight from the bytes, indices unchecked.
void RawOccluder(const uint8_t*& data, size_t& size, ZmfOccluder& o)
{
    const size_t v = Take<uint8_t>(data, size) % 16, e = Take<uint8_t>(data, size) % 24;
    const size_t c = Take<uint8_t>(data, size) % 32, f = Take<uint8_t>(data, size) % 8;
    o.m_Vertices.resize(v);
    for (Vector3& p : o.m_Vertices)
        p = {float(Take<int8_t>(data, size)), float(Take<int8_t>(data, size)), float(Take<int8_t>(data, size))};
    o.m_Edges.resize(e);
    for (OccluderEdge& edge : o.m_Edges)
        edge.vertex[0] = Take<uint8_t>(data, size), edge.vertex[1] = Take<uint8_t>(data, size);
    o.m_Corners.resize(c);
    for (OccluderCorner& corner : o.m_Corners)
        corner.vertex = Take<uint8_t>(data, size), corner.edge = Take<uint8_t>(data, size);
    o.m_Polys.resize(f);
    for (OccluderPolygon& p : o.m_Polys) {
        p.normal = {float(Take<int8_t>(data, size)), float(Take<int8_t>(data, size)), 1};
        p.d = float(Take<int8_t>(data, size));
        p.cornerCount = Take<uint8_t>(data, size);
        p.firstCorner = Take<uint8_t>(data, size);
    }
    o.ComputeCenter();
    o.ComputeBounds();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    static OcclusionSystem sys;   // capacities carry over from input to input, as from frame to frame
    FuzzCamera cam;
    const uint8_t flags = Take<uint8_t>(data, size);
    cam.eye = {float(Take<int8_t>(data, size)), float(Take<int8_t>(data, size)), float(Take<int8_t>(data, size))};
    cam.proj.m[2][3] = 1;
    cam.proj.m[3][3] = 0;
    Matrix world;
    world.SetRotationY(float(Take<int8_t>(data, size)) / 16.0f);
    world.m[0][0] *= float(Take<uint8_t>(data, size) % 4);   // scaled, possibly flat
    sys.m_SizeThreshold = 0;

    ZmfOccluder occluders[4];
    Box3 boxes[4];
    sys.BeginFrame(cam);
    for (int i = 0; i < 4 && size > 0; ++i) {
        if (flags & (1 << i)) {
            RecordReader in(data, size);
            occluders[i].Read(in, true, false, false);
            data += in.Position();
            size -= in.Position();
        } else {
            RawOccluder(data, size, occluders[i]);
        }
        const bool local = flags & (0x10 << i);
        if (local)
            boxes[i].Transform(occluders[i].m_Box, world);
        else
            boxes[i] = occluders[i].m_Box;
        sys.AddOccluder(&occluders[i], local ? &world : nullptr, &boxes[i], i);
    }
    sys.SortOccluders();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            sys.m_SkipId = i - 1;
            sys.IsBoxOccluded(boxes[i]);
            sys.IsSphereOccluded(boxes[i].GetCenter(), 1.0f, boxes[i], false);
        }
        sys.TransformOccluders();
    }
    return 0;
}
