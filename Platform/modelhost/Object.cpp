/*
 * Builds, converts, clones and evaluates the objects that nodes refer to. Primitives keep float
 * parameters and build their triangle mesh anew from them on each request, through one builder for
 * boxes and one for revolved shapes. Meshes, primitives and bones convert to their own class by
 * returning themselves, and to another by returning a new object the caller owns, or null. A
 * derived object stacks modifiers over a base: when an enabled one changes the object, Eval runs
 * them on a copy of the base's mesh and keeps the result, which callers only borrow.
 */
#include "Platform/modelhost/Object.h"

#include "Platform/modelhost/Node.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <cmath>

namespace Zint::Host {

std::string BaseObject::GetObjectName() const
{
    if (!m_objectName.empty())
        return m_objectName;
    return ClassName();
}

Object* Object::ConvertToType(TimeValue, const Class_ID& cid) { return cid == ClassID() ? this : nullptr; }

namespace {

// Takes the name override and not GetObjectName, whose class-name fallback would otherwise become
// a fixed name on the copy.
template <class T> std::unique_ptr<Object> CloneWithName(const T& src, std::unique_ptr<T> copy)
{
    copy->SetObjectName(src.ObjectNameOverride());
    return copy;
}

// Twelve triangles of a box from lo to hi, one smoothing group and material id per side, the first
// texture channel mapped per side.
Mesh BoxMesh(const Point3& lo, const Point3& hi)
{
    Mesh m;
    m.setNumVerts(8);
    // The bits of the index choose the corner: bit 0 takes hi.x, bit 1 hi.y and bit 2 hi.z, so
    // vertex 5 is (hi.x, lo.y, hi.z). The side table below relies on this numbering.
    for (int i = 0; i < 8; ++i)
        m.verts[size_t(i)] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    // Sides: bottom, top, front (-y), right (+x), back (+y), left (-x); corners counter-clockwise seen
    // from outside.
    static const int kSides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    m.setNumFaces(12);
    m.setMapSupport(1);
    // One set of four map vertices serves all six sides, so each side shows the whole 0 to 1
    // square. The counts are set before the pointers are taken, because resizing a vector can move
    // its storage.
    m.setNumMapVerts(1, 4);
    UVVert* tv = m.mapVerts(1);
    tv[0] = {0, 0, 0}, tv[1] = {1, 0, 0}, tv[2] = {1, 1, 0}, tv[3] = {0, 1, 0};
    TVFace* tf = m.mapFaces(1);
    for (int s = 0; s < 6; ++s) {
        const int* c = kSides[s];
        Face& a = m.faces[size_t(2 * s)];
        Face& b = m.faces[size_t(2 * s + 1)];
        // Both triangles of a side meet on the diagonal between corners 2 and 0, which is the
        // third edge of each. The front side {0, 1, 5, 4} gives (0, 1, 5) and (5, 4, 0). That edge
        // is made invisible and both get the same material id, which is what SetFromTri needs to
        // join them into one quad.
        a.setVerts(uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2]));
        b.setVerts(uint32_t(c[2]), uint32_t(c[3]), uint32_t(c[0]));
        a.setEdgeVisFlags(true, true, false);
        b.setEdgeVisFlags(true, true, false);
        // A bit of its own for each side, so no two sides share a smoothing group and the box
        // keeps its hard edges.
        a.setSmGroup(1u << s);
        b.setSmGroup(1u << s);
        a.setMatID(MtlID(s));
        b.setMatID(MtlID(s));
        tf[2 * s].setTVerts(0, 1, 2);
        tf[2 * s + 1].setTVerts(2, 3, 0);
    }
    return m;
}

// A ring-and-stack mesh: `rings` circles of `sides` vertices from z0 to z1 with radius r(ring), and
// caps at both ends.
Mesh RevolvedMesh(int sides, int rings, float (*radius)(int, int, float), float param, float z0, float z1, bool sphere)
{
    Mesh m;
    // At least 3 sides close a ring, and at least 2 rings keep the divisor rings - 1 above zero.
    // The radius function gets the clamped ring count, so its own division is covered too.
    sides = std::clamp(sides, 3, 200);
    rings = std::clamp(rings, 2, 200);
    std::vector<Point3> v;
    for (int r = 0; r < rings; ++r) {
        const float t = float(r) / float(rings - 1);
        // A sphere's stacks are spaced by equal angles from -param to param, with param as its
        // radius, and z0 and z1 are ignored. Other shapes space their rings evenly from z0 to z1.
        const float z = sphere ? param * -std::cos(t * kPi) : z0 + (z1 - z0) * t;
        const float rad = radius(r, rings, param);
        for (int s = 0; s < sides; ++s) {
            const float a = kTwoPi * float(s) / float(sides);
            v.push_back({rad * std::cos(a), rad * std::sin(a), z});
        }
    }
    // The two cap centres follow the ring vertices. With 18 sides and 2 rings the rings take 0 to
    // 35, the bottom centre is 36 and the top centre 37.
    const uint32_t bottom = uint32_t(v.size());
    v.push_back({0, 0, sphere ? -param : z0});
    const uint32_t top = uint32_t(v.size());
    v.push_back({0, 0, sphere ? param : z1});
    m.verts = v;
    // The modulo closes the ring: with 18 sides, the neighbour of vertex 17 is vertex 0 of the
    // same ring and not the first vertex of the next one.
    auto idx = [&](int r, int s) { return uint32_t(r * sides + (s % sides)); };
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            Face a, b;
            a.setVerts(idx(r, s), idx(r, s + 1), idx(r + 1, s + 1));
            b.setVerts(idx(r + 1, s + 1), idx(r + 1, s), idx(r, s));
            a.setSmGroup(1);
            b.setSmGroup(1);
            a.setEdgeVisFlags(true, true, false);
            b.setEdgeVisFlags(true, true, false);
            m.faces.push_back(a);
            m.faces.push_back(b);
        }
    for (int s = 0; s < sides; ++s) {
        Face a, b;
        // The bottom fan runs against the ring order and the top fan along it, so both caps face
        // outwards. Their edges keep the default visibility, so SetFromTri leaves these triangles
        // unjoined.
        a.setVerts(bottom, idx(0, s + 1), idx(0, s));
        b.setVerts(top, idx(rings - 1, s), idx(rings - 1, s + 1));
        // On a sphere the caps smooth with the wall and share its material id 0. On other shapes
        // each cap has its own smoothing group, for a hard rim, and its own id: 1 at the bottom, 2
        // at the top.
        a.setSmGroup(sphere ? 1 : 2);
        b.setSmGroup(sphere ? 1 : 4);
        a.setMatID(sphere ? 0 : 1);
        b.setMatID(sphere ? 0 : 2);
        m.faces.push_back(a);
        m.faces.push_back(b);
    }
    return m;
}

}  // namespace

// ---- meshes ----------------------------------------------------------------------------------------

bool TriObject::CanConvertToType(const Class_ID& cid) const { return cid == triObjectClassID || cid == polyObjectClassID; }

Object* TriObject::ConvertToType(TimeValue, const Class_ID& cid)
{
    if (cid == triObjectClassID)
        return this;
    if (cid != polyObjectClassID)
        return nullptr;
    auto* poly = new PolyObject();
    poly->mm.SetFromTri(mesh);
    return poly;
}

std::unique_ptr<Object> TriObject::Clone() const { return CloneWithName(*this, std::make_unique<TriObject>(mesh)); }

bool PolyObject::CanConvertToType(const Class_ID& cid) const { return cid == triObjectClassID || cid == polyObjectClassID; }

Object* PolyObject::ConvertToType(TimeValue, const Class_ID& cid)
{
    if (cid == polyObjectClassID)
        return this;
    if (cid != triObjectClassID)
        return nullptr;
    auto* tri = new TriObject();
    mm.OutToTri(tri->mesh);
    return tri;
}

Box3 PolyObject::GetDeformBBox(TimeValue, const Matrix3* tm) const
{
    // Each vertex is transformed before it is added, which fits tighter than transforming a
    // finished box. A mesh without vertices gives the default Box3.
    Box3 b;
    for (const MNVert& v : mm.v)
        b += tm ? v.p * *tm : v.p;
    return b;
}

std::unique_ptr<Object> PolyObject::Clone() const
{
    auto copy = std::make_unique<PolyObject>();
    copy->mm = mm;
    return CloneWithName(*this, std::move(copy));
}

// ---- primitives ------------------------------------------------------------------------------------

PrimitiveObject::PrimitiveObject(const Class_ID& cid) : m_cid(cid)
{
    // BuildMesh, GetParam and SetParam look these parameters up by name, so the names here and
    // there must match. Counts such as segs and sides are stored as floats as well and cut to
    // whole numbers in BuildMesh. A class id that is neither box nor sphere gets the cylinder's
    // set.
    ParamBlockDesc2 desc;
    desc.id = 0;
    desc.int_name = "params";
    auto add = [&](ParamID id, const char* name, float def) {
        ParamDef& d = desc.Add(id, name, TYPE_FLOAT);
        d.def.f = def;
    };
    if (cid == BOXOBJ_CLASS_ID) {
        add(0, "length", 10), add(1, "width", 10), add(2, "height", 10);
    } else if (cid == SPHERE_CLASS_ID) {
        add(0, "radius", 10), add(1, "segs", 32);
    } else {
        add(0, "radius", 5), add(1, "height", 10), add(2, "sides", 18), add(3, "heightsegs", 1);
    }
    m_block = std::make_unique<IParamBlock2>(std::move(desc));
}

void PrimitiveObject::GetClassName(std::string& name) const
{
    name = m_cid == BOXOBJ_CLASS_ID ? "Box" : m_cid == SPHERE_CLASS_ID ? "Sphere" : "Cylinder";
}

float PrimitiveObject::GetParam(const char* name, TimeValue t) const
{
    // A name this primitive does not have reads as 0, with no other sign of the failure; SetParam
    // returns false for it.
    const ParamID id = m_block->FindParamID(name);
    return id < 0 ? 0.0f : m_block->GetFloat(id, t);
}

bool PrimitiveObject::SetParam(const char* name, float value)
{
    const ParamID id = m_block->FindParamID(name);
    return id >= 0 && m_block->SetValue(id, 0, value);
}

bool PrimitiveObject::CanConvertToType(const Class_ID& cid) const
{
    return cid == m_cid || cid == triObjectClassID || cid == polyObjectClassID;
}

Mesh PrimitiveObject::BuildMesh(TimeValue t) const
{
    if (m_cid == BOXOBJ_CLASS_ID) {
        const float l = GetParam("length", t), w = GetParam("width", t), h = GetParam("height", t);
        // Width runs along x and length along y, both centred on the pivot, while the height rises
        // from z = 0. The default box spans (-5, -5, 0) to (5, 5, 10).
        return BoxMesh({-w / 2, -l / 2, 0}, {w / 2, l / 2, h});
    }
    if (m_cid == SPHERE_CLASS_ID) {
        // Half as many stacks as segments, plus one to count rings: 32 segments give 17 rings,
        // from pole to pole. The radius function returns the sine of the ring's angle times the
        // radius, matching the cosine that RevolvedMesh uses for z.
        const int segs = std::max(4, int(GetParam("segs", t)));
        return RevolvedMesh(segs, segs / 2 + 1,
                            [](int r, int rings, float rad) {
                                return rad * std::sin(kPi * float(r) / float(rings - 1));
                            },
                            GetParam("radius", t), 0, 0, true);
    }
    // A cylinder needs one ring more than its height segments, so the default single segment gives
    // 2 rings.
    return RevolvedMesh(int(GetParam("sides", t)), std::max(2, int(GetParam("heightsegs", t)) + 1),
                        [](int, int, float rad) { return rad; }, GetParam("radius", t), 0, GetParam("height", t), false);
}

Object* PrimitiveObject::ConvertToType(TimeValue t, const Class_ID& cid)
{
    if (cid == m_cid)
        return this;
    if (cid == triObjectClassID)
        return new TriObject(BuildMesh(t));
    if (cid == polyObjectClassID) {
        auto* poly = new PolyObject();
        poly->mm.SetFromTri(BuildMesh(t));
        return poly;
    }
    return nullptr;
}

// Measures the built mesh and not the ideal shape: a cylinder of radius 5 with 18 sides reaches 5
// along x but only about 4.92 along y. Each call builds the mesh again.
Box3 PrimitiveObject::GetDeformBBox(TimeValue t, const Matrix3* tm) const { return BuildMesh(t).getBoundingBox(tm); }

std::unique_ptr<Object> PrimitiveObject::Clone() const
{
    auto copy = std::make_unique<PrimitiveObject>(m_cid);
    // The copy is made from the same class id, so its block has the same parameter ids and the
    // values can be carried over id by id.
    for (int i = 0; i < m_block->NumParams(); ++i) {
        const ParamID id = m_block->IndextoID(i);
        copy->m_block->SetValue(id, 0, m_block->GetFloat(id));
    }
    return CloneWithName(*this, std::move(copy));
}

// ---- helpers, cameras, lights ----------------------------------------------------------------------

Box3 DummyObject::GetDeformBBox(TimeValue, const Matrix3* tm) const
{
    if (!tm)
        return box;
    Box3 b;
    // All eight corners are transformed, because under a rotation any of them can become an
    // extreme; pmin and pmax alone would not bound the result.
    for (int i = 0; i < 8; ++i)
        b += Point3(i & 1 ? box.pmax.x : box.pmin.x, i & 2 ? box.pmax.y : box.pmin.y, i & 4 ? box.pmax.z : box.pmin.z) * *tm;
    return b;
}

std::unique_ptr<Object> DummyObject::Clone() const
{
    auto copy = std::make_unique<DummyObject>();
    copy->box = box;
    return CloneWithName(*this, std::move(copy));
}

std::unique_ptr<Object> PointHelperObject::Clone() const { return CloneWithName(*this, std::make_unique<PointHelperObject>()); }
std::unique_ptr<Object> TargetObject::Clone() const { return CloneWithName(*this, std::make_unique<TargetObject>()); }

Object* BoneObject::ConvertToType(TimeValue, const Class_ID& cid)
{
    if (cid == ClassID())
        return this;
    if (cid != triObjectClassID)
        return nullptr;
    // The bone starts at its pivot and runs along +x for its length, centred on y and z.
    return new TriObject(BoxMesh({0, -width / 2, -height / 2}, {length, width / 2, height / 2}));
}

std::unique_ptr<Object> BoneObject::Clone() const
{
    auto copy = std::make_unique<BoneObject>();
    copy->length = length, copy->width = width, copy->height = height;
    return CloneWithName(*this, std::move(copy));
}

GenCamera::GenCamera(bool target) : m_target(target), m_fov(std::make_unique<KeyController>(ValueKind::Float, KeyInterp::Linear))
{
    m_fov->SetValue(0, 0.7853982f);
}

bool GenCamera::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) const
{
    if (!cs)
        return false;
    cs->fov = GetFOV(t);
    cs->tdist = tdist;
    valid = Interval::Forever();
    return true;
}

float GenCamera::GetFOV(TimeValue t) const
{
    float f = 0.7853982f;
    m_fov->GetValue(t, f);
    return f;
}

void GenCamera::SetFOV(TimeValue t, float fov) { m_fov->SetValue(t, fov); }

void GenCamera::SetFOVControl(std::unique_ptr<Control> c)
{
    // A null controller or one of another kind is dropped and the present one stays, so m_fov is
    // never null and GetFOV can use it unchecked.
    if (c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID)
        m_fov = std::move(c);
}

std::unique_ptr<Object> GenCamera::Clone() const
{
    auto copy = std::make_unique<GenCamera>(m_target);
    copy->m_fov->Copy(m_fov.get());
    copy->tdist = tdist;
    return CloneWithName(*this, std::move(copy));
}

Class_ID GenLight::ClassID() const
{
    return m_type == LightType::Omni ? OMNI_LIGHT_CLASS_ID : m_type == LightType::Directional ? DIR_LIGHT_CLASS_ID : SPOT_LIGHT_CLASS_ID;
}

void GenLight::GetClassName(std::string& name) const
{
    name = m_type == LightType::Omni ? "Omni" : m_type == LightType::Directional ? "Directional" : "Free Spot";
}

std::unique_ptr<Object> GenLight::Clone() const
{
    auto copy = std::make_unique<GenLight>(m_type);
    copy->color = color, copy->intensity = intensity, copy->hotspot = hotspot, copy->falloff = falloff;
    return CloneWithName(*this, std::move(copy));
}

// ---- modifier stacks -------------------------------------------------------------------------------

void IDerivedObject::AddModifier(Modifier* mod, std::unique_ptr<LocalModData> data)
{
    if (!mod)
        return;
    ModEntry e;
    e.mod = mod;
    e.data = std::move(data);
    // The context borrows the data that the entry owns. Moving the entry into the vector moves
    // only the owning pointer and not the data, so this raw pointer stays valid.
    e.mc.localData = e.data.get();
    // New modifiers go in front: index 0 is the top of the stack and the last index the bottom,
    // the order Eval counts on.
    m_mods.insert(m_mods.begin(), std::move(e));
    m_result.reset();
}

void IDerivedObject::DeleteModifier(int i)
{
    if (i >= 0 && i < NumModifiers())
        m_mods.erase(m_mods.begin() + i);
    m_result.reset();
}

// Goes down through nested derived objects to the first object that is not one. Null when the
// chain ends without a base.
Object* IDerivedObject::FindBaseObject() const
{
    Object* o = m_base;
    while (o && o->SuperClassID() == GEN_DERIVOB_CLASS_ID)
        o = static_cast<IDerivedObject*>(o)->GetObjRef();
    return o;
}

ObjectState IDerivedObject::Eval(TimeValue t)
{
    // The modifiers from the bottom of the whole stack up.
    std::vector<std::pair<Modifier*, ModContext*>> stack;
    std::vector<IDerivedObject*> levels;
    for (Object* o = this; o && o->SuperClassID() == GEN_DERIVOB_CLASS_ID; o = static_cast<IDerivedObject*>(o)->m_base)
        levels.push_back(static_cast<IDerivedObject*>(o));
    bool changes = false;
    // Levels were gathered from the outermost in, so they are walked in reverse, each from its
    // last modifier to its first. With A, B on an outer object and C, D on the inner one, the
    // order is D, C, B, A.
    for (auto lv = levels.rbegin(); lv != levels.rend(); ++lv)
        for (int i = (*lv)->NumModifiers() - 1; i >= 0; --i) {
            ModEntry& e = (*lv)->m_mods[size_t(i)];
            if (!e.mod->IsEnabled())
                continue;
            stack.push_back({e.mod, &e.mc});
            changes = changes || e.mod->ChangesObject();
        }
    Object* base = FindBaseObject();
    if (!base)
        return ObjectState();
    // With no enabled modifier that changes the object, the base's own state is returned and no
    // mesh is copied.
    if (!changes)
        return base->Eval(t);
    ConvertedObject<TriObject> tri(base, t, triObjectClassID);
    if (!tri)
        return base->Eval(t);
    // The modifiers work on a copy, since a base that is already a TriObject converts to itself
    // and would otherwise be altered by each evaluation.
    auto result = std::make_unique<TriObject>(tri->mesh);
    for (auto& [mod, mc] : stack)
        mod->ModifyObject(t, *mc, *result, m_node);
    // This frees the previous result, so an ObjectState from an earlier Eval must not be used
    // after this point.
    m_result = std::move(result);
    return ObjectState(m_result.get());
}

bool IDerivedObject::CanConvertToType(const Class_ID& cid) const
{
    const Object* base = FindBaseObject();
    return base && base->CanConvertToType(cid);
}

// Converts the evaluated object, so the modifiers are included. If a modified stack is asked for
// polygons, the new PolyObject made from the cached mesh goes straight to the caller; if asked for
// triangles, the cached mesh would answer with itself and is cloned.
Object* IDerivedObject::ConvertToType(TimeValue t, const Class_ID& cid)
{
    Object* top = Eval(t).obj;
    Object* converted = top ? top->ConvertToType(t, cid) : nullptr;
    // The pipeline's own object (its cached result or the base) stays the pipeline's: the caller, who
    // owns whatever differs from this object, gets a copy.
    if (converted && converted == top)
        return converted->Clone().release();
    return converted;
}

Box3 IDerivedObject::GetDeformBBox(TimeValue t, const Matrix3* tm) const
{
    const Object* base = FindBaseObject();
    return base ? base->GetDeformBBox(t, tm) : Box3();
}

}  // namespace Zint::Host
