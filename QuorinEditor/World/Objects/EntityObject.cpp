// Entities: templates, model, transform, quadtree entries, sun-shadow box, picking and drawing.
#include "World/Objects/EntityObject.h"

#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/World.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "MeshSystem/ZmfModelContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

// Keeps a placed entity's model, transform and quadtree entries in step, and answers picking
// queries against the model's collision meshes. A template supplies settings, parameters and a
// visual name; LoadModel turns that name into a model instance and sizes the inverse matrices. The
// setters then run through AfterTransform, which rebuilds the world matrix, world box and inverses
// before the tree entry, sun-shadow box and vis area that depend on them. Picking walks the
// collision meshes using those same matrices, so it relies on UpdateTransform having run since the
// last change.
EntityObject::EntityObject()
{
    m_WorldMatrix.SetIdentity();
    m_InlineMatrix.SetIdentity();
    m_WorldBox = Box3({0, 0, 0}, {0, 0, 0});
    m_SunShadowBox = m_WorldBox;
    m_QtreeData.m_Key = 1;
    m_QtreeData.m_VisMask = 1;
    m_QtreeData.m_FlagMask = kQueryMask;
    m_QtreeData.m_Owner = static_cast<ObjectClass*>(this);
    // The entry points at the member box rather than holding a copy, so a moved box is written in
    // place and UpdateData only has to re-file the entry.
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    m_SunShadowData.m_Key = 1;
    m_SunShadowData.m_FlagMask = 0;
    m_SunShadowData.m_Owner = static_cast<ObjectClass*>(this);
    m_SunShadowData.m_WorldAABB = &m_SunShadowBox;
}

EntityObject::~EntityObject()
{
    // A tree never keeps an entry of a gone object.
    RemoveFromQuadTree();
}

std::unique_ptr<EntityObject> EntityObject::Create(uint32_t kind)
{
    // Only the actor id gets its own class; any other kind falls through to a plain entity, so the
    // result is not null for an unknown id.
    if (kind == ENTITY_CLASSID_ACTOR)
        return std::make_unique<ActorObject>();
    return std::make_unique<EntityObject>();
}

// ---- templates ----

void EntityObject::CopyTemplateSettings(const EntityTemplate& t)
{
    m_EntityFlags = t.flags;
    m_LodDist = t.lodDist;
    m_ViewDist = t.viewDist;
    m_ScaleLock = t.scaleLock;
}

// Parameters are initialised before the model loads because LoadModel ends up in
// ResolveModelParams, which reads them. A template without a visual is refused before anything
// changes; when the load itself fails, the settings and path have already been taken over.
bool EntityObject::SetTemplate(const EntityTemplate& t)
{
    if (t.visual.IsEmpty())
        return false;
    CopyTemplateSettings(t);
    m_TemplatePath = MakeTemplatePath(t);
    if (t.decl && t.decl->HasParams())
        t.decl->InitParams(m_Params);
    return LoadModel(t.visual.GetText(), 0);
}

// Re-applies a template to an existing entity while keeping the values edited on it. Fresh
// parameters come from the declaration, then values are carried over by name.
void EntityObject::BuildTemplateParams(const EntityTemplate& t)
{
    const char* path = m_TemplatePath.GetText();
    const char* slash = std::strchr(path, '\\');
    if (m_TemplatePath.IsEmpty() || !slash || !t.cls || t.visual.IsEmpty())
        return;
    // The class name is the part of the path before the first backslash: "A\B" gives "A", which
    // must match the template's class regardless of case.
    const std::string className(path, size_t(slash - path));
    if (!StringEqualsNoCase(className.c_str(), t.cls->name.GetText()))
        return;
    CopyTemplateSettings(t);
    TemplateParams fresh;
    if (t.decl && t.decl->HasParams()) {
        t.decl->InitParams(fresh);
        for (const auto& current : m_Params.m_Params) {
            auto* f = fresh.FindParam(current.name.GetText());
            // A parameter that was dropped from the declaration or changed its type loses its old
            // value; the fresh default stands.
            if (!f || f->Decl != current.Decl)
                continue;
            std::memcpy(f->value, current.value, sizeof f->value);
            // For a mesh switch the text is the mesh name that ResolveModelParams looks up, so it
            // stays as the template declares it and only the on/off value is kept.
            if (f->Decl != ITemplateManager::T_MESHENABLE)
                f->text = current.text;
            f->range[0] = current.range[0];
            f->range[1] = current.range[1];
        }
    }
    fresh.m_CustomParams = m_Params.m_CustomParams;
    fresh.m_TemplateName = m_Params.m_TemplateName;
    // Must precede LoadModel, which applies the mesh switches from m_Params.
    m_Params = std::move(fresh);
    LoadModel(t.visual.GetText(), m_Skin);
    SetTransform(nullptr, nullptr, nullptr);
    m_TemplatePath = MakeTemplatePath(t);
}

// Only logs; the parameter is left untouched. Without a world or its packs, each non-empty pack
// name is reported.
void EntityObject::CheckEquipmentPacks()
{
    EquipmentPacks* packs = g_WorldSg ? FindLevelEquipmentPacks(*g_WorldSg) : nullptr;
    for (const auto& p : m_Params.m_Params)
        if (p.Decl == ITemplateManager::T_EQUIPPACK && !p.text.empty() && (!packs || packs->FindIndex(p.text.c_str()) < 0))
            LogPrint("WARNING: EquipmentPack <%s> not found for entity <%s>", p.text.c_str(), GetName());
}

// Applies the mesh switches to the current instance. Visibility lives in the instance, so this has
// to run again after each load or reload; names the model doesn't have are skipped.
void EntityObject::ResolveModelParams()
{
    ZmfModelRef* model = GetModel();
    if (!model)
        return;
    for (const auto& p : m_Params.m_Params) {
        if (p.Decl != ITemplateManager::T_MESHENABLE)
            continue;
        const int mesh = model->FindMesh(p.text.c_str());
        if (mesh >= 0)
            m_Instance->SetMeshVisible(mesh, p.value[0] != 0);
    }
}

// ---- model ----

ZmfModelRef* EntityObject::GetModel() const { return m_Instance ? m_Instance->GetModel() : nullptr; }

// Falls back to the inline matrix, so m_InverseMatrices is non-null and m_NumInverse is 1 even
// with no heap array.
void EntityObject::FreeHeapMatrices()
{
    m_HeapMatrices.reset();
    m_InverseMatrices = &m_InlineMatrix;
    m_NumInverse = 1;
}

// Zero or one mesh uses the inline matrix; two or more get a heap array, e.g. 5 meshes give 5
// identity matrices. UpdateTransform has to follow to fill in the real inverses.
void EntityObject::BindInverseMatrices(int meshCount)
{
    FreeHeapMatrices();
    if (meshCount < 2)
        return;
    m_HeapMatrices = std::make_unique<Matrix[]>(size_t(meshCount));
    for (int i = 0; i < meshCount; ++i)
        m_HeapMatrices[size_t(i)].SetIdentity();
    m_InverseMatrices = m_HeapMatrices.get();
    m_NumInverse = meshCount;
}

void EntityObject::QueueModel(RenderManager& manager, const RenderParams& params, int lod, uint32_t frame)
{
    if (!HasModelInstance())
        return;
    m_RenderQueue.Queue(manager, *m_Instance, params, m_InverseMatrices, lod, frame);
}

bool EntityObject::LoadModel(const char* fileName, int skin)
{
    if (!fileName || !*fileName)
        return false;
    String full;
    // A colon marks a path that is already complete, such as one with a drive letter; other names
    // are resolved first.
    if (std::strchr(fileName, ':'))
        full = fileName;
    else
        full = ResolveVisualPath(fileName);
    // The new model is loaded into a local instance, so a failed load leaves the old model, skin
    // and matrices in place.
    auto instance = std::make_unique<ZmfModelContext>();
    if (!instance->Load(full.GetText(), kModelLoadFlags))
        return false;
    const String name = fileName;   // the caller's text may be the old name
    // The queue was filled from the old instance, so it is reset before the assignment below lets
    // that instance go.
    m_RenderQueue.Reset();
    m_Instance = std::move(instance);
    m_ModelFile = "";
    m_Instance->SetOwnerNotifier(this);
    m_ModelFile = name;
    ZmfModelRef* model = m_Instance->GetModel();
    BindInverseMatrices(model->GetNumMeshes());
    // A negative skin leaves both the shaders and m_Skin alone. Otherwise the index is clamped:
    // with 3 skins, 7 becomes 2, and with no skins it becomes 0. SetSkin is not used here because
    // it returns early when the index equals m_Skin, which would leave the new instance without
    // its skin.
    if (skin >= 0) {
        m_Instance->SelectShaders();
        skin = std::max(0, std::min(skin, m_Instance->GetNumSkins() - 1));
        m_Instance->SetSkin(skin, true);
        m_Skin = skin;
    }
    m_Instance->Animate(float(m_AnimFrame));
    ResolveModelParams();
    // Picking gives up on a model with no collision sets, so one is built when the file brought
    // none.
    if (model->GetNumCollisionSets() == 0)
        model->BuildCollisionSet(0);
    // Unlike AfterTransform, this does not file the entity in a tree, so loading a model alone
    // never adds it to the world's quadtree.
    UpdateTransform();
    // A new model changes the world box: the entry is re-filed with it.
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->UpdateData(&m_QtreeData);
    return true;
}

// Repeats the per-model setup of LoadModel on the same instance, since the mesh and skin counts
// may differ afterwards. The entity's own skin wins over the instance's, cut to the last one if it
// no longer exists. The null SetTransform changes no value but refreshes the boxes and tree
// entries.
bool EntityObject::OnModelReload(ZmfModelRef* model, bool reloaded)
{
    (void)reloaded;
    if (!m_Instance || !model)
        return true;
    m_RenderQueue.Reset();
    BindInverseMatrices(model->GetNumMeshes());
    if (m_Skin != m_Instance->GetSkinIndex()) {
        if (m_Skin >= m_Instance->GetNumSkins())
            m_Skin = std::max(0, m_Instance->GetNumSkins() - 1);
        if (m_Skin != m_Instance->GetSkinIndex())
            m_Instance->SetSkin(m_Skin, true);
    }
    m_Instance->Animate(float(m_AnimFrame));
    ResolveModelParams();
    if (model->GetNumCollisionSets() == 0)
        model->BuildCollisionSet(0);
    SetTransform(nullptr, nullptr, nullptr);
    return true;
}

void EntityObject::SetSkin(int index)
{
    if (!m_Instance)
        return;
    index = std::max(0, std::min(index, m_Instance->GetNumSkins() - 1));
    if (index == m_Skin)
        return;
    m_Skin = index;
    m_Instance->SetSkin(index, true);
}

// Without a model the frame is dropped rather than remembered. A stored frame is applied again by
// LoadModel and OnModelReload.
void EntityObject::SetAnimationFrame(uint32_t frame)
{
    if (frame == m_AnimFrame || !m_Instance)
        return;
    m_AnimFrame = frame;
    m_Instance->Animate(float(frame));
    m_Instance->SetTransform(m_WorldMatrix);
}

int EntityObject::Render(RenderServer& server) { return m_Instance ? m_Instance->DrawImmediate(server) : 0; }

// ---- transform ----

void EntityObject::UpdateTransform()
{
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    ZmfModelRef* model = GetModel();
    if (!model)
        return;
    m_Instance->SetTransform(m_WorldMatrix);
    const ZmfModelData& data = model->GetData();
    // The model's local box is carried through the world matrix. Without a model this point isn't
    // reached and the old world box stays.
    m_WorldBox.Transform(Box3({data.boxMin[0], data.boxMin[1], data.boxMin[2]}, {data.boxMax[0], data.boxMax[1], data.boxMax[2]}),
                         m_WorldMatrix);
    if (!ZINT_CHECK_TEXT(m_InverseMatrices != nullptr, "m_InversedTransform"))
        return;
    // Bounded by both counts so that a model with more meshes than bound matrices can't write past
    // the array.
    const int meshes = std::min(model->GetNumMeshes(), m_NumInverse);
    for (int i = 0; i < meshes; ++i)
        m_Instance->GetWorldMatrix(i).GetInverseAffine(m_InverseMatrices[i]);
}

// The common tail of the setters; passing them null just reruns this. The world box has to be
// current first, because the tree files by it and the shadow box is projected from it.
void EntityObject::AfterTransform()
{
    UpdateTransform();
    // This flag stops more than the tree update: the shadow box and vis area are left as they were
    // too.
    if (GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE)
        return;
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->UpdateData(&m_QtreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree())
        g_WorldSg->GetQuadTree().AddData(&m_QtreeData, 0);
    if (!(m_EntityFlags & ENTITY_FLAG_NO_SUN_SHADOW))
        UpdateSunShadowBox();
    if (!IsOutdoorOnly())
        UpdateVisArea();
}

void EntityObject::SetPosition(const Vector3* position)
{
    if (position)
        m_Position = *position;
    AfterTransform();
}

void EntityObject::SetScale(const Vector3* scale)
{
    // A locked scale ignores the plain setter.
    if (m_ScaleLock)
        return;
    if (scale)
        m_Scale = *scale;
    AfterTransform();
}

void EntityObject::SetRotation(const Quaternion* rotation)
{
    if (rotation)
        m_Rotation = *rotation;
    AfterTransform();
}

void EntityObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position)
        m_Position = *position;
    // The combined setter (placement tools) takes a scale only while the lock is set.
    if (scale && m_ScaleLock)
        m_Scale = *scale;
    if (rotation)
        m_Rotation = *rotation;
    AfterTransform();
}

// Height from the entity's origin down to the bottom of its model box: at a uniform scale of 2 and
// a box bottom of -0.5 the result is 1.0.
float EntityObject::GetGroundOffset()
{
    ZmfModelRef* model = GetModel();
    return model ? -(m_Scale.x * model->GetData().boxMin[1]) : 0.0f;
}

// ---- quadtree and sun shadow ----

bool EntityObject::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t"))
        return false;
    // Adding twice is harmless to the tree: the existing entry is kept and true is returned, with
    // an assertion that it is the same tree.
    if (m_QtreeData.m_Tree) {
        ZINT_ASSERT_TEXT(m_QtreeData.m_Tree == tree, "m_QTreeData.GetTree()==t");
        return true;
    }
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    return tree->AddData(&m_QtreeData, 0);
}

void EntityObject::RemoveFromQuadTree()
{
    if (m_SunShadowData.m_Tree)
        m_SunShadowData.m_Tree->RemoveData(&m_SunShadowData);
    if (m_QtreeData.m_Tree)
        m_QtreeData.m_Tree->RemoveData(&m_QtreeData);
    // The link may point at the shadow entry, which is no longer filed, so it is cleared as well.
    m_QtreeData.m_Linked = nullptr;
}

// Works only while the entity is in a quadtree; otherwise neither the entry nor the flag changes.
// The shadow entry joins the same tree on its own channel, and the flag has the inverse sense: set
// means no shadow.
void EntityObject::SetCastSunShadow(bool on)
{
    QuadTree* tree = m_QtreeData.m_Tree;
    if (!tree)
        return;
    if (on) {
        if (!ZINT_CHECK_TEXT(m_SunShadowData.m_Tree == nullptr, "m_SunShadowData.GetTree()==NULL"))
            return;
        m_SunShadowData.m_WorldAABB = &m_SunShadowBox;
        tree->AddData(&m_SunShadowData, kSunShadowChannel);
        m_EntityFlags &= ~ENTITY_FLAG_NO_SUN_SHADOW;
        m_QtreeData.m_Linked = &m_SunShadowData;
    } else {
        if (m_SunShadowData.m_Tree)
            m_SunShadowData.m_Tree->RemoveData(&m_SunShadowData);
        m_EntityFlags |= ENTITY_FLAG_NO_SUN_SHADOW;
        m_QtreeData.m_Linked = nullptr;
    }
}

void EntityObject::UpdateSunShadowBox()
{
    if (g_WorldSg)
        ProjectSunShadowBox(-g_WorldSg->GetSun().direction);
}

// Stretches the world box to cover the shadow by following d from the top down to a floor below
// the box. With the top 5 above the floor and d = (0.5, -1, 0), t is 5, so a max x of 2 reaches
// 4.5. A horizontal direction never meets the floor, and the old box is kept.
void EntityObject::ProjectSunShadowBox(const Vector3& d)
{
    if (d.y == 0.0f)
        return;
    // Starts from the side the shadow leans towards, so the projected point is the farthest one.
    const float x0 = d.x > 0.0f ? m_WorldBox.max.x : m_WorldBox.min.x;
    const float z0 = d.z > 0.0f ? m_WorldBox.max.z : m_WorldBox.min.z;
    const float floor = m_WorldBox.min.y - kShadowFloorDrop;
    const float t = (m_WorldBox.max.y - floor) / std::fabs(d.y);
    m_SunShadowBox = m_WorldBox;
    m_SunShadowBox.AddPoint({x0 + d.x * t, floor, z0 + d.z * t});
    if (m_SunShadowData.m_Tree)
        m_SunShadowData.m_Tree->UpdateData(&m_SunShadowData);
}

// ---- picking ----

template <typename F>
bool EntityObject::ForEachCollisionMesh(F&& test)
{
    ZmfModelRef* model = GetModel();
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    // Set 1 is preferred when the model has more than one; otherwise set 0 is the only choice.
    const int set = model->GetNumCollisionSets() > 1 ? 1 : 0;
    ZINT_ASSERT_TEXT(set < model->GetNumCollisionSets(), "i < m_NumCollisionSets");
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
            continue;
        const int index = shape.meshIndex < 0 ? 0 : shape.meshIndex;
        if (!m_Instance->IsMeshVisible(index) || index >= model->GetNumMeshes())
            continue;
        // The collision mesh belongs to the model, while the matrices are this entity's, so both
        // pointers are set anew before each test.
        mesh->Transform = &m_Instance->GetWorldMatrix(index);
        mesh->InvTransform = index < m_NumInverse ? &m_InverseMatrices[index] : nullptr;
        if (test(*mesh, index))
            return true;
    }
    return false;
}

// A yes/no test that stops at the first mesh hit, which need not be the nearest; RayCast looks for
// that.
bool EntityObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    return ForEachCollisionMesh([&](CollisionMesh& mesh, int) {
        RayFaceHit hit;
        return RayHitsMesh(origin, direction, kPickRayLength, mesh, hit);
    });
}

bool EntityObject::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hitPoint,
                           float* distance)
{
    bool found = false;
    float best = 0.0f;
    Vector3 nearest;
    ForEachCollisionMesh([&](CollisionMesh& mesh, int index) {
        RayFaceHit hit;
        if (!RayHitsMesh(origin, direction, maxLength, mesh, hit) || !mesh.Faces || !mesh.Vertices ||
            hit.Face >= mesh.NumFaces)
            return false;
        const uint16_t* f = mesh.Faces + size_t(hit.Face) * 3;
        if (f[0] >= mesh.NumVerts || f[1] >= mesh.NumVerts || f[2] >= mesh.NumVerts)
            return false;
        // U and V weight the second and third corners and the first takes the rest: U 0.25 and V
        // 0.5 give weights 0.25, 0.25 and 0.5. The point is in mesh space until the world matrix
        // is applied.
        const Vector3 local = mesh.Vertices[f[0]] * (1.0f - hit.U - hit.V) + mesh.Vertices[f[1]] * hit.U +
                              mesh.Vertices[f[2]] * hit.V;
        const Vector3 world = m_Instance->GetWorldMatrix(index).TransformPoint(local);
        // Squared lengths order the hits just as lengths do, without a root. The value passed out
        // through distance is this squared one.
        const float d2 = (world - origin).GetSquaredLength();
        if (!found || d2 < best) {
            found = true;
            best = d2;
            nearest = world;
        }
        return false;   // every mesh is looked at
    });
    if (found) {
        if (hitPoint)
            *hitPoint = nearest;
        if (distance)
            *distance = best;
    }
    return found;
}

bool EntityObject::HitTestFrustum(const Vector3* points)
{
    if (!points)
        return false;
    return ForEachCollisionMesh([&](CollisionMesh& mesh, int index) {
        const Matrix& inverse = index < m_NumInverse ? m_InverseMatrices[index] : m_InlineMatrix;
        ColliderPlane planes[4];
        // The pick points are brought into this mesh's space through its inverse, so the planes
        // must be rebuilt for each mesh.
        PickPyramidPlanes(points, inverse, false, planes);
        const Matrix* transform = mesh.Transform;
        const Matrix* invTransform = mesh.InvTransform;
        mesh.Transform = nullptr;   // the planes are in mesh space already
        mesh.InvTransform = nullptr;
        uint32_t face = 0;
        const bool hit = CollidePlanesMesh(planes, 4, mesh, &face, 1) > 0;
        // Put back after the test, so the mesh leaves with the pointers ForEachCollisionMesh gave
        // it.
        mesh.Transform = transform;
        mesh.InvTransform = invTransform;
        return hit;
    });
}

bool EntityObject::HitTestBox(const Box3& box)
{
    return ForEachCollisionMesh([&](CollisionMesh& mesh, int) {
        uint32_t face = 0;
        return CollideAABBMesh(box, mesh, &face, 1) > 0;
    });
}

// ---- clone ----

void EntityObject::CopyEntityTo(EntityObject& clone) const
{
    // The tree entries are not copied: they point at their own object and its boxes, so the clone
    // starts outside any tree.
    clone.m_Position = m_Position;
    clone.m_Scale = m_Scale;
    clone.m_Rotation = m_Rotation;
    clone.m_EntityFlags = m_EntityFlags;
    clone.m_ScaleLock = m_ScaleLock;
    clone.m_LodDist = m_LodDist;
    clone.m_ViewDist = m_ViewDist;
    clone.m_UniqueId = m_UniqueId;
    clone.m_TemplatePath = m_TemplatePath;
    clone.m_Params.m_Params = m_Params.m_Params;
    clone.m_Params.m_Signature = m_Params.m_Signature;
    clone.m_Params.m_TemplateName = m_Params.m_TemplateName;
    // Parameters and frame go before LoadModel, which applies both to the new instance.
    clone.m_AnimFrame = m_AnimFrame;
    // If the model can't be loaded, the clone still keeps its file name.
    if (!clone.LoadModel(m_ModelFile.GetText(), m_Skin))
        clone.m_ModelFile = m_ModelFile;
    clone.UpdateTransform();
}

std::unique_ptr<ObjectClass> EntityObject::Clone() const
{
    auto clone = std::make_unique<EntityObject>();
    CopyEntityTo(*clone);
    return clone;
}

} // namespace Zint
