/*
 * Turns a scene node into a collision shape and writes it as a chunk payload. Init samples the
 * node's transform, then takes sizes from a box, sphere or cylinder, or triangles from the
 * reference mesh or the node itself, over which BuildTree makes the tree. Once the caller has
 * gathered the surfaces of all shapes, AssignSurfaceIds turns the face materials into byte ids;
 * Write comes last. The flags set on the way decide which blocks Write stores for a triangle mesh.
 * A CollisionSet holds the shapes hung on a skinned mesh's bones and writes them by priority.
 */
#include "ZintModel/CollisionShape.h"

#include "ZintModel/MaterialAttribs.h"

#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"

#include "Collision/AABBTree.h"
#include "Platform/modelhost/Object.h"
#include "Platform/modelhost/ParamBlock.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Zint::ZintModel {

using namespace Host;

namespace {

// The tree's stored form: the node count, then per node its box (centre, extents) and its children.
void WriteTree(OutFile& f, const CollisionTree& tree, bool noLeaf)
{
    f.U32(tree.GetNumNodes());
    auto vec = [&](const Vector3& v) { f.F32(v.x), f.F32(v.y), f.F32(v.z); };
    if (noLeaf) {
        const CollisionNodeNoLeaf* nodes = static_cast<const CollisionTreeNoLeaf&>(tree).Nodes();
        for (uint32_t k = 0; k < tree.GetNumNodes(); ++k) {
            vec(nodes[k].m_Center);
            vec(nodes[k].m_Extents);
            // Bit 0 marks the positive child as a primitive, bit 1 the negative one; the index
            // that follows names a face when its bit is set and a node otherwise. A face on the
            // positive side and a node on the negative side store 1.
            f.U8(uint8_t((IsPrimitiveRef(nodes[k].m_PosData) ? 1 : 0) | (IsPrimitiveRef(nodes[k].m_NegData) ? 2 : 0)));
            f.U32(RefIndex(nodes[k].m_PosData));
            f.U32(RefIndex(nodes[k].m_NegData));
        }
        return;
    }
    const CollisionNodeStd* nodes = static_cast<const CollisionTreeStd&>(tree).Nodes();
    for (uint32_t k = 0; k < tree.GetNumNodes(); ++k) {
        vec(nodes[k].m_Center);
        vec(nodes[k].m_Extents);
        f.U8(IsPrimitiveRef(nodes[k].m_Data) ? 1 : 0);
        f.U32(RefIndex(nodes[k].m_Data));
    }
}

Mtl* Shell(Mtl* m) { return m && m->ClassID() == BAKE_SHELL_CLASS_ID && m->GetSubMtl(0) ? m->GetSubMtl(0) : m; }

}  // namespace

void CollisionSurface::InitDefault()
{
    isDefault = true;
    name = "Generic";
}

bool CollisionSurface::InitFromMaterial(Mtl* m)
{
    mtl = m;
    return MaterialSurfaceType(m, name);
}

void CollisionSurface::Write(OutFile& f) const
{
    f.U16(uint16_t(name.size() + 1));
    f.Text(name);
}

// The reference may be null, as it is for bone shapes, but then only a triangle mesh can come out:
// the primitives are refused below.
bool CollisionShape::Init(ZmfMesh* ref, INode* shapeNode, Interface* ip, ExportContext& context)
{
    reference = ref;
    node = shapeNode;
    if (ref && !ref->IsMesh()) {
        ExportWarning("WARNING: Collision shapes can be created only for meshes. Node <%s>", ref->maxNode->GetName());
        return false;
    }
    // Sampled before the shape's kind is known, since the static box test and the baking of
    // vertices both use these values.
    SampleInitialTransform(node, ip, position, rotation, scale);
    if (ref)
        name = ref->name;
    flags = 0;
    if (PropSet(node, "Zmf.CollisionShape.PointRefOffset"))
        flags |= kShapePointRefOffset;
    PropInt(node, "Zmf.CollisionShape.SetID", setId);
    std::string code;
    if (PropString(node, "Zmf.CollisionShape.FourCC", code)) {
        // Letters and digits of the first four characters, spaces elsewhere; the first in the top byte.
        char c[4] = {' ', ' ', ' ', ' '};
        for (size_t i = 0; i < 4 && i < code.size(); ++i)
            if (std::isalnum(static_cast<unsigned char>(code[i])))
                c[i] = code[i];
        // The code AB-1 becomes A, B, a space and 1, which is 0x41422031.
        fourCC = uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
    }
    const TimeValue t = ip ? ip->GetTime() : 0;
    Object* object = node->EvalWorldState(t).obj;
    const Class_ID cid = object ? object->ClassID() : Class_ID(0, 0);
    if (cid == SPHERE_CLASS_ID || cid == BOXOBJ_CLASS_ID || cid == CYLINDER_CLASS_ID) {
        kind = cid == SPHERE_CLASS_ID ? kShapeSphere : cid == BOXOBJ_CLASS_ID ? kShapeBox : kShapeCylinder;
        if (!ref) {
            ExportWarning("WARNING: Can't initialize %s collision shape <%s> for null ref node",
                          kind == kShapeSphere ? "sphere" : kind == kShapeBox ? "box" : "cylinder", node->GetName());
            return false;
        }
        return InitPrimitive(object, t);
    }
    kind = kShapeMesh;
    // A node that is its own reference takes the exported mesh's faces and points, and no vertices
    // are stored with it. Any other node is converted to triangles and brings its own vertices.
    if (ref && ref->maxNode == node)
        return InitFromReference(context) && BuildTree(ref->Positions(), context);
    return InitFromNode(object, t, context);
}

bool CollisionShape::InitPrimitive(Object* object, TimeValue t)
{
    auto* prim = dynamic_cast<PrimitiveObject*>(object);
    const IParamBlock2* block = prim ? prim->GetParamBlock() : nullptr;
    // A parameter the block lacks, or an object without a block, counts as 1.
    auto param = [&](const char* key) {
        const ParamID id = block ? block->FindParamID(key) : ParamID(-1);
        return id >= 0 ? block->GetFloat(id, t) : 1.0f;
    };
    if (kind == kShapeSphere) {
        radius = param("radius");
        return true;
    }
    if (kind == kShapeCylinder) {
        radius = param("radius");
        height = param("height");
        return true;
    }
    length = param("length");
    width = param("width");
    height = param("height");
    if (!reference->isStatic)
        return true;
    // A baked reference mesh: the box's axes turned by the shape's rotation must land on the world
    // axes, each rotated axis keeping its length in one component (to float rounding: a quarter
    // turn is never exact in floats).
    Matrix3 rot;
    rotation.MakeMatrix(rot);
    const float sizes[3] = {width, height, length};
    const Point3 axes[3] = {{width, 0, 0}, {0, height, 0}, {0, 0, length}};
    int lands[3] = {-1, -1, -1};
    for (int a = 0; a < 3; ++a) {
        const Point3 r = VectorTransform(rot, axes[a]);
        // Take width 2, height 4, length 6 and a quarter turn about z: the first axis lands on 1,
        // the second on 0, the third on 2, and the sizes become 4, 2, 6. The sign is ignored
        // because a box is symmetric. Each axis keeps the first component that fits.
        for (int k = 0; k < 3; ++k)
            if (std::fabs(std::fabs(r[k]) - sizes[a]) <= 1e-5f * sizes[a] && lands[a] < 0)
                lands[a] = k;
    }
    // Two axes on one component, or a slanted axis that matches none, leave the sizes as read; the
    // shape is still kept, with a warning.
    const bool distinct = lands[0] >= 0 && lands[1] >= 0 && lands[2] >= 0 && lands[0] != lands[1] &&
                          lands[1] != lands[2] && lands[0] != lands[2];
    if (!distinct) {
        ExportWarning("WARNING: Mesh is static, but box collision shape transform is not. Collisions may fail. <%s>",
                      node->GetName());
        return true;
    }
    float onAxis[3];
    for (int a = 0; a < 3; ++a)
        onAxis[lands[a]] = sizes[a];
    width = onAxis[0], height = onAxis[1], length = onAxis[2];
    return true;
}

bool CollisionShape::InitFromReference(ExportContext& context)
{
    // The mesh's own faces, mesh-wide; each face's material from its group.
    const ZmfMesh& m = *reference;
    faces.clear();
    faceMaterials.clear();
    uint32_t base = 0;
    for (const MaterialGroup& g : m.groups) {
        for (int fi = g.firstFace; fi < g.firstFace + g.faceCount && size_t(fi) < m.faces.size(); ++fi) {
            // Face corners count from the first vertex of their own group, so the vertex counts of
            // the earlier groups are added: after a group of 100 vertices, corner 2 becomes 102.
            for (uint32_t v : m.faces[size_t(fi)].v)
                faces.push_back(uint16_t(v + base));
            // The group's material is looked up as a final index, so the context must have
            // numbered and remapped the materials before shapes are made.
            faceMaterials.push_back(context.MaterialOfFinalIndex(g.material));
        }
        base += uint32_t(g.vertexCount);
    }
    flags |= kShapeFaces;
    if (faces.size() == 3)
        flags |= kShapeOneFace;
    return true;
}

bool CollisionShape::InitFromNode(Object* object, TimeValue t, ExportContext& context)
{
    ConvertedObject<TriObject> tri(object, t, triObjectClassID);
    if (!tri) {
        ExportWarning("WARNING: Can't convert collision shape <%s> to TRIMESH", node->GetName());
        return false;
    }
    const Mesh& mesh = tri->mesh;
    if (mesh.getNumFaces() <= 0) {
        ExportWarning("WARNING: Collision shape <%s> don't have faces. Can't be exported.", node->GetName());
        return false;
    }
    if (mesh.getNumVerts() < 1) {
        ExportWarning("WARNING: Collision shapes with zero vertex count are not supported. Node (%s)", node->GetName());
        return false;
    }
    // 65534 vertices are the most that pass, so each index fits 16 bits and 65535 is not used.
    if (size_t(mesh.getNumVerts()) >= kMaxCollisionVertices) {
        ExportWarning("WARNING: Collision shape <%s> cannot be exported, 32bit indicies not supported.", node->GetName());
        return false;
    }
    vertices = ObjectVertices(node, mesh.verts);
    // The sampled transform is baked into the vertices when the reference mesh is static, and also
    // for a bone shape, which has no reference but asks for it through bake.
    if ((reference && reference->isStatic) || (!reference && bake))
        BakeInitialTransform(vertices, position, rotation, scale);
    const bool mirrored = node->GetObjectTM(0).Parity();
    faces.clear();
    for (const Face& f : mesh.faces)
        for (int c = 0; c < 3; ++c) {
            // Corners are taken in reverse, 2, 1, 0, except under a mirroring transform, which
            // flips the winding itself; reversing there too would turn the faces inside out.
            const uint32_t v = f.v[mirrored ? c : 2 - c];
            faces.push_back(uint16_t(v < vertices.size() ? v : 0));
        }
    const size_t count = mesh.faces.size();
    Mtl* mtl = Shell(node->GetMtl());
    // Without a material faceMaterials stays empty, AssignSurfaceIds does nothing and Write leaves
    // the CMID chunk out.
    if (!mtl) {
        ExportWarning("WARNING: No assigned material for collision shape <%s>", node->GetName());
    } else if (mtl->ClassID() != MULTI_CLASS_ID) {
        faceMaterials.assign(count, mtl);
    } else {
        const int subs = mtl->NumSubMtls();
        for (size_t i = 0; i < count; ++i) {
            int id = mesh.getFaceMtlIndex(int(i));
            if (id >= subs) {
                ExportWarning("WARNING: Face %d of %s has inproper collision material assignment, matID(%d)", int(i),
                              node->GetName(), id);
                // With 3 sub-materials an id of 5 becomes 2. With none it becomes -1, and the face
                // gets a null material.
                id = subs - 1;
            }
            faceMaterials.push_back(id >= 0 ? Shell(mtl->GetSubMtl(id)) : nullptr);
        }
    }
    // Degenerate faces and tiny normals are only reported; the faces stay, so face numbers still
    // match faceMaterials.
    int degenerate = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t* c = &faces[3 * i];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            ++degenerate;
        const Point3 n = (vertices[c[1]] - vertices[c[0]]) ^ (vertices[c[2]] - vertices[c[1]]);
        if (n.Length() < 0.00001f)
            ExportWarning("WARNING: Bad face normal found (%f,%f %f %f) in collison shape (%s) face (%d)", double(n.Length()),
                          double(n.x), double(n.y), double(n.z), node->GetName(), int(i));
    }
    if (degenerate > 0)
        ExportWarning("WARNING: Found %d degenerate faces in collision shape <%s>. Collision might report wrong results!",
                      degenerate, node->GetName());
    flags |= kShapeVertices | kShapeFaces;
    if (count == 1)
        flags |= kShapeOneFace;
    return BuildTree(vertices, context);
}

bool CollisionShape::BuildTree(const std::vector<Point3>& points, ExportContext& context)
{
    std::vector<Vector3> verts(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        verts[i] = Vector3(points[i].x, points[i].y, points[i].z);
    // The builder reads the points through raw pointers, so each index is checked first.
    for (uint16_t v : faces)
        if (v >= verts.size())
            return false;
    const bool noLeaf = Settings().noLeafCollisionTrees;
    if (faces.size() == 3) {
        // One face makes no tree (a tree without leaves would have no node): stored empty, the
        // face is tested on its own.
        tree = noLeaf ? std::unique_ptr<CollisionTree>(std::make_unique<CollisionTreeNoLeaf>())
                      : std::unique_ptr<CollisionTree>(std::make_unique<CollisionTreeStd>());
        flags = noLeaf ? flags | kShapeNoLeafTree : flags & ~uint32_t(kShapeNoLeafTree);
        flags |= kShapeOneFace;
        return true;
    }
    TreeOfTrianglesBuilder builder;
    builder.m_arIndicies = faces.data();
    builder.m_arVerts = verts.data();
    builder.m_dwNumTri = uint32_t(faces.size() / 3);
    builder.m_NumPrimitives = builder.m_dwNumTri;
    // One triangle to a leaf, since a stored reference has room for a single face index.
    builder.m_LeafLimit = 1;
    builder.m_Rules = TREE_SPLIT_VARIANCE | TREE_SPLIT_VERTEX_MEAN;  // 34
    AABBTree aabb;
    if (!aabb.Build(&builder))
        return false;
    if (noLeaf) {
        tree = std::make_unique<CollisionTreeNoLeaf>();
        flags |= kShapeNoLeafTree;
    } else {
        tree = std::make_unique<CollisionTreeStd>();
        flags &= ~uint32_t(kShapeNoLeafTree);
    }
    if (!tree->Build(&aabb)) {
        tree.reset();
        return false;
    }
    if (context.Verbose())
        ExportWarning("Collision tree for node <%s> : %d bytes", node->GetName(), int(tree->GetUsedBytes()));
    // A mesh of one material group needs no faces of its own: the reader takes the mesh's.
    if (reference && reference->maxNode == node && reference->groups.size() == 1) {
        // Cleared only now, as the builder points into faces while the tree is made. With
        // faceMaterials empty as well, AssignSurfaceIds returns at once.
        faces.clear();
        faceMaterials.clear();
        flags &= ~uint32_t(kShapeFaces | kShapeOneFace);
    }
    return true;
}

// Runs after the context has listed the surfaces of all shapes, because the ids are positions in
// that list. A material with neither a surface of its own nor a default one gets 255; the first
// three such faces of a shape are reported, the rest pass silently.
void CollisionShape::AssignSurfaceIds(ExportContext& context)
{
    if (kind != kShapeMesh || faceMaterials.empty())
        return;
    surfaceIds.assign(faceMaterials.size(), 0);
    int reported = 0;
    for (size_t i = 0; i < faceMaterials.size(); ++i) {
        uint16_t id = context.FindCollisionMaterial(faceMaterials[i]);
        if (id >= 255) {
            id = 255;
            if (reported++ < 3)
                ExportWarning("WARNING: Face %d of %s has inproper collision material assignment, matID(%s)", int(i),
                              node->GetName(), faceMaterials[i] ? faceMaterials[i]->GetName().c_str() : "null");
        }
        surfaceIds[i] = uint8_t(id);
    }
    // Ids 2, 2, 2 shrink to singleSurface 2 with an empty list; 2, 3, 2 keep the list and set
    // singleSurface to -1.
    if (std::all_of(surfaceIds.begin(), surfaceIds.end(), [&](uint8_t v) { return v == surfaceIds[0]; })) {
        singleSurface = surfaceIds[0];
        surfaceIds.clear();
    } else {
        singleSurface = -1;
    }
}

bool CollisionShape::Write(OutFile& f) const
{
    f.U32(uint32_t(name.size() + 1));
    f.Text(name);
    f.U32(uint32_t(kind));
    // A primitive ends after its sizes: its flags, position and rotation are not stored.
    switch (kind) {
    case kShapeBox: f.F32(width), f.F32(height), f.F32(length); return true;
    case kShapeSphere: f.F32(radius); return true;
    case kShapeCylinder: f.F32(radius), f.F32(height); return true;
    default: break;
    }
    f.U32(flags);
    WritePoint(f, position);
    WriteQuat(f, rotation);
    if (flags & kShapeVertices) {
        f.U32(uint32_t(vertices.size()));
        for (const Point3& p : vertices)
            WritePoint(f, p);
    }
    if (flags & kShapeFaces) {
        f.U32(uint32_t(faces.size() / 3));
        for (uint16_t v : faces)
            f.U16(v);
    }
    ChunkWriter c(f);
    c.Begin("CTRE");
    if (tree)
        WriteTree(f, *tree, (flags & kShapeNoLeafTree) != 0);
    else
        f.U32(0);
    c.End();
    if (!surfaceIds.empty() || singleSurface >= 0) {
        c.Begin("CMID");
        const size_t count = faces.empty() && reference ? reference->faces.size() : faces.size() / 3;
        f.U32(uint32_t(count));
        // The leading byte tells the two forms apart: 0 for one id per face, 1 for one id shared
        // by the whole shape.
        if (!surfaceIds.empty()) {
            f.U8(0);
            f.Bytes(surfaceIds.data(), surfaceIds.size());
        } else {
            f.U8(1);
            f.U8(uint8_t(singleSurface));
        }
        c.End();
    }
    return true;
}

// The parent node is the bone and must belong to the mesh's skin; a mesh without a skin fails like
// an unknown bone. On failure the set is unchanged.
bool CollisionSet::AttachBoneShape(INode* shapeNode, Interface* ip, ExportContext& context)
{
    INode* parent = shapeNode->GetParentNode();
    if (!parent || parent->IsRootNode()) {
        ExportWarning("WARNING: Collision node <%s> doesnt have parent node", shapeNode->GetName());
        return false;
    }
    const int bone = mesh->skin ? mesh->skin->IndexOfBone(parent) : -1;
    if (bone < 0) {
        ExportWarning("WARNING: Collision bone <%s> not found", parent->GetName());
        return false;
    }
    auto shape = std::make_unique<CollisionShape>();
    shape->bake = true;
    if (!shape->Init(nullptr, shapeNode, ip, context))
        return false;
    // Init takes a name only from a reference, and there is none here, so the shape gets the
    // bone's name afterwards.
    shape->name = parent->GetName();
    PropInt(shapeNode, "Zmf.CollisionShape.Priority", shape->priority);
    shapes.push_back(std::move(shape));
    return true;
}

bool CollisionSet::Write(OutFile& f)
{
    // Highest priority first; equal ones keep the order in which they were attached, so 0, 5, 5 is
    // written as 5, 5, 0.
    std::stable_sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) { return a->priority > b->priority; });
    f.U32(uint32_t(mesh->name.size() + 1));
    f.Text(mesh->name);
    f.U32(uint32_t(shapes.size()));
    for (const auto& s : shapes) {
        ChunkWriter c(f);
        c.Begin("CSHP");
        // Here the four-character code comes before the shape's payload; the context writes the
        // CSHP chunks of its other shapes without it.
        f.U32(s->fourCC);
        s->Write(f);
        c.End();
    }
    return true;
}

}  // namespace Zint::ZintModel
