// Doubles of the kinds the render path draws (brushes and entities that queue box models made in code,
// visibility areas with portals, occluders) and a fixture with a render server on the software device,
// a World of render views and the World's renderer.
#pragma once

#include "World/Render/Pvs.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/WorldRenderer.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/tests/WorldFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfOccluder.h"
#include "RenderSystem/TextureArray.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/tests/CommonParametersGuard.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"
#include "RenderSystem/tests/RenderManagerTestScene.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Zint::RenderLevel {

using Test::TestBrush;
using Test::TestEntity;
using Test::TestVisArea;

// What a double queued last.
struct QueueRecord {
    // Counts over the life of the object, not per frame: nothing here resets it, so a test that
    // expects 1 must have drawn a single frame.
    int count = 0;
    int lod = -1;
    // 0 when the parameters carried no batch id, although the model itself is then queued with the
    // slot's own id of 255.
    uint8_t tag = 0;
    uint32_t frame = 0;
    uint32_t color = 0;
    // This pointer, like those to lights and textures below, is borrowed from the frame and not
    // owned; it is meant for comparing with the object a test expects.
    const RenderFog* fog = nullptr;
    const RenderLightSet* lights = nullptr;
    uint32_t condition = 0;
    int conditionShader = 0;
    const TextureArray* objectTextures = nullptr;
    int shadowQueues = 0;   // queued into a shadow map's depth pass (the record above stays as it was)
};

// Queues a model made in code at the object's world matrix.
class ModelSlot {
public:
    // A special render state of 0 or more marks a shadow map's depth pass. Such a call is only
    // counted, so the colour, fog and lights of the normal pass can still be read after a frame
    // that drew shadows as well. The model is added in both cases, so it appears in the shadow map
    // too.
    void Queue(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame, const Matrix* world)
    {
        if (manager.GetSpecialRenderStateId() >= 0) {
            record.shadowQueues++;
            Add(manager, params, lod, world);
            return;
        }
        record.count++;
        record.lod = lod;
        record.tag = params.batchId ? *params.batchId : 0;
        record.frame = frame;
        record.color = params.color;
        record.fog = params.fog;
        // Read from the manager and not from the parameters: it is the light set in force at the
        // moment of queueing.
        record.lights = manager.m_LightSet;
        record.condition = params.condition;
        record.conditionShader = params.conditionShader;
        record.objectTextures = params.objectTextures;
        Add(manager, params, lod, world);
    }
    // Without a model nothing reaches the manager, though Queue has already counted the call.
    void Add(RenderManager& manager, const RenderParams& params, int lod, const Matrix* world)
    {
        if (!model)
            return;
        RenderInstanceDesc d;
        d.model = model;
        d.worlds = world;
        // The fallback id and the condition are members of the slot, not locals, so the addresses
        // given to the manager outlast this call and stay good as long as the object does.
        d.batchId = params.batchId ? params.batchId : &m_Batch;
        d.condition = &m_Condition;
        manager.AddModelContext(&d, &params, nullptr, lod);
    }
    const IRenderModel* model = nullptr;
    QueueRecord record;

private:
    uint8_t m_Batch = 255;
    uint32_t m_Condition = 0;
};

// A brush whose answers to the renderer are public fields, so a test sets up a case by assigning
// them, before a frame or between two. The occluders and occluderIndices must have the same
// length: GetNumOccluders counts the first, and OccluderIndex uses the same numbers on the second
// without a check.
class RenderBrush : public TestBrush, public IRenderBrush {
public:
    QuadTreeData* GetRenderEntry() override { return &m_entry; }
    bool HasModelInstance() const override { return slot.model != nullptr; }
    int GetNumLods() const override { return lods; }
    void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame) override
    {
        slot.Queue(manager, params, lod, frame, GetWorldMatrix());
    }
    RenderLightSet* GetLightSet() override { return lights; }
    float GetViewDistance() const override { return viewDistance; }
    float GetLodDistance() const override { return lodDistance; }
    void Animate(float step) override { animated += step; }
    bool HasReflectionParam() const override { return reflective; }
    Vector3 GetSphereCentre() const override { return m_box.GetCenter(); }
    // Half the diagonal, the smallest sphere around the box: a box of 3 by 4 by 12 has a diagonal
    // of 13 and a radius of 6.5.
    float GetSphereRadius() const override { return (m_box.max - m_box.min).GetLength() * 0.5f; }
    int GetNumOccluders() const override { return int(occluders.size()); }
    const ZmfOccluder* GetOccluder(int i) const override { return &occluders[size_t(i)]; }
    // All occluders of the brush share its own box, whatever their shapes, so the brush has to be
    // placed large enough to hold them.
    const Box3& GetOccluderBox(int) const override { return m_box; }
    int& OccluderIndex(int i) override { return occluderIndices[size_t(i)]; }
    bool IsOccluderEnabled() const override { return occluderEnabled; }
    bool TestsOccluderVisibility() const override { return testOccluderVis; }
    int GetBrushOccluderId() const override { return occluderId; }
    int GetBrushSkipOccluderId() const override { return skipOccluderId; }
    int GetNumLightmaps() const override { return int(lightmaps.size()); }
    TextureArray* GetLightmapSlot() override { return lightmapSlot; }
    // For a plain lightmap it returns false and leaves the outputs untouched. For a mask the
    // texture is null even on success, so tests can check which light and channel are chosen
    // without having a picture.
    bool GetShadowMaskLightmap(int j, ShadowMaskLightmap& out, Texture*& texture, int& channel) override
    {
        const MaskLightmap& m = lightmaps[size_t(j)];
        if (!m.light)
            return false;
        out.light = m.light;
        out.loaded = m.loaded;
        out.maskArea = m.area;
        texture = nullptr;
        channel = m.channel;
        return true;
    }

    // Its lightmaps: a null light is a plain lightmap, else a shadow mask of that light.
    struct MaskLightmap {
        const IRenderLight* light = nullptr;
        float area = 1.0f;
        bool loaded = true;
        int channel = 0;
    };
    std::vector<MaskLightmap> lightmaps;
    TextureArray* lightmapSlot = nullptr;
    ModelSlot slot;
    int lods = 1;
    // The sum of the steps passed to Animate, so it also shows whether a frame animated the brush
    // twice.
    float viewDistance = 0, lodDistance = 0, animated = 0;
    bool reflective = false, occluderEnabled = false, testOccluderVis = false;
    int occluderId = -1, skipOccluderId = -1;
    std::vector<ZmfOccluder> occluders;
    std::vector<int> occluderIndices;
    RenderLightSet* lights = nullptr;
};

class RenderEntity : public TestEntity, public IRenderEntity {
public:
    // In the initialiser list the name actor means the parameter, which hides the member, so the
    // base class and the member both get the caller's value.
    explicit RenderEntity(bool actor = false) : TestEntity(actor ? 1 : 0), actor(actor) {}
    QuadTreeData* GetRenderEntry() override { return &m_entry; }
    bool HasModelInstance() const override { return slot.model != nullptr; }
    int GetNumLods() const override { return 1; }
    void QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame) override
    {
        slot.Queue(manager, params, lod, frame, GetWorldMatrix());
    }
    uint8_t GetShadowFlags() const override { return shadowFlags; }
    bool IsActor() const override { return actor; }

    ModelSlot slot;
    uint8_t shadowFlags = 0;
    bool actor;
};

// A square wall occluder in the plane x = const, facing -x.
inline ZmfOccluder WallX(float x, float y0, float y1, float z0, float z1)
{
    ZmfOccluder o;
    o.m_Vertices = {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}};
    // Centre and bounds are computed from the vertices, so these calls have to follow the list
    // above.
    o.ComputeCenter();
    o.ComputeBounds();
    OccluderPolygon poly;
    poly.cornerCount = 4;
    poly.normal = {-1, 0, 0};
    // With normal (-1, 0, 0) and d = x, the sum of normal times point plus d is 0 on the wall. For
    // a wall at x = 5, a point at x = 3 gives -3 + 5 = 2, the positive side that the wall faces.
    poly.d = x;
    for (uint16_t k = 0; k < 4; ++k) {
        // The remainder closes the loop: the edges run 0-1, 1-2, 2-3 and 3-0. Corner k then uses
        // the index k for both of its entries.
        o.m_Edges.push_back({{k, uint16_t((k + 1) % 4)}, {0, 0}});
        o.m_Corners.push_back({k, k});
    }
    o.m_Polys.push_back(poly);
    return o;
}

// There is no shape matrix, so a shape is given with world coordinates, as WallX makes it. The box
// comes from where the occluder was placed and is not computed from the shape, so a test must
// place it around the wall itself. The id is the same for every one of these occluders.
class RenderOccluder : public Test::TestOccluder, public IRenderOccluder {
public:
    QuadTreeData* GetRenderEntry() override { return &m_entry; }
    const ZmfOccluder* GetShape() const override { return &shape; }
    const Matrix* GetShapeMatrix() const override { return nullptr; }
    const Box3& GetShapeBox() const override { return m_box; }
    int GetOccluderId() const override { return 3; }
    ZmfOccluder shape;
};

class RenderVisArea;

// A portal whose points are given in world space (its matrices are the identity).
class RenderPortal : public Test::PlacedObject, public IRenderPortal {
public:
    RenderPortal() : PlacedObject(OBJ_CLASSID_PORTAL, 8, 8, 3) { m_identity.SetIdentity(); }
    // Points in order; the normal points from the first area to the second.
    void Set(std::vector<Vector3> p, const Vector3& n, IRenderVisArea* a, IRenderVisArea* b)
    {
        points = std::move(p);
        normal = n;
        first = a;
        second = b;
        Box3 box;
        box.SetEmpty();
        for (const Vector3& q : points)
            box.AddPoint(q);
        // A door is flat, so its box would have no thickness along the normal. Place takes a full
        // size, so 0.02 adds 0.01 on each side: a door at x = 10 gets a box from 9.99 to 10.01.
        const Vector3 size = box.max - box.min + Vector3(0.02f, 0.02f, 0.02f);
        Place(box.GetCenter(), size);
    }
    const char* GetPortalName() const override { return GetName(); }
    QuadTreeData* GetRenderEntry() override { return &m_entry; }
    int GetNumPoints() const override { return int(points.size()); }
    const Vector3* GetPoints() const override { return points.data(); }
    const Matrix& GetWorld() const override { return m_identity; }
    const Matrix& GetInverseWorld() const override { return m_identity; }
    const Vector3& GetNormal() const override { return normal; }
    const Box3& GetWorldBox() const override { return m_box; }
    bool IsClosed() const override { return closed; }
    float GetViewDistanceSquared() const override { return viewDistanceSquared; }
    uint32_t GetPortalFlags() const override { return flags; }
    IRenderVisArea* GetFirstArea() const override { return first; }
    IRenderVisArea* GetSecondArea() const override { return second; }

    std::vector<Vector3> points;
    Vector3 normal;
    IRenderVisArea* first = nullptr;
    IRenderVisArea* second = nullptr;
    bool closed = false;
    float viewDistanceSquared = 0;
    uint32_t flags = 0;

private:
    Matrix m_identity;
};

// An area with its lists in the open: RenderLevelTest::Portal fills inner and outdoor, the visible
// set builder fills pvs through ClearPvs and AddPvsArea, and the members come from the base class.
// Portals and areas refer to each other by bare pointers, which the world's ownership of both
// keeps valid.
class RenderVisArea : public TestVisArea, public IRenderVisArea {
public:
    ObjectClass* GetAreaObject() override { return this; }
    const char* GetAreaName() const override { return GetName(); }
    QuadTreeData* GetRenderEntry() override { return &m_entry; }
    bool IsDisabled() const override { return !m_usable; }
    Box3 GetAreaBox() const override { return m_box; }
    int GetNumInnerPortals() const override { return int(inner.size()); }
    IRenderPortal* GetInnerPortal(int i) const override { return inner[size_t(i)]; }
    int GetNumOutdoorPortals() const override { return int(outdoor.size()); }
    IRenderPortal* GetOutdoorPortal(int i) const override { return outdoor[size_t(i)]; }
    int GetNumBrushRefs() const override { return int(brushRefs.size()); }
    ObjectClass* GetBrushRef(int i) const override { return brushRefs[size_t(i)]; }
    int GetNumAreaObjects() const override { return int(m_members.size()); }
    ObjectClass* GetAreaObjectAt(int i) const override { return m_members[size_t(i)]; }
    int GetNumPvs() const override { return int(pvs.size()); }
    IRenderVisArea* GetPvs(int i) const override { return pvs[size_t(i)]; }
    void ClearPvs() override { pvs.clear(); }
    // An area is never in its own list and no area is there twice, so the builder may reach one by
    // several doors and the length is still the number of distinct areas. The order is that of the
    // first arrival.
    void AddPvsArea(IRenderVisArea* area) override
    {
        if (area != this && std::find(pvs.begin(), pvs.end(), area) == pvs.end())
            pvs.push_back(area);
    }
    uint32_t GetSeenFromOutsideStamp() const override { return seenFromOutside; }
    void SetSeenFromOutsideStamp(uint32_t frame) override { seenFromOutside = frame; }
    uint32_t GetAmbientColor() const override { return ambient; }
    uint32_t GetEntityAmbientColor() const override { return entityAmbient; }
    bool HasSun() const override { return sun; }
    // Areas start with their fog disabled, so a test that wants it must clear fogDisabled as well
    // as fill in the fog.
    const RenderFog* GetFog() const override { return fogDisabled ? nullptr : &fog; }
    // Counts the calls and moves only the far end of the fog, so a test can tell both that the
    // update came and which distance it brought.
    void UpdateFogDistances(float viewDistance) override
    {
        fogUpdates++;
        fog.end = viewDistance;
    }
    int GetSkipOccluderId() const override { return skipOccluderId; }

    std::vector<IRenderPortal*> inner, outdoor;
    std::vector<ObjectClass*> brushRefs;
    std::vector<IRenderVisArea*> pvs;
    uint32_t seenFromOutside = 0;
    uint32_t ambient = 0xFFFFFFFFu, entityAmbient = 0xFF808080u;
    bool sun = true, fogDisabled = true;
    RenderFog fog;
    int fogUpdates = 0;
    int skipOccluderId = -1;
};

// Views of the render view kind (orthographic boxes and projections) and the editor's selection
// manager (the frame draws its highlight and boxes).
class RenderParts : public Test::TestParts {
public:
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

// A box of half size 0.5 with one shade per face, wound for counter-clockwise culling.
inline RenderTest::TestGeometry ShadedBox(uint32_t base)
{
    RenderTest::TestGeometry g;
    const float shade[6] = {1.0f, 0.55f, 0.8f, 0.7f, 0.9f, 0.45f};
    auto tint = [&](int face) {
        // Each channel is scaled and cut down to a whole number, and the alpha is always opaque
        // whatever the base has. On the bottom face, shade 0.55, the base 0xFF8090A0 becomes 70,
        // 79, 88, which is 0xFF464F58.
        const float s = shade[face];
        const uint32_t r = uint32_t(float((base >> 16) & 0xFF) * s), gr = uint32_t(float((base >> 8) & 0xFF) * s),
                       b = uint32_t(float(base & 0xFF) * s);
        return 0xFF000000u | r << 16 | gr << 8 | b;
    };
    const float h = 0.5f;
    const Vector3 c[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                          {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // top, bottom, -x, +x, -z, +z; each loop clockwise seen from outside.
    const int faces[6][4] = {{3, 7, 6, 2}, {0, 1, 5, 4}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 3, 2, 1}, {4, 5, 6, 7}};
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        // The two triangles share the diagonal from the first corner to the third and keep the
        // direction of the loop, so both halves of a face are culled alike. Corners are not shared
        // between faces, since each face has its own colour.
        g.AddTriangle(c[q[0]], c[q[1]], c[q[2]], tint(f));
        g.AddTriangle(c[q[0]], c[q[2]], c[q[3]], tint(f));
    }
    return g;
}

// Builds in the order of dependence: render server, world, then the renderer that refers to the
// world. A test places objects through the helpers, which hand them to the world and return bare
// pointers, sets a camera and draws; the doubles then hold what was queued. Console variables,
// object names and identifiers are global, so SetUp and TearDown put them into a known state
// around each test.
class RenderLevelTest : public RenderTest::ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The default effect's depth pass draws nothing: a model whose effect has none casts no shadow.
        auto* depth = new Shader::RenderState();
        m_Default->SetSpecialRenderState(1, depth);
        // Drops the reference held since new; the effect keeps its own, so the state lives as long
        // as the effect.
        depth->Release();
        // Names and identifiers carry over from one test to the next within a process; starting
        // them afresh makes a test's result independent of those run before it.
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(200.0f, 200.0f, -50.0f, 50.0f, 10.0f));
        m_Effect = NewEffect("level");
        renderer = std::make_unique<WorldRenderer>(*world);
        {
            ::Zint::Test::ScopedCollect quiet;   // no shader list, no editor shader in the tests
            ::Zint::Test::ScopedMessageBoxRecorder boxes;
            renderer->InitRenderResources(*rs);
        }
        // Both are off here to keep frames plain; a test of either switches it on for itself.
        r_hdri.SetBool(false);
        r_fog.SetBool(false);
        world->SetActiveView(world->GetView(0), true);
    }
    // This runs even when SetUp stopped half way, with the renderer or world perhaps never made;
    // resetting an empty pointer does nothing.
    void TearDown() override
    {
        // The renderer was built on a reference to the world, so it goes first.
        renderer.reset();
        world.reset();
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        r_hdri.SetBool(true);
        r_fog.SetBool(true);
        // SetUp does not touch this one, but a test may have turned it off, and the next test
        // would inherit that.
        r_occlusion.SetBool(true);
        ManagerFixture::TearDown();
    }
    // A box model of one colour, kept for the test.
    const IRenderModel* BoxModel(uint32_t color)
    {
        RenderableBuffer* b = ShadedBox(color).Make(rs);
        m_Buffers.push_back(b);
        auto& model = m_Models.emplace_back();
        model.skins = {{&NewMaterial(m_Effect)}};
        model.AddMesh(0, b, {0});
        model.AddMesh(1, b, {0});
        return &model;
    }
    // The object is placed before it is attached, so the world files it by its final box.
    // Ownership passes only when the world accepts it; a refused object is destroyed here on
    // return.
    template <class T, class... A>
    T* Attach(const Vector3& position, const Vector3& size, A&&... args)
    {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        object->Place(position, size);
        T* raw = object.get();
        if (world->AttachObject(raw))
            object.release();
        return raw;
    }
    RenderBrush* Brush(const Vector3& position, const Vector3& size, uint32_t color)
    {
        RenderBrush* b = Attach<RenderBrush>(position, size);
        b->slot.model = BoxModel(color);
        return b;
    }
    RenderEntity* Entity(const Vector3& position, const Vector3& size, uint32_t color)
    {
        RenderEntity* e = Attach<RenderEntity>(position, size);
        e->slot.model = BoxModel(color);
        return e;
    }
    // Turns the two corners into the centre and full size that Place takes: a box from {10, 0, 0}
    // to {20, 6, 10} has the centre {15, 3, 5} and the size {10, 6, 10}.
    RenderVisArea* Area(const Box3& box)
    {
        return Attach<RenderVisArea>(box.GetCenter(), box.max - box.min);
    }
    // Either area may be null, which makes it a portal to the outdoors. The points have to be set
    // before attaching, because they give the portal its box.
    RenderPortal* Portal(std::vector<Vector3> points, const Vector3& normal, RenderVisArea* a, RenderVisArea* b)
    {
        auto portal = std::make_unique<RenderPortal>();
        portal->Set(std::move(points), normal, a, b);
        RenderPortal* raw = portal.get();
        if (world->AttachObject(raw))
            portal.release();
        // With both areas given the portal goes into the inner list of each; with one, only into
        // that area's outdoor list; with none, into no list at all.
        if (a)
            (b ? a->inner : a->outdoor).push_back(raw);
        if (b)
            (a ? b->inner : b->outdoor).push_back(raw);
        return raw;
    }
    Camera& PerspectiveCamera(const Vector3& eye, const Vector3& target)
    {
        Camera& cam = *world->GetView(0)->GetCamera();
        // The camera has to be in target mode for the point set below to decide where it looks.
        cam.SetMode(Camera::kModeTarget);
        cam.SetNearPlane(0.25f);
        cam.SetPosition(eye);
        cam.SetTarget(target);
        return cam;
    }
    // One frame drawn the way the editor view draws it: cleared, lighting off, the World's frame.
    void DrawFrame(Camera* camera = nullptr)
    {
        rs->BeginFrame();
        // The clear colour is what golden images show wherever nothing is drawn, so changing it
        // changes those with open background.
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
        rs->SetLighting(false);
        renderer->RenderFrame(camera);
        rs->EndFrame();
    }
    // One frame drawn by the software rasterizer (one thread), as opaque pixels; empty without a back
    // buffer.
    std::vector<uint32_t> RasterizedFrame(UINT& width, UINT& height)
    {
        D3D9::Rasterizer raster;
        // One thread keeps the order of drawing fixed, so that two frames of the same scene can be
        // compared pixel by pixel.
        raster.SetThreads(1);
        soft->SetDrawBackend(&raster);
        DrawFrame();
        // The rasterizer is a local, so the device must let go of it before this function returns.
        // The picture stays in the back buffer and is read from there.
        soft->SetDrawBackend(nullptr);
        const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
        width = bb.width;
        height = bb.height;
        return bb.bits ? D3D9::Testing::OpaquePixels(bb) : std::vector<uint32_t>{};
    }
    // The rasterized frame compared with the golden image at the path (ZINT_UPDATE_GOLDEN=1 writes it).
    void DrawGolden(const std::string& path)
    {
        UINT width = 0, height = 0;
        const std::vector<uint32_t> pixels = RasterizedFrame(width, height);
        // A failure here ends only this helper; the calling test goes on with its next line.
        ASSERT_FALSE(pixels.empty());
        D3D9::Testing::ExpectGolden(path, pixels, width, height);
    }

    // The models' material: one pass whose pixel shader reads the light's position (c20) and colour
    // (c21, inverse radius in w; the sun has none) from the light set and fades the colour with the
    // distance. Its shaders are written into a folder behind the alias; m_Effect is the new effect.
    void UseLitEffect(const char* alias, const char* effectName)
    {
        static const char* const kVertex = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4 TWorld[3];
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; float3 world : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float4 color : COLOR0)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.world = float3(dot(pos, TWorld[0]), dot(pos, TWorld[1]), dot(pos, TWorld[2]));
    o.color = color;
    return o;
}
)";
        // The colour fades in a straight line to nothing at the radius: for a radius of 10 the w
        // is 0.1, and at a distance of 5 the factor is 1 - 0.5 = 0.5. With w at 0 the factor is 1
        // everywhere, so the sun does not fade.
        static const char* const kPixel = R"(// <version: ps_2_0>
float4 LightPosition : register(c20);
float4 LightColour : register(c21);
float4 PS(float4 color : COLOR0, float3 world : TEXCOORD0) : COLOR
{
    float3 d = world - LightPosition.xyz;
    float falloff = saturate(1 - length(d) * LightColour.w);
    return float4(color.rgb * LightColour.rgb * falloff, 1);
}
)";
        // Kept in a member, so the folder outlasts this function and is there for as long as the
        // test draws.
        m_LitFolder = std::make_unique<RenderTest::ShaderFolder>(alias);
        m_LitFolder->Write("Lit.vsh", kVertex);
        m_LitFolder->Write("Lit.psh", kPixel);
        Shader::Effect* lit = NewEffect(effectName);
        Shader::RenderState* state = NewRenderState(lit, 1);
        lit->SetDefaultRenderState(state);
        Shader::Pass* pass = state->GetPass(0);
        pass->SetVertexShader((std::string(alias) + ":Lit.vsh").c_str(), 0xFFFE0200u, nullptr);
        pass->SetPixelShader((std::string(alias) + ":Lit.psh").c_str(), 0xFFFF0200u, nullptr);
        // Pixel constants: group 2 (the set's extra vectors) the position, group 1 the colour.
        Shader::LightBinding position, colour;
        position.Register = 20;
        position.LightCount = 1;
        // The group sits in the upper four bits and both bindings have 1 in the lower: 2 << 4 | 1
        // is 0x21 here, and the colour's is 0x11.
        position.KindGroup = 2 << 4 | 1;
        colour.Register = 21;
        colour.LightCount = 1;
        colour.KindGroup = 1 << 4 | 1;
        pass->AddLightBinding(position);
        pass->AddLightBinding(colour);
        pass->SetFlags(Shader::Pass::PASS_HAS_LIGHTS);
        ASSERT_TRUE(pass->Compile());
        // Assigned last, so after a failed compile the models are still made with the previous
        // effect.
        m_Effect = lit;
    }

    // First member: made before SetUp adds anything to the common parameters, put back after the rest.
    RenderTest::CommonParametersGuard m_CommonParameters;
    // The world keeps a pointer to the parts, so they are declared before it: members are
    // destroyed in reverse order, and the parts go later.
    RenderParts parts;
    std::unique_ptr<World> world;
    std::unique_ptr<WorldRenderer> renderer;
    // A deque does not move its elements when it grows at the end, so the model pointers returned
    // by BoxModel stay valid as more are made; a vector would break them.
    std::deque<RenderTest::TestModel> m_Models;
    Shader::Effect* m_Effect = nullptr;
    std::unique_ptr<RenderTest::ShaderFolder> m_LitFolder;
};

} // namespace Zint::RenderLevel
