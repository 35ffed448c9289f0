// Model-drawn objects: transform, bounds, quadtree entry, model, picking, record and script view.
#include "World/DrawObject.h"

#include "World/FileStore.h"
#include "World/ObjectScript.h"
#include "World/World.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "script/PropertyViews.h"

namespace Zint {

namespace {

using ColorUndo = GetSet_ByVal_Const_Undo<DrawObject, uint32_t>;
using ColorView = ColorMetaTable<DrawObject, ColorUndo>;

// Index and SetValue both ask here, so reading and writing accept the same spellings.
bool IsColorKey(const LuaValue& key)
{
    return key.EqualsString("color") || key.EqualsString("diffuse") || key.EqualsString("col");
}

// Runs the test on the collision meshes picking uses (set 1 when the model has two or more sets, else
// set 0) until one gives true; false without a model or sets.
template <typename F>
bool ForEachPickMesh(ZmfModelRef* model, F&& test)
{
    if (!model || model->GetNumCollisionSets() == 0)
        return false;
    const int set = model->GetNumCollisionSets() >= 2 ? 1 : 0;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        // Shapes without a collision object, or with one of another class, are passed over, so the
        // test only ever receives real meshes.
        CollisionMesh* mesh = shape.collision.get();
        if (mesh && mesh->ClassID == COLOBJ_CLASSID_MESH && test(*mesh))
            return true;
    }
    return false;
}

} // namespace

DrawObject::DrawObject()
{
    m_QTreeData.m_Key = 9;
    m_QTreeData.m_VisMask = 0x80;
    m_QTreeData.m_Owner = static_cast<ObjectClass*>(this);
    // The entry points at the member itself, so a rebuilt world box is seen through it at once;
    // the tree still has to be told with UpdateData.
    m_QTreeData.m_WorldAABB = &m_WorldBox;
    m_QTreeData.m_Tree = nullptr;
    // While this flag is set, SetTransform leaves out UpdateVisArea.
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
}

DrawObject::~DrawObject()
{
    // The owner takes the entry out first; a tree never keeps a pointer into a gone object.
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
    if (m_Model)
        m_Model->Release();
}

// ---- transform ----

void DrawObject::RebuildMatrices()
{
    // The inverse is derived from the matrix just built, so the two stay a pair; picking relies on
    // that.
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    m_WorldMatrix.GetInverseAffine(m_InvWorldMatrix);
}

void DrawObject::RebuildWorldBox()
{
    if (UpdateWorldBounds())
        return;
    Box3 local;
    GetLocalAABB(&local);
    // Uses the world matrix as it stands, so after a change of transform RebuildMatrices has to
    // run first.
    m_WorldBox.Transform(local, m_WorldMatrix);
}

void DrawObject::RefileQuadTree()
{
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree())
        g_WorldSg->GetQuadTree().AddData(&m_QTreeData, m_QTreeChannel);
}

// A null argument keeps that part of the transform, which is how SetPosition, SetScale and
// SetRotation each change just one.
void DrawObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position)
        m_Position = *position;
    if (scale)
        m_Scale = *scale;
    if (rotation)
        m_Rotation = *rotation;
    // The order matters: the box is computed from the matrix, the tree files by the box, and
    // OnTransformChanged comes last so that it sees the finished state.
    RebuildMatrices();
    RebuildWorldBox();
    if (!(GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE)) {
        RefileQuadTree();
        if (!(GetFlags() & OBJ_FLAG_OUTDOOR_ONLY))
            UpdateVisArea();
    }
    OnTransformChanged();
}

void DrawObject::UpdateBounds()
{
    // LoadModel does not touch the world box, so this is the call that brings box and tree into
    // line with a new model.
    RebuildWorldBox();
    RefileQuadTree();
}

void DrawObject::GetLocalAABB(Box3* out) const
{
    if (m_Model) {
        const ZmfModelData& data = m_Model->GetData();
        *out = Box3({data.boxMin[0], data.boxMin[1], data.boxMin[2]}, {data.boxMax[0], data.boxMax[1], data.boxMax[2]});
    } else {
        *out = Box3({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    }
}

float DrawObject::GetGroundOffset()
{
    // With a box minimum y of -0.5 and an x scale of 2 the result is 1, the height that lifts an
    // unrotated, evenly scaled model's bottom to its origin's old level.
    if (!m_Model)
        return 0.0f;
    // The x scale, as the placement tools have always used it.
    return -(m_Model->GetData().boxMin[1] * m_Scale.x);
}

// ---- quadtree ----

bool DrawObject::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t"))
        return false;
    if (!m_QTreeData.m_Tree)
        return tree->AddData(&m_QTreeData, m_QTreeChannel);
    // An entry that is already filed stays where it is and counts as success; it is not moved to
    // another tree.
    ZINT_ASSERT_TEXT(m_QTreeData.m_Tree == tree, "m_QTreeData.GetTree()==t");
    return true;
}

void DrawObject::RemoveFromQuadTree()
{
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
}

// ---- model ----

bool DrawObject::LoadModel(const char* name)
{
    // Acquire hands over one reference, and each path below either stores it in m_Model or
    // releases it.
    ZmfModelRef* model = name ? ZmfModelRef::Acquire(name, kModelOptions) : nullptr;
    if (!model)
        return false;
    if (model->GetNumMeshes() < 1) {
        model->Release();
        return false;
    }
    if (model == m_Model) {
        model->Release();   // the reference already held is the one kept
    } else {
        if (m_Model)
            m_Model->Release();
        m_Model = model;
    }
    // Without a collision set ForEachPickMesh has nothing to test and the object could not be
    // picked.
    if (m_Model->GetNumCollisionSets() == 0)
        m_Model->BuildCollisionSet(0);
    return true;
}

void DrawObject::Render(RenderServer* server)
{
    // The mesh count is checked because GetMesh(0, 0) below needs a first mesh. Only the world
    // matrix is set here; m_Color is not applied, so shader and constants are the caller's.
    if (!m_Model || !server || m_Model->GetNumMeshes() < 1)
        return;
    // Matrix and the device's matrix share one layout: 16 floats, row vectors.
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&m_WorldMatrix));
    const Mesh& mesh = m_Model->GetMesh(0, 0);
    for (int g = 0; g < mesh.GetNumMeshGroups(); ++g)
        if (RenderableBuffer* buffer = mesh.GetMeshGroup(g).RenderBuffer)
            buffer->Render();
}

void DrawObject::CopyFrom(DrawObject* other) const
{
    if (!other || other == this)
        return;
    // The fields are copied directly instead of through SetTransform, so the target's quadtree
    // entry is not re-filed and its OnTransformChanged is not called.
    other->SetFlags(GetFlags());
    other->m_WorldMatrix = m_WorldMatrix;
    other->m_WorldBox = m_WorldBox;
    other->m_InvWorldMatrix = m_InvWorldMatrix;
    other->m_Position = m_Position;
    other->m_Scale = m_Scale;
    other->m_Rotation = m_Rotation;
    other->m_Color = m_Color;
    // Equal models need no change of references. Otherwise the target drops its old one and ends
    // up without a model when this object has none or the acquire fails.
    if (other->m_Model != m_Model) {
        // One more reference to the same loaded model.
        ZmfModelRef* model = m_Model ? ZmfModelRef::Acquire(m_Model->GetName().c_str(), kModelOptions) : nullptr;
        if (other->m_Model)
            other->m_Model->Release();
        other->m_Model = model;
    }
}

// ---- picking ----

bool DrawObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    return ForEachPickMesh(m_Model, [&](CollisionMesh& mesh) {
        // The meshes belong to a model that several objects can share, so every test first points
        // them at this object's matrices; otherwise it would run with those of the object tested
        // before.
        mesh.Transform = &m_WorldMatrix;
        mesh.InvTransform = &m_InvWorldMatrix;
        RayFaceHit hit;
        return CollideRayMesh(origin, direction, kPickRayLength, mesh, &hit, 1) > 0;
    });
}

bool DrawObject::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hitPoint,
                         float* distance)
{
    bool found = false;
    float best = 0.0f;
    Vector3 nearest;
    // The result of the walk is ignored: the lambda returns false each time so that a nearer hit
    // in a later mesh can still replace the best one.
    ForEachPickMesh(m_Model, [&](CollisionMesh& mesh) {
        mesh.Transform = &m_WorldMatrix;
        mesh.InvTransform = &m_InvWorldMatrix;
        RayFaceHit hit;
        if (!RayHitsMesh(origin, direction, maxLength, mesh, hit) || !mesh.Faces || !mesh.Vertices ||
            hit.Face >= mesh.NumFaces)
            return false;
        const uint16_t* f = mesh.Faces + size_t(hit.Face) * 3;
        if (f[0] >= mesh.NumVerts || f[1] >= mesh.NumVerts || f[2] >= mesh.NumVerts)
            return false;
        // The hit point is the weighted sum of the face's corners: U = 0.25 and V = 0.5 give
        // weights 0.25, 0.25 and 0.5.
        const Vector3 local = mesh.Vertices[f[0]] * (1.0f - hit.U - hit.V) + mesh.Vertices[f[1]] * hit.U +
                              mesh.Vertices[f[2]] * hit.V;
        const Vector3 world = m_WorldMatrix.TransformPoint(local);
        // Hits are compared by squared length in world space, and that value is also what the
        // caller gets: a hit 5 units away reports 25.
        const float d2 = (world - origin).GetSquaredLength();
        if (!found || d2 < best) {
            found = true;
            best = d2;
            nearest = world;
        }
        return false;   // every mesh is asked
    });
    // On a miss hitPoint is left untouched while distance is set to 0, so the return value is what
    // tells a miss from a hit.
    if (found && hitPoint)
        *hitPoint = nearest;
    if (distance)
        *distance = found ? best : 0.0f;
    return found;
}

bool DrawObject::HitTestBox(const Box3& box)
{
    return ForEachPickMesh(m_Model, [&](CollisionMesh& mesh) {
        mesh.Transform = &m_WorldMatrix;
        mesh.InvTransform = &m_InvWorldMatrix;
        uint32_t face = 0;
        // Room for one face is enough, since only the fact of an overlap is returned.
        return CollideAABBMesh(box, mesh, &face, 1) > 0;
    });
}

bool DrawObject::HitTestFrustum(const Vector3* points)
{
    if (!points)
        return false;
    return ForEachPickMesh(m_Model, [&](CollisionMesh& mesh) {
        ColliderPlane planes[4];
        // The planes are brought into model space once per mesh through the inverse matrix,
        // instead of carrying the mesh's vertices into the world.
        PickPyramidPlanes(points, m_InvWorldMatrix, false, planes);
        mesh.Transform = nullptr;   // the planes are in the mesh's space already
        mesh.InvTransform = nullptr;
        uint32_t face = 0;
        return CollidePlanesMesh(planes, 4, mesh, &face, 1) > 0;
    });
}

// ---- record ----

bool DrawObject::Serialize(FILE* file, bool save)
{
    if (!ObjectClass::Serialize(file, save))
        return false;
    // Each pointer is read as three floats in a row, so Vector3 has to keep x, y and z adjacent.
    float* box[2] = {&m_WorldBox.min.x, &m_WorldBox.max.x};
    // Fields carry no tags, so writing and reading must keep the same order and counts: 32 floats
    // and the colour, 132 bytes after the common record.
    if (save) {
        const float rotation[4] = {m_Rotation.x, m_Rotation.y, m_Rotation.z, m_Rotation.w};
        return WriteF32s(file, &m_Position.x, 3) && WriteF32s(file, &m_Scale.x, 3) &&
               WriteF32s(file, rotation, 4) && WriteF32s(file, m_WorldMatrix.Data(), 16) &&
               WriteF32s(file, box[0], 3) && WriteF32s(file, box[1], 3) && WriteU32(file, m_Color);
    }
    float rotation[4];
    // Values go straight into the members, so after a failed read the object can hold a mix of new
    // and old fields.
    if (!ReadF32s(file, &m_Position.x, 3) || !ReadF32s(file, &m_Scale.x, 3) || !ReadF32s(file, rotation, 4) ||
        !ReadF32s(file, m_WorldMatrix.Data(), 16) || !ReadF32s(file, box[0], 3) || !ReadF32s(file, box[1], 3) ||
        !ReadU32(file, m_Color))
        return false;
    m_Rotation = Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
    // The inverse is not stored in the record and has to be derived again; matrix and box are
    // taken as read, not rebuilt from the transform.
    m_WorldMatrix.GetInverseAffine(m_InvWorldMatrix);
    return true;
}

// ---- script view ----

void DrawObject::Index(const LuaValue& key, lua_State* L)
{
    // Keys that are not strings give nil here and never reach ObjectClass::Index.
    if (key.kind != LVK_STRING || !key.s) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return;
    }
    if (IsColorKey(key)) {
        lua_settop(L, 0);
        // Scripts get a view bound to this object's setter and getter rather than a plain number.
        ILuaMetaTable::PushTemp(new ColorView(this, m_Color, &DrawObject::SetColor, &DrawObject::GetColor), L);
    } else if (key.EqualsString("aabb_model")) {
        lua_settop(L, 0);
        // GetLocalAABB would supply its default box without a model; a script gets nil instead.
        if (!ZINT_CHECK_TEXT(m_Model != nullptr, "m_Model != NULL")) {
            lua_pushnil(L);
            return;
        }
        Box3 box;
        GetLocalAABB(&box);
        PushBoxTable(L, box);
    } else {
        ObjectClass::Index(key, L);
    }
}

void DrawObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    // A script's colour change runs as an undo command built on the same accessors, whereas
    // calling SetColor directly records nothing to undo.
    if (IsColorKey(key)) {
        // Each channel is cut to its low 8 bits, so an out-of-range value cannot spill into the next.
        DoAndPushUndo(new ColorUndo(this, ReadScriptColor(value), &DrawObject::SetColor, &DrawObject::GetColor));
        return;
    }
    ObjectClass::SetValue(key, value);
}

} // namespace Zint
