// Brush physics: mass, the physics lists, the physics database (load, assign, merge and write) and
// the springs collected at export.
#include "World/Brushes/BrushPhysics.h"

#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "MeshSystem/ZmfModelContext.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Zint {

// ---- static physics lists ----

StaticPhysicsTemplates& StaticPhysicsTemplates::Get()
{
    // Built on the first call and shared from then on. The reference is mutable, so whatever fills
    // the lists changes what every later lookup sees.
    static StaticPhysicsTemplates s_Templates;
    return s_Templates;
}

// The match is exact and case-sensitive, and the first of two equal names wins. Brushes and
// records store the returned position as an index, so reordering a list changes what stored
// indices mean.
int StaticPhysicsTemplates::Find(const std::vector<std::string>& list, const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name)
            return int(i);
    return -1;
}

// The pointer refers to the list's own string, so it holds only while that list is unchanged. An
// index outside the list gives null, which callers have to test.
const char* StaticPhysicsTemplates::NameAt(const std::vector<std::string>& list, int index)
{
    return index >= 0 && index < int(list.size()) ? list[size_t(index)].c_str() : nullptr;
}

// A material outside the list counts as density 1, so mass then depends on shape, box and weight
// alone.
float StaticPhysicsTemplates::GetDensity(int material) const
{
    return material >= 0 && material < int(densities.size()) ? densities[size_t(material)] : 1.0f;
}

// Density times weight scales every branch, so the result is linear in weight. SetPhysicsMass
// relies on this to reach a wanted mass by a simple ratio.
float StaticPhysicsTemplates::ComputeMass(int material, int shape, const Box3& box, float weight) const
{
    constexpr float kPi = 3.1415927f, kFourThirds = 1.3333334f;
    const float k = GetDensity(material) * weight;
    Vector3 s = box.max - box.min;
    const Vector3 h = s * 0.5f;
    // An index outside the list becomes an empty name instead of a null one, which std::string
    // could not be built from.
    const char* name = NameAt(shapes, shape);
    const std::string n = name ? name : "";
    // Adds a cylinder and the two half-sphere caps. Radius and length both grow by 1%, and the
    // caps are taken off the length. For a 2x1x1 box along X with k = 1, r is 0.505 and l is 2.02
    // - 1.01 = 1.01, giving about 0.809 + 0.539 = 1.349.
    auto capsule = [&](float r, float len) {
        r *= 1.01f;
        const float l = 1.01f * len - 2.0f * r;
        return k * kPi * r * r * l + k * kFourThirds * kPi * r * r * r;
    };
    if (n == "Box")
        return k * s.x * s.y * s.z;
    if (n == "Sphere") {
        // The smallest half extent gives the largest sphere that still fits inside the box.
        const float r = std::min({h.x, h.y, h.z});
        return k * kFourThirds * kPi * r * r * r;
    }
    if (n == "CapsuleX")
        return capsule(std::min(h.y, h.z), s.x);
    if (n == "CapsuleY")
        return capsule(std::min(h.x, h.z), s.y);
    if (n == "CapsuleZ")
        return capsule(std::min(h.x, h.y), s.z);
    if (n == "CylinderY") {
        const float r = std::min(h.x, h.z);
        return k * kPi * r * r * 0.99f * s.y;
    }
    if (n == "Chair") {
        // Each side counts as at least 0.5, so a flat or tiny box still yields mass. The mass
        // blends two volumes 70/30. For a unit box v1 = 0.6 * 0.5 * 1 = 0.3 and v2 = 0.4, so the
        // result is 0.21k + 0.12k = 0.33k.
        s = {std::max(s.x, 0.5f), std::max(s.y, 0.5f), std::max(s.z, 0.5f)};
        const bool xLongest = s.x > s.y && s.x > s.z;
        const float a = xLongest ? s.x : s.y, b = xLongest ? s.y : s.z, c = xLongest ? s.z : s.x;
        const float v1 = std::max(0.5f, 0.6f * a) * std::max(0.5f, 0.2f * b) * std::max(0.5f, c);
        const float v2 = 0.4f * a * b * c;
        return 0.7f * k * v1 + 0.3f * k * v2;
    }
    // Names matched by no branch above use the box diagonal instead of a volume: sides 3, 4 and 0
    // give 5k.
    return k * s.GetLength();
}

// ---- brush physics ----

namespace {

// Dereferences the model without a test, so the caller must have checked that there is one.
Box3 ModelBox(const WorldBrush& brush)
{
    const ZmfModelData& data = brush.GetModel()->GetData();
    return Box3({data.boxMin[0], data.boxMin[1], data.boxMin[2]}, {data.boxMax[0], data.boxMax[1], data.boxMax[2]});
}

const char* DatabasePath(const char* path) { return path ? path : r_physicsdatabase_dir.GetString(); }

} // namespace

float WorldBrush::GetPhysicsMass() const
{
    if (!GetModel())
        return 1.0f;
    return StaticPhysicsTemplates::Get().ComputeMass(m_PhysicsMaterial, m_PhysicsShape, ModelBox(*this), m_PhysicsWeight);
}

// Mass is not stored. The weight is rescaled so that GetPhysicsMass returns the wanted value:
// weight 2 with mass 10 and a wanted 25 becomes 2 * 25 / 10 = 5.
void WorldBrush::SetPhysicsMass(float mass)
{
    if (!GetModel()) {
        m_PhysicsWeight = mass;
        return;
    }
    if (mass < 0.000001f)
        return;
    float current = GetPhysicsMass();
    // A near-zero mass can't be scaled by a ratio, so the weight restarts at 1 and the mass is
    // measured again. With a unit Box of density 2, weight 0 and a wanted 6, the current mass
    // becomes 2 and the weight ends at 3.
    if (current < 0.000001f) {
        m_PhysicsWeight = 1.0f;
        current = GetPhysicsMass();
        // A shape or material that gives no mass: the weight stays 1.
        if (current < 0.000001f)
            return;
    }
    // This flag is what lets UpdateFromLevel overwrite a record the database already has for this
    // model.
    m_EditFlags |= WBE_PHYSICS_EDITED;
    m_PhysicsWeight = m_PhysicsWeight * mass / current;
}

void WorldBrush::SetEnablePhysics(bool on)
{
    if (!on) {
        SetFlag1(WBF_PHYSICS, false);
        return;
    }
    // The database is read only the first time physics is switched on. Switching off leaves the
    // edit flag set, so switching on again keeps the brush's present values instead of resetting
    // them.
    if (!(m_BrushFlags & WBF_PHYSICS) && !(m_EditFlags & WBE_PHYSICS_FROM_DATABASE)) {
        std::vector<PhysicsRecord> records;
        records.reserve(1000);
        PhysicsDatabase::Load(records, DatabasePath(nullptr));
        LogPrint("Database loaded. Models: %d", int(records.size()));
        PhysicsDatabase::AssignToBrush(records, *this);
        m_EditFlags |= WBE_PHYSICS_FROM_DATABASE;
    }
    SetFlag1(WBF_PHYSICS, true);
}

bool WorldBrush::IsFreeboxGenerator() const
{
    if (!(m_BrushFlags & WBF_PHYSICS))
        return false;
    const auto& excluded = StaticPhysicsTemplates::Get().freeboxExcluded;
    // The bounds test comes first because the template index may exceed the list. Such a brush is
    // neither a freebox generator nor an ignored body.
    return m_PhysicsTemplate < excluded.size() && !excluded[m_PhysicsTemplate];
}

bool WorldBrush::IsIgnoredPhysicsBody() const
{
    if (!(m_BrushFlags & WBF_PHYSICS))
        return false;
    const auto& excluded = StaticPhysicsTemplates::Get().freeboxExcluded;
    return m_PhysicsTemplate < excluded.size() && excluded[m_PhysicsTemplate];
}

void WorldBrush::SetPhysicsJoint(uint8_t type)
{
    m_JointType = type;
    // The flag mirrors the type, so both have to change together through this setter.
    SetFlag2(WBF2_JOINT, type != kNoJoint);
}

void WorldBrush::SetPhysicsJointAxis(const Vector3& v)
{
    m_JointAxis = v;
    m_JointAxis.NormalizeSafe();
}

// ---- the physics database ----

namespace PhysicsDatabase {

// Names are resolved to indices here, so the static lists must be filled beforehand. Records are
// appended as blocks are read, and those added before a failure stay in the vector when false is
// returned.
bool Load(std::vector<PhysicsRecord>& records, const char* path)
{
    VScript doc;
    if (!path || !doc.Load(path))
        return false;
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    for (int i = 0; i < doc.GetNumBlocks(); ++i) {
        const VScriptBlock* block = doc.GetBlockAt(i);
        if (!block || strcasecmp(block->GetName(), "Brush") != 0)
            continue;
        const VScriptKey* shape = block->GetKey("Shape");
        if (!shape) {
            LogPrint("Can't load database");
            return false;
        }
        const VScriptKey* material = block->GetKey("Material");
        const VScriptKey* templ = block->GetKey("Template");
        const VScriptKey* weight = block->GetKey("Weight");
        if (!material || !templ || !weight)
            return false;
        const int s = StaticPhysicsTemplates::Find(lists.shapes, shape->GetString(0));
        const int m = StaticPhysicsTemplates::Find(lists.materials, material->GetString(0));
        const int t = StaticPhysicsTemplates::Find(lists.templates, templ->GetString(0));
        // Indices are stored in a byte, so one above 255 would wrap to another entry. An unknown
        // name or too large an index skips this record only, and loading goes on.
        if (s < 0 || m < 0 || t < 0 || s > 255 || m > 255 || t > 255)
            continue;
        records.push_back({block->GetId(), uint8_t(m), uint8_t(s), uint8_t(t), weight->GetFloat(0)});
    }
    return true;
}

void AssignToBrush(const std::vector<PhysicsRecord>& records, WorldBrush& brush)
{
    for (const PhysicsRecord& r : records)
        if (r.model == brush.GetModelName()) {
            brush.m_PhysicsMaterial = r.material;
            brush.m_PhysicsShape = r.shape;
            brush.m_PhysicsTemplate = r.templ;
            brush.m_PhysicsWeight = r.weight;
            LogPrint("Assigned physics to brush: %s", brush.GetName());
            return;
        }
}

void AssignToSelection(World& world, const char* path)
{
    ISelectionManager& selection = world.GetSelectionManager();
    const int n = selection.GetNumSelected();
    if (n == 0) {
        LogPrint("Warning: Select brushes");
        return;
    }
    // The whole selection is checked before anything changes, so a mixed selection leaves every
    // brush as it was.
    for (int i = 0; i < n; ++i)
        if (!AsBrush(selection.GetSelected(i))) {
            LogPrint("Warning: Select only brushes");
            return;
        }
    const char* file = DatabasePath(path);
    std::vector<PhysicsRecord> records;
    records.reserve(1000);
    if (!Load(records, file))
        LogPrint("Error: Can't load physics database <%s>", file);
    LogPrint("Database loaded. Models: %d", int(records.size()));
    for (int i = 0; i < n; ++i)
        AssignToBrush(records, *AsBrush(selection.GetSelected(i)));
}

bool Save(const std::vector<PhysicsRecord>& records, const char* path)
{
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    Script doc;
    doc.InitRoot();
    for (const PhysicsRecord& r : records) {
        Script* block = doc.AddBlock("Brush", r.model.c_str());
        // Names are written instead of indices, so the file does not depend on the order of the
        // lists.
        auto text = [&](const char* key, const std::vector<std::string>& list, int index) {
            if (const char* name = StaticPhysicsTemplates::NameAt(list, index)) {
                ScriptValue* value = block->AddKey(key)->AddValue(T_STRING);
                value->text = name;
            }
        };
        text("Shape", lists.shapes, r.shape);
        text("Material", lists.materials, r.material);
        text("Template", lists.templates, r.templ);
        block->AddFloatKey("Weight", r.weight);
    }
    return path && doc.Save(path);
}

bool UpdateFromLevel(World& world, const char* path)
{
    const char* file = DatabasePath(path);
    std::vector<PhysicsRecord> records;
    records.reserve(1024);
    if (!Load(records, file)) {
        LogPrint("Warning: Can't load physics database <%s>", file);
        // Only a database that is not there yet is started afresh; one that exists but does not read
        // holds other levels' records and is left alone.
        std::error_code error;
        // The null test must come before the string is built. The error code keeps exists from
        // throwing, and a failed check counts as a reason to stop, since the file may be there.
        if (!file || std::filesystem::exists(std::string(ResolvePath(file)), error) || error)
            return false;
        records.clear();
    }
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* object) {
        WorldBrush* brush = AsBrush(object);
        if (!brush || !(brush->GetFlags1() & WBF_PHYSICS))
            return;
        const PhysicsRecord mine{brush->GetModelName(), brush->m_PhysicsMaterial, brush->m_PhysicsShape,
                                 brush->m_PhysicsTemplate, brush->m_PhysicsWeight};
        // Each model has one record to update. A new model is added by its first brush; after that
        // only edited brushes replace it, so of several edited brushes sharing a model the last
        // visited wins.
        auto it = std::find_if(records.begin(), records.end(), [&](const PhysicsRecord& r) { return r.model == mine.model; });
        if (it == records.end())
            records.push_back(mine);
        else if (brush->GetEditFlags() & WBE_PHYSICS_EDITED)
            *it = mine;
    });
    return Save(records, file);
}

} // namespace PhysicsDatabase

// ---- springs ----

void ExportSprings(World& world, const std::vector<SpringHelper>& helpers)
{
    // Old springs go first, otherwise each export would add the same ones again.
    world.ForEachInList(OBJ_CLASSID_BRUSH, [](ObjectClass* object) {
        if (WorldBrush* brush = AsBrush(object)) {
            brush->m_Springs.clear();
            brush->SetFlag2(WBF2_SPRING, false);
        }
    });
    // Moves a world point into the brush's own space, so the anchor stays right relative to the
    // brush. Without a brush the point stays in world space.
    auto local = [](WorldBrush* brush, const Vector3& p) {
        if (!brush)
            return p;
        Matrix inverse;
        brush->GetWorldMatrix()->GetInverseAffine(inverse);
        return inverse.TransformPoint(p);
    };
    for (const SpringHelper& h : helpers) {
        // Only types 3 to 5 (line, cylinder, capsule) have the long axis that the two end points
        // are taken from.
        if (h.type < 3 || h.type > 5 || strcasecmp(h.custom1.c_str(), "physics_spring") != 0)
            continue;
        // The axis is the helper's rotated Z. The ends lie one length either side of the position,
        // so they are twice the length apart.
        const Vector3 d = h.rotation.RotateVector(Vector3::Z);
        const Vector3 endA = h.position + d * h.length, endB = h.position - d * h.length;
        // Text that is not a number reads as 0, so the first value then falls back to 1 and the
        // second stays 0.
        float first = float(std::atof(h.custom2.c_str()));
        if (first <= 0.0f)
            first = 1.0f;
        float second = float(std::atof(h.custom3.c_str()));
        if (second < 0.0f)
            second = 0.0f;
        WorldBrush* a = AsBrush(world.QueryNearPoint(endA, 0.5f));
        WorldBrush* b = AsBrush(world.QueryNearPoint(endB, 0.5f));
        // One brush is enough: the free end is then anchored to a fixed world point.
        if (!a && !b)
            continue;
        if (a) {
            // Each brush stores the spring from its own side: the other brush, the anchor there,
            // then its own anchor. The entry for b below swaps the two ends. The other brush is
            // null when that end is free.
            a->m_Springs.push_back({b, local(b, endB), local(a, endA), first, second});
            a->SetFlag2(WBF2_SPRING, true);
        }
        if (b) {
            b->m_Springs.push_back({a, local(a, endA), local(b, endB), first, second});
            b->SetFlag2(WBF2_SPRING, true);
        }
    }
}

} // namespace Zint
