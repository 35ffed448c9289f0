// The legacy level import over arbitrary bytes, into a World with plain brush and occluder kinds. The
// walk must stay inside the bytes, end, and leave only well-formed objects: every brush named after a
// model name of at most 128 bytes, every occluder with its indices inside its arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MeshSystem/ZmfOccluder.h"
#include "QuietOutput.h"
#include "World/LegacyImport.h"
#include "World/World.h"
#include "World/WorldKinds.h"
#include "math/Matrix.h"

using namespace Zint;

namespace {

class FuzzPlaced : public ObjectClass {
public:
    void GetPosition(Vector3* out) const override { *out = m_position; }
    void SetPosition(const Vector3* p) override { m_position = *p; }
    void GetScale(Vector3* out) const override { *out = m_scale; }
    void SetScale(const Vector3* s) override { m_scale = *s; }
    void GetRotation(Quaternion* out) const override { *out = m_rotation; }
    void SetRotation(const Quaternion* q) override { m_rotation = *q; }
    const Matrix* GetWorldMatrix() const override { return &m_matrix; }
    void GetAABB(Box3* out) const override { *out = Box3(m_position, m_position); }

    Vector3 m_position, m_scale{1, 1, 1};
    Quaternion m_rotation;
    Matrix m_matrix;
};

class FuzzBrush : public FuzzPlaced, public IWorldBrush {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_BRUSH; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<FuzzBrush>(); }
    uint32_t GetBrushFlags() const override { return 0; }
    uint32_t GetBrushOtherFlags() const override { return 0; }
    int GetCollisionSetCount() const override { return 0; }
    // Checks the name at the moment the importer hands it over: null or more than twice
    // kMaxNameBytes aborts, which the fuzzer records as a crash. It reports success for any other
    // name, so no model file is needed.
    bool SetModel(const char* name, int) override
    {
        if (!name || std::strlen(name) > 2 * ImportZLF::kMaxNameBytes)
            std::abort();
        return true;
    }
    void UpdateTransform() override { m_matrix.SetTransform(m_position, m_scale, m_rotation); }
    void BuildCollision() override {}
    void UpdateShadowBox() override {}
    void SetCastSunShadow(bool) override {}
    bool RayIntersect(const Vector3&, const Vector3&, float, Vector3*, int, Vector3*) override { return false; }
    bool LightRayIntersect(const LightRay&, const Vector3&, float, LightRayHit*) override { return false; }
};

class FuzzOccluder : public FuzzPlaced, public IImportedOccluder, public IWorldOccluder {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_OCCLUDER; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<FuzzOccluder>(); }
    ZmfOccluder& GetOccluderShape() override { return m_shape; }
    // The size comes from the member because an array parameter is really a pointer, whose sizeof
    // would not cover the six floats.
    void SetBoundValues(const float values[6]) override { std::memcpy(m_bounds, values, sizeof m_bounds); }
    void ResetTransform() override { m_matrix = Matrix(); }
    QuadTreeData* GetQuadTreeEntry() override { return nullptr; }

    ZmfOccluder m_shape;
    float m_bounds[6] = {};
};

class FuzzParts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return std::make_unique<FuzzBrush>(); }
};

// The argument is ignored, so every value yields an occluder.
std::unique_ptr<ObjectClass> MakeOccluder(uint32_t) { return std::make_unique<FuzzOccluder>(); }

// Aborts on the first index outside its array. Indices are zero-based, so with 4 vertices 3 passes
// and 4 aborts.
void Check(const FuzzOccluder& o)
{
    const ZmfOccluder& s = o.m_shape;
    for (const OccluderEdge& e : s.m_Edges)
        if (e.vertex[0] >= s.m_Vertices.size() || e.vertex[1] >= s.m_Vertices.size())
            std::abort();
    for (const OccluderCorner& c : s.m_Corners)
        if (c.vertex >= s.m_Vertices.size() || c.edge >= s.m_Edges.size())
            std::abort();
    // This compares an end, not an index, so equality is allowed: with 8 corners, first 4 and
    // count 4 passes, while first 5 and count 4 aborts.
    for (const OccluderPolygon& p : s.m_Polys)
        if (p.firstCorner + p.cornerCount > s.m_Corners.size())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    static FuzzParts parts;
    // Built on the first input and reused by later ones, so each run has to empty the lists it
    // filled. The parts are declared first because the World is given their address.
    static World* world = new World(&parts);
    static ObjectFactoryRegistrar occluders(OBJ_CLASSID_OCCLUDER, &MakeOccluder);
    ObjectClass::ClearUniqueNames();

    ImportZLF importer;
    // The checks below run however the import ended, so objects left by a broken file are examined
    // too.
    importer.ImportBytes(data, size, world);
    world->ForEachInList(OBJ_CLASSID_BRUSH, [](ObjectClass* o) {
        if (std::strlen(o->GetName()) > ImportZLF::kMaxNameBytes + 12)   // a unique-name suffix
            std::abort();
    });
    // The unchecked cast relies on MakeOccluder being the factory registered above for this class
    // id.
    world->ForEachInList(OBJ_CLASSID_OCCLUDER, [](ObjectClass* o) { Check(*static_cast<FuzzOccluder*>(o)); });
    // Deleting comes after both checks and keeps one input's objects out of the next run.
    world->DeleteListObjects(OBJ_CLASSID_BRUSH);
    world->DeleteListObjects(OBJ_CLASSID_OCCLUDER);
    return 0;
}
