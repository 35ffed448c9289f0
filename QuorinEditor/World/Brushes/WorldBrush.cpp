// The brush object: model and skin, transform and bounds, its two quadtree entries and the sun-shadow
// box, distances and colour, lightmap references, custom parameters, animation, clone and destruction.
#include "World/Brushes/Brush.h"

#include "World/Brushes/Custom/SurfaceParams.h"
#include "World/LayerRecord.h"
#include "World/LightmapDesc.h"
#include "World/Render/LightAssignment.h"
#include "World/Render/Reflection.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "RenderSystem/RenderServer.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Starting height for the search for the lowest terrain hit. If no ray hits, the drop comes out
// negative and is clamped to 0.
constexpr float kFarReach = 1000000.0f;

// Null when there is no world or its terrain is not valid; ComputeShadowDrop then returns 0.
ITerrain* TerrainOfWorld()
{
    return g_WorldSg && g_WorldSg->GetTerrain().IsValid() ? &g_WorldSg->GetTerrain() : nullptr;
}

// The fallback has y = 0, so without a world ExtendShadowBox returns early and leaves the shadow
// box alone.
Vector3 SunDirection()
{
    return g_WorldSg ? g_WorldSg->GetSun().direction : Vector3(0.0f, 0.0f, -1.0f);
}

// The models folder as the shell builds it: the game folder, then the models folder.
std::string ModelPath(const char* name)
{
    // A name with a colon already carries its own root and must not get the folders in front.
    if (std::strchr(name, ':'))
        return name;
    return std::string(g_gamedir.GetString()) + g_modelsdir.GetString() + name;
}

} // namespace

// Null in gives null out. The class id is compared first, so the cast runs only on objects that
// claim to be brushes.
WorldBrush* AsBrush(ObjectClass* object)
{
    return object && object->GetClassID() == OBJ_CLASSID_BRUSH ? dynamic_cast<WorldBrush*>(object) : nullptr;
}

std::unique_ptr<ObjectClass> CreateBrush() { return std::make_unique<WorldBrush>(); }

namespace {
// The factory signature passes a kind number, which brushes ignore.
std::unique_ptr<ObjectClass> MakeBrushOfKind(uint32_t) { return CreateBrush(); }
} // namespace

void RegisterBrushKinds()
{
    // Makes repeated calls harmless: the factory is registered only if it is not already the one
    // found.
    if (FindObjectFactory(OBJ_CLASSID_BRUSH) != &MakeBrushOfKind)
        RegisterObjectFactory(OBJ_CLASSID_BRUSH, &MakeBrushOfKind);
}

// Wires up the two quadtree entries, the main one and the sun-shadow one. Both hold pointers to
// this brush and to boxes inside it, so a brush must stay at its address while it lives; Clone
// builds a new object and copies fields one by one.
WorldBrush::WorldBrush()
{
    m_QtreeData.m_Key = 0;
    m_QtreeData.m_VisMask = 1;
    m_QtreeData.m_FlagMask = 1;
    m_QtreeData.m_Owner = static_cast<ObjectClass*>(this);
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    m_SunShadowData.m_Key = 2;
    m_SunShadowData.m_VisMask = 2;
    m_SunShadowData.m_FlagMask = 2;
    m_SunShadowData.m_Owner = static_cast<ObjectClass*>(this);
    m_SunShadowData.m_WorldAABB = &m_ShadowBox;
    m_WorldBox = Box3({0, 0, 0}, {0, 0, 0});
    m_ShadowBox = m_WorldBox;
    m_WorldMatrix.SetIdentity();
}

WorldBrush::~WorldBrush()
{
    // The render queue was filled from the model, so it is emptied before the model goes; SetModel
    // keeps the same order.
    m_RenderQueue.Reset();
    m_Model.reset();
    // The tree refers to entries that are members of this brush, so they have to leave it before
    // the memory is freed.
    RemoveFromQuadTree();
    ReleaseLightmaps();
    ClearCustomParams();
}

// ---- IWorldBrush's view of the flags ----

uint32_t WorldBrush::GetBrushFlags() const
{
    // This bit is taken from m_Flags2, whatever m_BrushFlags holds in its place.
    return (m_BrushFlags & ~uint32_t(BRUSH_NO_SEGMENT_QUERY)) | (m_Flags2 & WBF2_NO_SEGMENT_QUERY);
}

uint32_t WorldBrush::GetBrushOtherFlags() const
{
    // The reverse case: the flare bit comes from m_BrushFlags and hides the one in m_Flags2.
    return (m_Flags2 & ~uint32_t(BRUSH2_NO_FLARE_TEST)) | (m_BrushFlags & WBF_FLARE_SKIP);
}

int WorldBrush::GetCollisionSetCount() const
{
    ZmfModelRef* model = GetModel();
    return model ? model->GetNumCollisionSets() : 0;
}

ZmfModelRef* WorldBrush::GetModel() const { return m_Model ? m_Model->GetModel() : nullptr; }

void WorldBrush::QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame)
{
    if (!HasModelInstance())
        return;
    m_RenderQueue.Queue(manager, *m_Model, params, nullptr, lod, frame);
}

bool WorldBrush::HasReflectionParam() const { return FindCustomParamByType(ReflectionSampleParams::kTypeId) >= 0; }

bool WorldBrush::GetReflectionParams(ReflectionParams& out) const
{
    const int index = FindCustomParamByType(ReflectionSampleParams::kTypeId);
    const auto* refl = index >= 0 ? dynamic_cast<const ReflectionSampleParams*>(GetCustomParamsAt(index)) : nullptr;
    // Without a matching block the output is left untouched, so callers must look at the result
    // first.
    if (!refl)
        return false;
    out.viewDist = refl->m_ViewDist;
    out.flags = refl->m_Options;
    out.priority = refl->m_Priority;
    out.mask = refl->m_ReflectBits;
    out.size = int32_t(refl->m_RenderSize);
    out.planeOffset = refl->m_PlaneOffset;
    out.cameraOffset = refl->m_CameraOffset;
    out.cameraFarClip = refl->m_CameraFarClip;
    return true;
}

bool WorldBrush::GetShadowMaskLightmap(int j, ShadowMaskLightmap& out, Texture*& texture, int& channel)
{
    // Each refusal returns before anything is written to the outputs. Success does not mean that a
    // texture exists: while the mask is not loaded, out.loaded is false and texture is null.
    if (j < 0 || j >= int(m_Lightmaps.size()))
        return false;
    const LightmapDesc* desc = m_Lightmaps[size_t(j)];
    if (!desc || desc->m_Type != LIGHTMAP_SHADOW_MASK)
        return false;
    // A deleted light (or an object of another kind) leaves the mask without a light to stand for.
    const auto* light = dynamic_cast<const IRenderLight*>(desc->m_ShadowMaskLight.GetPtr());
    if (!light)
        return false;
    out.light = light;
    out.loaded = desc->m_Lightmap != nullptr;
    out.maskArea = desc->m_MaskArea;
    texture = desc->m_Lightmap;
    channel = 0;
    return true;
}

LightmapDesc* WorldBrush::GetShownLightmap() const
{
    // Shadow masks and descriptors without a texture are never shown.
    auto enabled = [](const LightmapDesc* desc) {
        return desc && desc->m_Type != LIGHTMAP_SHADOW_MASK && desc->m_Lightmap != nullptr;
    };
    // The selected lightmap wins if it can be shown; otherwise the first showable one in list
    // order is used.
    if (enabled(m_CurrentLightmap))
        return m_CurrentLightmap;
    for (LightmapDesc* desc : m_Lightmaps)
        if (enabled(desc))
            return desc;
    return nullptr;
}

TextureArray* WorldBrush::GetLightmapSlot()
{
    const LightmapDesc* desc = GetShownLightmap();
    if (!desc)
        return nullptr;
    // The slot only borrows the descriptor's texture, so it must not count as its owner.
    m_LightmapSlot.m_bOwns = false;
    if (m_LightmapSlot.GetNumTextures() != 1)
        m_LightmapSlot.SetNumTextures(1);
    m_LightmapSlot.SetLoadedTexture(0, desc->m_Lightmap);
    // Points to a member that the next call fills again; it is not a separate array for each
    // caller.
    return &m_LightmapSlot;
}

// ---- model and skin ----

bool WorldBrush::SetModel(const char* modelName, int skin)
{
    if (!modelName || !*modelName)
        return false;
    // Loads into a new context first, so a failed load leaves the current model, name and skin as
    // they were.
    auto context = std::make_unique<ZmfModelContext>();
    if (!context->Load(ModelPath(modelName).c_str(), kModelOptions))
        return false;
    // What was queued and the ray parts derived from the old model must go before that model is
    // replaced below.
    m_RenderQueue.Reset();
    m_RayParts.clear();
    CountRayChange();
    m_Model = std::move(context);
    m_ModelName = modelName;
    m_Model->SetOwnerNotifier(this);
    // Keeps at least one matrix even if the model has no meshes.
    const int meshes = std::max(1, m_Model->GetModel()->GetNumMeshes());
    m_InversedTransform.assign(size_t(meshes), Matrix());
    for (Matrix& m : m_InversedTransform)
        m.SetIdentity();
    // A negative skin means no selection, and m_Skin keeps its value. Others are limited to the
    // last skin: 5 on a model with 3 skins gives 2.
    if (skin >= 0) {
        m_Model->SelectShaders();
        const int clamped = std::min(skin, std::max(0, m_Model->GetNumSkins() - 1));
        m_Model->SetSkin(clamped, true);
        m_Skin = uint8_t(clamped);
    }
    // Bounds and collision still belong to the old model at this point; the caller has to refresh
    // them, as Clone does with OnTransformChanged.
    m_Model->Animate(1.0f);
    return true;
}

void WorldBrush::SetSkin(int index)
{
    if (!m_Model)
        return;
    // The floor of 0 keeps the clamp range valid for a model that reports no skins.
    const int last = std::max(0, m_Model->GetNumSkins() - 1);
    const int skin = std::clamp(index, 0, last);
    if (skin != m_Skin) {
        m_Skin = uint8_t(skin);
        m_Model->SetSkin(skin, true);
        CountRayChange();   // which faces the alpha test decides
    }
}

bool WorldBrush::OnModelReload(ZmfModelRef* model, bool reloaded)
{
    // Models are shared, so a notice about a different model or a reload that did not take place
    // is ignored. The result is true in either case.
    if (!m_Model || model != m_Model->GetModel() || !reloaded)
        return true;
    m_RenderQueue.Reset();
    m_RayParts.clear();
    CountRayChange();
    // The reloaded model may have another number of meshes. The matrices get their values from
    // OnTransformChanged at the end.
    m_InversedTransform.assign(size_t(std::max(1, model->GetNumMeshes())), Matrix());
    const int last = std::max(0, m_Model->GetNumSkins() - 1);
    // The new version may have fewer skins than the one that was selected.
    if (m_Skin > last)
        m_Skin = uint8_t(last);
    if (m_Model->GetSkinIndex() != m_Skin)
        m_Model->SetSkin(m_Skin, true);
    m_Model->Animate(1.0f);
    // Bounds, collision boxes and tree position all depend on the new geometry, so this comes
    // after the pose is set.
    OnTransformChanged();
    return true;
}

float WorldBrush::GetGroundOffset()
{
    ZmfModelRef* model = GetModel();
    // The height to lift the origin so that the lowest point of the model box touches the ground:
    // a box minimum of -2 at scale 1.5 gives 3.
    return model ? -(model->GetData().boxMin[1] * m_Scale.x) : 0.0f;
}

// ---- transform and bounds ----

void WorldBrush::UpdateTransform()
{
    // The matrix is kept current even without a model; the box and the inverses below need one.
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    if (!m_Model)
        return;
    CountRayChange();
    // Has to precede the loop below, which reads the world matrix of each mesh from the model.
    m_Model->SetTransform(m_WorldMatrix);
    m_WorldBox.Transform(Box3(m_Model->GetBoxMin(), m_Model->GetBoxMax()), m_WorldMatrix);
    m_BoxCentre = m_WorldBox.GetCenter();
    // Half the box diagonal: sides of 6, 8 and 0 give a radius of 5.
    m_BoxRadius = 0.5f * (m_WorldBox.max - m_WorldBox.min).GetLength();
    const int meshes = m_Model->GetModel()->GetNumMeshes();
    // The loop writes one inverse for each mesh, so a list that is too short is reported and then
    // enlarged.
    if (!ZINT_CHECK_TEXT(int(m_InversedTransform.size()) >= meshes, "m_InversedTransform"))
        m_InversedTransform.resize(size_t(meshes));
    for (int i = 0; i < meshes; ++i)
        m_Model->GetWorldMatrix(i).GetInverseAffine(m_InversedTransform[size_t(i)]);
}

void WorldBrush::RefileMainEntry()
{
    // An entry already in a tree is moved within it. One that is not gets added, but only with a
    // world tree and a model to give it bounds.
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->UpdateData(&m_QtreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree() && m_Model)
        g_WorldSg->GetQuadTree().AddData(&m_QtreeData, 0);
}

void WorldBrush::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    // A null argument leaves that part of the transform as it is.
    if (position)
        m_Position = *position;
    if (scale)
        m_Scale = *scale;
    if (rotation)
        m_Rotation = *rotation;
    UpdateTransform();
    // With this flag only the matrix and the bounds are brought up to date; tree, shadow box and
    // vis area wait for a later call.
    if (GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE)
        return;
    RefileMainEntry();
    // The shadow box is built from m_WorldBox, so it follows UpdateTransform.
    if ((m_BrushFlags & WBF_CAST_SUN_SHADOW) && m_SunShadowData.m_Tree)
        UpdateShadowBox();
    if (!IsOutdoorOnly())
        UpdateVisArea();
}

void WorldBrush::OnTransformChanged()
{
    // Unlike SetTransform, this path rebuilds the collision boxes and does not add a brush that is
    // in no tree. The transform goes first because the collision boxes use the matrices it sets.
    UpdateTransform();
    BuildCollision();
    if ((GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE) || !m_QtreeData.m_Tree)
        return;
    m_QtreeData.m_Tree->UpdateData(&m_QtreeData);
    if ((m_BrushFlags & WBF_CAST_SUN_SHADOW) && m_SunShadowData.m_Tree)
        UpdateShadowBox();
    if (!IsOutdoorOnly())
        UpdateVisArea();
}

void WorldBrush::UpdateWorldBox()
{
    // Refreshes only the bounds after the model's own box has changed, as during animation; the
    // world matrix is taken as it stands. A brush that is not yet in the tree is added here.
    if (!m_Model)
        return;
    CountRayChange();
    m_WorldBox.Transform(Box3(m_Model->GetBoxMin(), m_Model->GetBoxMax()), m_WorldMatrix);
    m_BoxCentre = m_WorldBox.GetCenter();
    m_BoxRadius = 0.5f * (m_WorldBox.max - m_WorldBox.min).GetLength();
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->UpdateData(&m_QtreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree())
        AddToQuadTree(&g_WorldSg->GetQuadTree());
    if ((m_BrushFlags & WBF_CAST_SUN_SHADOW) && m_SunShadowData.m_Tree)
        UpdateShadowBox();
    if (!IsOutdoorOnly())
        UpdateVisArea();
}

void WorldBrush::BuildCollision()
{
    ZmfModelRef* model = GetModel();
    if (!model)
        return;
    CountRayChange();
    // A model without stored collision gets set 0 built from its meshes, once (the model is shared).
    if (model->GetNumCollisionSets() == 0)
        model->BuildCollisionSet(0);
    // Cleared before the early return, so a model without any set does not keep the boxes of an
    // earlier one.
    m_CollisionBoxes.clear();
    if (model->GetNumCollisionSets() == 0)
        return;
    // With two or more sets the second is used, otherwise the only one.
    const int set = model->GetNumCollisionSets() >= 2 ? 1 : 0;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        Box3 local;
        // Starts empty so that the first vertex defines the box; a box starting at zero would
        // always take in the origin.
        local.SetEmpty();
        if (shape.collision && shape.collision->Vertices)
            for (uint32_t v = 0; v < shape.collision->NumVerts; ++v)
                local.AddPoint(shape.collision->Vertices[v]);
        else
            local = Box3(m_Model->GetBoxMin(), m_Model->GetBoxMax());
        // A shape tied to a valid mesh follows that mesh; with any other index it follows the
        // brush.
        const Matrix& m = shape.meshIndex >= 0 && shape.meshIndex < model->GetNumMeshes()
                              ? m_Model->GetWorldMatrix(shape.meshIndex)
                              : m_WorldMatrix;
        Box3 world;
        // The result is again aligned to the world axes, so for a turned brush it is larger than
        // the shape itself.
        world.Transform(local, m);
        m_CollisionBoxes.push_back(world);
    }
}

// ---- quadtree ----

bool WorldBrush::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t"))
        return false;
    // An entry can be in one tree only, so being filed already counts as success, though a
    // different tree is reported.
    if (m_QtreeData.m_Tree) {
        ZINT_ASSERT_TEXT(m_QtreeData.m_Tree == tree, "m_QtreeData.GetTree()==t");
        return true;
    }
    // A brush without a model stays out of the tree.
    if (!m_Model)
        return false;
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    return tree->AddData(&m_QtreeData, 0);
}

void WorldBrush::RemoveFromQuadTree()
{
    // Takes out both entries, whereas RemoveMainQuadTreeEntry leaves the shadow entry in place.
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->RemoveData(&m_QtreeData);
    if (m_SunShadowData.m_Tree)
        m_SunShadowData.m_Tree->RemoveData(&m_SunShadowData);
}

void WorldBrush::RemoveMainQuadTreeEntry()
{
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->RemoveData(&m_QtreeData);
}

void WorldBrush::SetCastSunShadow(bool on)
{
    QuadTree* tree = m_QtreeData.m_Tree;
    // The shadow entry goes into the same tree as the main one. A brush outside the tree is left
    // unchanged, flag included.
    if (!tree)
        return;
    if (on) {
        m_SunShadowData.m_WorldAABB = &m_ShadowBox;
        // Switching on twice must not file the entry twice.
        if (!m_SunShadowData.m_Tree)
            tree->AddData(&m_SunShadowData, 2);
        m_BrushFlags |= WBF_CAST_SUN_SHADOW;
        // Ties the shadow entry to the main one; switching off cuts the link again.
        m_QtreeData.m_Linked = &m_SunShadowData;
    } else {
        if (m_SunShadowData.m_Tree)
            m_SunShadowData.m_Tree->RemoveData(&m_SunShadowData);
        m_BrushFlags &= ~uint32_t(WBF_CAST_SUN_SHADOW);
        m_QtreeData.m_Linked = nullptr;
    }
}

void WorldBrush::SetAIIgnore(bool on)
{
    m_EditFlags = on ? m_EditFlags | WBE_AI_GENERATOR_MARK : m_EditFlags & ~uint32_t(WBE_AI_GENERATOR_MARK);
}

// ---- sun-shadow box ----

float WorldBrush::ComputeShadowDrop() const
{
    // Tells how far the ground lies below the box, never less than 0. Sun casters outside a vis
    // area measure it along the light, others straight down from the centre.
    ITerrain* terrain = TerrainOfWorld();
    if (!terrain)
        return 0.0f;
    float drop = 0.0f;
    if ((m_BrushFlags & WBF_CAST_SUN_SHADOW) && !GetVisArea()) {
        // The negated sun direction is the way the light travels.
        const Vector3 d = -SunDirection();
        const Box3& b = m_WorldBox;
        // The four upper corners, since light passing the top of the box lands furthest away.
        const Vector3 corners[4] = {{b.max.x, b.max.y, b.max.z},
                                    {b.max.x, b.max.y, b.min.z},
                                    {b.min.x, b.max.y, b.max.z},
                                    {b.min.x, b.max.y, b.min.z}};
        float lowest = kFarReach;
        for (const Vector3& c : corners) {
            Vector3 hit;
            if (terrain->RayCast(c, d, &hit, nullptr))
                lowest = std::min(lowest, hit.y);
        }
        // With the box bottom at 12 and hits at 5, 8 and 7, the lowest is 5 and the drop 7. A
        // corner whose ray misses is left out.
        drop = std::max(0.0f, b.min.y - lowest);
    } else {
        const Vector3 centre = m_WorldBox.GetCenter();
        Vector3 hit;
        // Ground above the box top gives no drop, so the ray starts just above the box.
        if (terrain->RayCast({centre.x, m_WorldBox.max.y + 1.0f, centre.z}, {0.0f, -1.0f, 0.0f}, &hit, nullptr))
            drop = std::max(0.0f, m_WorldBox.min.y - hit.y);
    }
    return drop;
}

// The drop has to be known before the box can be stretched; both use the current world box and
// sun.
void WorldBrush::UpdateShadowBox() { ExtendShadowBox(-SunDirection(), ComputeShadowDrop()); }

void WorldBrush::ExtendShadowBox(const Vector3& d, float drop)
{
    // Level light never comes down to the bottom plane, and the division below would be by zero.
    if (d.y == 0.0f)
        return;
    const Box3& b = m_WorldBox;
    // Picks the side towards which the light moves, where the shadow reaches furthest.
    const float cx = d.x > 0.0f ? b.max.x : b.min.x;
    const float cz = d.z > 0.0f ? b.max.z : b.min.z;
    const float bottom = b.min.y - drop;
    // Length along d from the box top to the lowered bottom. For a box from (0, 0, 0) to (2, 10,
    // 2), d = (0.6, -0.8, 0) and a drop of 6, the bottom is -6, t = 16 / 0.8 = 20, and the added
    // point is (2 + 12, -6, 0).
    const float t = (b.max.y - bottom) / std::fabs(d.y);
    m_ShadowBox = b;
    m_ShadowBox.AddPoint({cx + d.x * t, bottom, cz + d.z * t});
    // The entry's bounds changed in place, so a tree that holds it has to file it again.
    if (m_SunShadowData.m_Tree)
        m_SunShadowData.m_Tree->UpdateData(&m_SunShadowData);
}

// ---- distances, colour and flags ----

void WorldBrush::SetViewDist(float d)
{
    m_ViewDist = d;
    // Distances below 0.0001, zero and negative ones included, count as not set.
    SetFlag1(WBF_VIEW_DIST, d >= 0.0001f);
    // The squared form is ten times the stored unit: 5 becomes 50 squared, 2500.
    m_ViewDistSq = (10.0f * d) * (10.0f * d);
}

void WorldBrush::SetLodDist(float d)
{
    m_LodDist = d;
    SetFlag1(WBF_LOD_DIST, d >= 0.0001f);
    // Same factor of ten as for the view distance.
    m_LodDistSq = (10.0f * d) * (10.0f * d);
}

uint32_t WorldBrush::PackColor(uint32_t argb, float brightness)
{
    auto channel = [&](int shift) {
        // Scales 0 to 255 so that full colour at brightness 1 becomes 128, which leaves room for
        // brighter values. Brightness 2 gives 256 and is clamped to 255; fractions are cut off.
        const float v = float((argb >> shift) & 0xFF) * 0.003921569f * brightness * 128.0f;
        return uint32_t(std::clamp(int(v), 0, 255)) << shift;
    };
    // The alpha of the input is dropped and written as 0xFF.
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

void WorldBrush::SetColor(uint32_t argb)
{
    m_Color = argb;
    // The packed colour depends on both colour and brightness, so either setter has to recompute
    // it.
    m_PackedColor = PackColor(m_Color, m_Brightness);
}

void WorldBrush::SetBrightness(float b)
{
    m_Brightness = b;
    m_PackedColor = PackColor(m_Color, m_Brightness);
}

void WorldBrush::SetPivotAsCenter(bool on)
{
    SetFlag1(WBF_PIVOT_AS_CENTRE, on);
    if (!IsOutdoorOnly())
        UpdateVisArea();
}

bool WorldBrush::IsShadowCaster() const
{
    // Either of these flags rules out casting, whatever the others say.
    if (m_Flags2 & (WBF2_NO_LIGHTS | WBF2_FILTER_AI_SHADOWS))
        return false;
    if (!(m_Flags2 & WBF2_NO_CAST_PROJ_LIGHT))
        return true;
    // A brush barred from projected lights still counts if it casts into shadow maps, or casts sun
    // shadows and lies in no vis area.
    return (m_BrushFlags & WBF_CAST_SHADOW_MAP) || ((m_BrushFlags & WBF_CAST_SUN_SHADOW) && !GetVisArea());
}

// An id of 0 means that none was assigned, and the brush key takes its place.
uint32_t WorldBrush::GetExportKey() const { return m_UniqueId != 0 ? m_UniqueId : GetBrushKey(); }

bool WorldBrush::IsLightmapped() const
{
    return m_Model && !m_ModelName.empty() && ObjectClass::IsLightmapped();
}

// ---- lightmaps ----

LightmapDesc* WorldBrush::GetLightmap(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < int(m_Lightmaps.size()), "i >= 0 && i < m_Lightmaps.size()"))
        return nullptr;
    return m_Lightmaps[size_t(i)];
}

int WorldBrush::AddLightmapDesc(LightmapDesc* desc)
{
    if (!ZINT_CHECK_TEXT(desc != nullptr, "l"))
        return -1;
    // The brush holds one reference for each list entry, given back in RemoveLightmapDesc or
    // ReleaseLightmaps. Duplicates are not filtered, so adding a descriptor twice takes two
    // references.
    desc->AddRef();
    m_Lightmaps.push_back(desc);
    return int(m_Lightmaps.size()) - 1;
}

int WorldBrush::FindLightmapDesc(const char* name) const
{
    // Names are compared without regard to case and the first match wins; a null name finds
    // nothing.
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
        if (name && strcasecmp(m_Lightmaps[i]->GetName(), name) == 0)
            return int(i);
    return -1;
}

void WorldBrush::RemoveLightmapDesc(const char* name)
{
    const int i = FindLightmapDesc(name);
    if (i < 0)
        return;
    LightmapDesc* desc = m_Lightmaps[size_t(i)];
    // The selection holds no reference of its own, so it must not outlive the list entry.
    if (m_CurrentLightmap == desc)
        m_CurrentLightmap = nullptr;
    m_Lightmaps.erase(m_Lightmaps.begin() + i);
    // Released last, because dropping the reference may destroy the descriptor.
    desc->Release();
}

int WorldBrush::GetCurrentLightmapIndex() const
{
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
        if (m_Lightmaps[i] == m_CurrentLightmap)
            return int(i);
    // Also the result when nothing is selected, because the list holds no null entries.
    return -1;
}

void WorldBrush::SetCurrentLightmap(int index)
{
    // An index out of range, such as -1, clears the selection.
    m_CurrentLightmap = index >= 0 && index < int(m_Lightmaps.size()) ? m_Lightmaps[size_t(index)] : nullptr;
}

void WorldBrush::ReleaseLightmaps()
{
    std::vector<LightmapDesc*> lightmaps;
    // The brush's list is already empty when the releases run, so nothing they set off can find a
    // descriptor through this brush.
    lightmaps.swap(m_Lightmaps);
    m_CurrentLightmap = nullptr;
    for (LightmapDesc* desc : lightmaps)
        desc->Release();
}

// ---- custom parameters ----

void WorldBrush::AddCustomParam(std::unique_ptr<IBrushCustomParams> params)
{
    if (!ZINT_CHECK_TEXT(params != nullptr, "param"))
        return;
    // The block knows its brush from here until RemoveCustomParam clears the link; it may be in
    // only one list, since the brush owns it.
    params->SetParent(this);
    m_CustomParams.push_back(std::move(params));
}

std::unique_ptr<IBrushCustomParams> WorldBrush::RemoveCustomParam(IBrushCustomParams* params, bool destroy)
{
    for (auto it = m_CustomParams.begin(); it != m_CustomParams.end(); ++it)
        if (it->get() == params) {
            // Ownership is taken out of the list before the erase, which would otherwise delete
            // the block.
            std::unique_ptr<IBrushCustomParams> taken = std::move(*it);
            m_CustomParams.erase(it);
            taken->SetParent(nullptr);
            // With destroy set the result is null, just as when the block was not found, so the
            // result does not tell the two apart.
            if (destroy)
                taken.reset();
            return taken;
        }
    return nullptr;
}

void WorldBrush::ClearCustomParams() { m_CustomParams.clear(); }

int WorldBrush::FindCustomParam(const char* kindName) const
{
    // Compares kind names without regard to case and returns the first match, or -1, also for a
    // null name.
    for (size_t i = 0; i < m_CustomParams.size(); ++i)
        if (kindName && strcasecmp(m_CustomParams[i]->GetTypeName(), kindName) == 0)
            return int(i);
    return -1;
}

int WorldBrush::FindCustomParamByType(uint32_t typeId) const
{
    for (size_t i = 0; i < m_CustomParams.size(); ++i)
        if (m_CustomParams[i]->GetTypeId() == typeId)
            return int(i);
    return -1;
}

IBrushCustomParams* WorldBrush::GetCustomParamsAt(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < int(m_CustomParams.size()), "i >= 0 && i < m_CustomParams.size()"))
        return nullptr;
    return m_CustomParams[size_t(i)].get();
}

// A cloth block counts only while physics is on for the brush; the same holds for script physics.
bool WorldBrush::HasClothParams() const { return (m_BrushFlags & WBF_PHYSICS) && FindCustomParam("Cloth") >= 0; }
bool WorldBrush::HasScriptPhysParams() const
{
    return (m_BrushFlags & WBF_PHYSICS) && FindCustomParam("ScriptPhys") >= 0;
}

int WorldBrush::CountLightSwitchBrushes()
{
    int count = 0;
    if (g_WorldSg)
        g_WorldSg->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* object) {
            WorldBrush* brush = AsBrush(object);
            const LayerRecord* layer = object->GetLayer();
            // Brushes on a layer that is not exported are left out; a brush without a layer
            // counts.
            if (brush && !(layer && (layer->GetFlags() & LAYER_NOT_EXPORTED)) &&
                brush->FindCustomParamByType(0x4C545357u) >= 0)   // 'LTSW'
                ++count;
        });
    return count;
}

// ---- animation and drawing ----

void WorldBrush::RenderExtras()
{
    // The console variable switches off both the joint marker and the drawing of the blocks.
    if (!r_brushcustomparams.GetBool())
        return;
    if ((m_Flags2 & WBF2_JOINT) && (m_BrushFlags & WBF_PHYSICS)) {
        constexpr uint32_t kRed = 0xFFFF0000u;
        if (m_JointType == 0) {
            // The anchor is kept in brush space, so the world matrix moves it into place.
            DrawWireSphere(m_WorldMatrix.TransformPoint(m_JointAnchor), 1.5f, kRed);
        } else if (m_JointType == 1) {
            // x along the axis, the other two completed by cross products.
            Vector3 x = m_JointAxis;
            x.NormalizeSafe();
            // Crossing with a nearly parallel vector gives almost zero length. Within about 8
            // degrees of Z, where the cosine passes 0.99, Y is used instead.
            const Vector3 helper = std::fabs(x.Dot(Vector3::Z)) > 0.99f ? Vector3::Y : Vector3::Z;
            Vector3 y = helper.Cross(x).GetNormalized();
            const Vector3 z = x.Cross(y);
            Matrix local;
            local.SetIdentity();
            local.SetRow(0, x);
            local.SetRow(1, y);
            local.SetRow(2, z);
            local.SetRow(3, m_JointAnchor);
            // The joint frame applies first and the brush matrix second, so the cylinder follows
            // the brush.
            const Matrix m = local * m_WorldMatrix;
            const Vector3 extent = m_WorldBox.max - m_WorldBox.min;
            // The longest side of the world box sets the length, so the axis stays visible on a
            // brush of any size.
            DrawCylinderX(*reinterpret_cast<const D3DXMATRIX*>(&m), std::max({extent.x, extent.y, extent.z}), 1.5f, kRed);
        }
    }
    for (const auto& params : m_CustomParams)
        params->Render(this);
}

void WorldBrush::Animate(float seconds)
{
    if (!m_Model)
        return;
    const int index = FindCustomParamByType(0x504C414Du);   // 'PLAM'
    float start = 0.0f, end = 0.0f, fps = 0.0f;
    // Without a play block, or with one that yields no range, the brush stops counting as animated
    // and keeps its last pose.
    if (index < 0 || !m_CustomParams[size_t(index)]->GetAnimationRange(&start, &end, &fps)) {
        m_Flags2 &= ~uint32_t(WBF2_ANIMATED);
        return;
    }
    // A reversed range or a rate near zero holds the current frame; the animated flag stays set.
    if (end < start || fps < 0.001f)
        return;
    m_AnimTime += seconds * fps;
    if (m_AnimTime > end)
        m_AnimTime = end > start ? start + std::fmod(m_AnimTime - end, end - start) : start;
    m_Model->Animate(m_AnimTime);
    // The new pose has to be combined with the brush transform again.
    m_Model->SetTransform(m_WorldMatrix);
    CountRayChange();
    // Only a model with a box track changes its bounds while playing, so others are spared the
    // tree update.
    if (m_Model->GetModel()->GetData().boxMinTrack)
        UpdateWorldBox();
}

// ---- clone ----

std::unique_ptr<ObjectClass> WorldBrush::Clone() const
{
    auto copy = std::make_unique<WorldBrush>();
    // Flags and transform are in place before the model is loaded, so the single
    // OnTransformChanged below can work out bounds and collision from them.
    copy->m_BrushFlags = m_BrushFlags;
    copy->m_Position = m_Position;
    copy->m_Scale = m_Scale;
    copy->m_Rotation = m_Rotation;
    if (!m_ModelName.empty())
        copy->SetModel(m_ModelName.c_str(), m_Model ? m_Model->GetSkinIndex() : 0);
    // A new brush is in no tree, and this call does not add it.
    copy->OnTransformChanged();
    copy->m_ViewDist = m_ViewDist;
    copy->m_ViewDistSq = m_ViewDistSq;
    copy->m_LodDist = m_LodDist;
    copy->m_LodDistSq = m_LodDistSq;
    // The copy does not start out selected.
    copy->SetFlags(GetFlags() & ~uint32_t(OBJ_FLAG_SELECTED));
    copy->m_ShadowViewRatio = m_ShadowViewRatio;
    copy->m_OccluderId = m_OccluderId;
    copy->m_Color = m_Color;
    copy->m_PackedColor = m_PackedColor;
    copy->m_Brightness = m_Brightness;
    copy->m_GIReflectance = m_GIReflectance;
    copy->m_SpareFloat = m_SpareFloat;
    copy->m_UniqueId = m_UniqueId;
    copy->m_Flags2 = m_Flags2;
    copy->m_AnimTime = m_AnimTime;
    copy->m_GameTypeId = m_GameTypeId;
    std::memcpy(copy->m_AmbientCube, m_AmbientCube, sizeof m_AmbientCube);
    for (LightmapDesc* desc : m_Lightmaps)
        copy->AddLightmapDesc(desc);
    // The lists have the same order, so the index finds the same descriptor; -1 leaves nothing
    // selected.
    copy->SetCurrentLightmap(GetCurrentLightmapIndex());
    // A block whose Clone returns null is left out. The others are applied to the copy first and
    // then handed over to it, because the move empties the local pointer.
    for (const auto& params : m_CustomParams)
        if (std::unique_ptr<IBrushCustomParams> c = params->Clone()) {
            c->ApplyToBrush(copy.get());
            copy->AddCustomParam(std::move(c));
        }
    copy->m_PhysicsMaterial = m_PhysicsMaterial;
    copy->m_PhysicsShape = m_PhysicsShape;
    copy->m_PhysicsTemplate = m_PhysicsTemplate;
    copy->m_PhysicsWeight = m_PhysicsWeight;
    copy->m_JointType = m_JointType;
    copy->m_JointAnchor = m_JointAnchor;
    copy->m_JointAxis = m_JointAxis;
    return copy;
}

} // namespace Zint
