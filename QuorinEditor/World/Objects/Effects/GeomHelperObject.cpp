// Geometry helpers: types and switches, open sides and size edits, the store and export records, the
// oriented-box hit tests, the script properties and the drawing.
#include "World/Objects/Effects/GeomHelperObject.h"

#include "World/FileStore.h"
#include "World/World.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoTemplates.h"
#include "math/Plane.h"
#include "script/PropertyViews.h"

#include <cmath>
#include <strings.h>

namespace Zint {

namespace {

// Edits, stores, exports and draws an oriented box that marks a spot in the level with a type and
// behaviour switches. Property rows write the fields directly, while script assignments to the
// switches and the type go through undo steps. Hit tests work from the world matrix and the size,
// so they follow the box when it is turned. The type decides which switches the rows offer and how
// the export record is laid out, and the open sides decide whether a size edit also moves the
// centre.
const char* const kTypeNames[GeomHelperObject::NUM_TYPES] = {"Climber", "JumpOver", "Ladder", "Parapet", "Wall", "WallCrouch"};
// Must keep the order of kTypeNames, because the list row returns an index that is stored as the
// type: choosing Ladder gives 2.
constexpr const char* kTypeChoices = "Climber|JumpOver|Ladder|Parapet|Wall|WallCrouch";

using WordUndo = GetSet_ByVal_Const_Undo<GeomHelperObject, uint32_t>;
using SizeUndo = GetSet_ConstRef_Undo<GeomHelperObject, Vector3>;
using SizeView = VectorMetaTable<GeomHelperObject, SizeUndo>;

// A script switch: one bit of the behaviour word or of the open sides; inverted switches show the bit
// cleared.
struct Switch {
    const char* key;
    // True when the mask applies to m_OpenSides, false when it applies to m_Flags2.
    bool openSides;
    uint32_t mask;
    // For CanMove the stored bit is GEOMHELPER_CANNOT_MOVE, so a clear bit reads as true in
    // script.
    bool inverted;
};
// OpenX_pos and X_pos are separate switches: the first is a behaviour bit that is exported, the
// second an open side that steers size edits.
constexpr Switch kSwitches[] = {
    {"ClickButton", false, GEOMHELPER_CLICK_BUTTON, false}, {"OneWay", false, GEOMHELPER_ONE_WAY, false},
    {"CanMove", false, GEOMHELPER_CANNOT_MOVE, true},      {"CanMount", false, GEOMHELPER_CANNOT_MOUNT, true},
    {"OpenX_pos", false, GEOMHELPER_OPEN_X_POS, false},    {"OpenX_neg", false, GEOMHELPER_OPEN_X_NEG, false},
    {"X_pos", true, OPEN_X_POS, false},                    {"X_neg", true, OPEN_X_NEG, false},
    {"Y_pos", true, OPEN_Y_POS, false},                    {"Y_neg", true, OPEN_Y_NEG, false},
    {"Z_pos", true, OPEN_Z_POS, false},                    {"Z_neg", true, OPEN_Z_NEG, false},
    {"ShowOpen", true, OPEN_SHOW, false},
};

const Switch* FindSwitch(const LuaValue& key)
{
    for (const Switch& s : kSwitches)
        if (key.EqualsString(s.key))
            return &s;
    // Null lets GetValue and SetValue go on to "Type" and then to the base class.
    return nullptr;
}

uint32_t WithBit(uint32_t word, uint32_t mask, bool on) { return on ? (word | mask) : (word & ~mask); }

// Separating axes of a box given by its centre and three half-axis vectors against an axis-aligned box.
bool OrientedBoxTouchesBox(const Vector3& centre, const Vector3 halfAxes[3], const Box3& box)
{
    // Centre and half extents of the aligned box; t below is the vector between the two centres.
    const Vector3 c = (box.min + box.max) * 0.5f, e = (box.max - box.min) * 0.5f;
    const Vector3 t = centre - c;
    const Vector3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto separated = [&](const Vector3& axis) {
        // The cross product of parallel edges is almost zero and gives no usable direction.
        // Skipping it loses nothing, as the face axes cover that case.
        if (axis.GetSquaredLength() < 1e-12f)
            return false;
        // Sum of both boxes' reaches along the axis. The axis need not have unit length, since
        // both sides of the comparison scale with it. With reaches 1 and 2 and centres 4 apart, 4
        // > 3 shows a gap; at exactly 3 the boxes count as touching.
        float r = e.x * std::fabs(axis.x) + e.y * std::fabs(axis.y) + e.z * std::fabs(axis.z);
        for (int i = 0; i < 3; ++i)
            r += std::fabs(halfAxes[i].Dot(axis));
        return std::fabs(t.Dot(axis)) > r;
    };
    // Six face directions are tried first, then the nine edge cross products. One gap is enough to
    // prove the boxes apart, and they touch only when all fifteen axes show none.
    for (int i = 0; i < 3; ++i)
        if (separated(world[i]) || separated(halfAxes[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separated(world[i].Cross(halfAxes[j])))
                return false;
    return true;
}

} // namespace

GeomHelperObject::GeomHelperObject() { m_Color = kDefaultColor; }

const char* GeomHelperObject::GetTypeName(uint32_t type)
{
    // The result of the check is also the guard: a type out of range gives an empty name instead
    // of a read past the table.
    if (!ZINT_CHECK_TEXT(type < NUM_TYPES, "type < GeomHelperObject::NUM_TYPES"))
        return "";
    return kTypeNames[type];
}

int GeomHelperObject::GetTypeByName(const char* name)
{
    // The comparison ignores case. A null name never enters the loop and gives -1, like an unknown
    // one.
    for (uint32_t i = 0; name && i < NUM_TYPES; ++i)
        if (strcasecmp(name, kTypeNames[i]) == 0)
            return int(i);
    return -1;
}

void GeomHelperObject::SetOpenX(bool positive, bool on)
{
    // Changes the behaviour word, not m_OpenSides, so it has no effect on how size edits move the
    // box.
    m_Flags2 = WithBit(m_Flags2, positive ? GEOMHELPER_OPEN_X_POS : GEOMHELPER_OPEN_X_NEG, on);
}

int GeomHelperObject::GetOpenDirection(int axis) const
{
    // Bits 0 to 2 hold the positive sides and bits 3 to 5 the negative ones, so axis 1 tests 2 and
    // 16. The axis must be 0, 1 or 2.
    const bool pos = (m_OpenSides & (1u << axis)) != 0, neg = (m_OpenSides & (8u << axis)) != 0;
    // Both sides open or both closed gives 0, and a size edit then grows the box evenly about its
    // centre.
    return pos == neg ? 0 : (pos ? 1 : -1);
}

void GeomHelperObject::GetLocalAABB(Box3* out) const
{
    // The box is centred on the object's position, so a size of 4 reaches from -2 to 2. The size
    // edit in ApplyRow relies on this.
    const Vector3 h = m_Size * 0.5f;
    *out = Box3(-h, h);
}

std::unique_ptr<ObjectClass> GeomHelperObject::Clone() const
{
    auto copy = std::make_unique<GeomHelperObject>();
    CopyFrom(copy.get());
    copy->m_Size = m_Size;
    copy->m_Type = m_Type;
    copy->m_OpenSides = m_OpenSides;
    copy->m_Flags2 = m_Flags2;
    return copy;   // the game unique ID is the designer's to enter again
}

// ---- records ----

bool GeomHelperObject::Serialize(FILE* file, bool save)
{
    if (!DrawObject::Serialize(file, save))
        return false;
    if (save)
        return WriteU32(file, kStoreVersion) && WriteF32s(file, &m_Size.x, 3) && WriteU32(file, m_Type) &&
               WriteU32(file, m_Flags2) && WriteU32(file, m_OpenSides) && WriteU32(file, m_GameUniqueId);
    uint32_t version = 0;
    if (!ReadU32(file, version) || !ReadF32s(file, &m_Size.x, 3) || !ReadU32(file, m_Type))
        return false;
    // Cleared first because older records lack these fields. A version 2 record fills m_Flags2 and
    // leaves the other two at 0.
    m_Flags2 = m_OpenSides = m_GameUniqueId = 0;
    if (version >= 2 && !ReadU32(file, m_Flags2))
        return false;
    if (version >= 3 && !ReadU32(file, m_OpenSides))
        return false;
    if (version >= 4 && !ReadU32(file, m_GameUniqueId))
        return false;
    LoadEditorModel();
    return true;
}

bool GeomHelperObject::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    // A scaled helper is still exported, but the record has no scale: the size written is the
    // unscaled one, hence the warning.
    if (std::fabs(m_Scale.x - 1.0f) > kScaleTolerance || std::fabs(m_Scale.y - 1.0f) > kScaleTolerance ||
        std::fabs(m_Scale.z - 1.0f) > kScaleTolerance)
        LogPrint("WARNING: GeomHelper (%s) must be identity scaled..", GetName());
    // Exporting can change the object: a helper without an identifier gets one here, before it is
    // written at the end of the record.
    if (GetIdentifier() == kNoIdentifier)
        AssignIdentifier();
    exporter->WriteVector3(m_Position);
    exporter->WriteQuaternion(m_Rotation);
    Vector3 size = m_Size;
    // The shrink is applied to the local copy, so repeated exports do not wear down the size kept
    // in the level.
    if (m_Type == GEOMHELPER_WALLCROUCH)
        size.x -= kCrouchExportShrink;
    exporter->WriteVector3(size);
    exporter->WriteShort(int16_t(uint16_t(m_Type)));
    // The record holds the low 16 bits of the behaviour word; higher bits do not reach the game.
    exporter->WriteShort(int16_t(uint16_t(m_Flags2 & 0xFFFF)));
    // Walls leave this field out, so the record's length depends on the type, which is written
    // earlier.
    if (!IsWall())
        exporter->WriteUInt(m_GameUniqueId);
    exporter->WriteUInt(GetIdentifier());
    return true;
}

// ---- hit tests against the oriented box ----

bool GeomHelperObject::RayEntry(const Vector3& origin, const Vector3& direction, float maxLength, float* t) const
{
    // Clips the ray against the box's three pairs of faces in local space and returns the distance
    // at which it enters.
    const float length = direction.GetLength();
    // Written as a negation so that a length that is not a number is refused along with zero.
    if (!(length > 0.0f))
        return false;
    const Vector3 dir = direction * (1.0f / length);
    const Vector3 o = m_InvWorldMatrix.TransformPoint(origin);
    // Not normalised again after the transform, so t stays a distance in world units even if the
    // matrix carries a scale.
    const Vector3 d = m_InvWorldMatrix.TransformVector(dir);
    const Vector3 h = m_Size * 0.5f;
    // Starting at 0 drops anything behind the origin, and a ray that begins inside the box enters
    // at 0.
    float t0 = 0.0f, t1 = maxLength;
    for (int k = 0; k < 3; ++k) {
        // The ray runs parallel to this pair of faces: it is either between them for its whole
        // length or misses. This also avoids dividing by zero.
        if (std::fabs(d[k]) < 1e-12f) {
            if (o[k] < -h[k] || o[k] > h[k])
                return false;
            continue;
        }
        // With a half size of 1, an origin at -5 and direction 1, the ray is between the faces
        // from 4 to 6. A negative direction yields the two in reverse, hence the swap.
        float a = (-h[k] - o[k]) / d[k], b = (h[k] - o[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        // The stretches found so far no longer overlap, so the ray leaves one pair of faces before
        // it enters another, or maxLength is passed first.
        if (t0 > t1)
            return false;
    }
    *t = t0;
    return true;
}

bool GeomHelperObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    float t = 0.0f;
    return RayEntry(origin, direction, kPickRayLength, &t);
}

bool GeomHelperObject::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit,
                               float* distance)
{
    float t = 0.0f;
    // Set to 0 before the test, so a miss reports 0 while hit keeps its old contents.
    if (distance)
        *distance = 0.0f;
    if (!RayEntry(origin, direction, maxLength, &t))
        return false;
    // t is in world units but direction may have any length: with length 2 and t 6, the point lies
    // 3 directions along. RayEntry has already refused a zero length.
    const Vector3 point = origin + direction * (t / direction.GetLength());
    if (hit)
        *hit = point;
    if (distance)
        *distance = (point - origin).GetSquaredLength();
    return true;
}

bool GeomHelperObject::HitTestFrustum(const Vector3* points)
{
    if (!points)
        return false;
    const Vector3 h = m_Size * 0.5f;
    Vector3 corners[8];
    // The bits of i pick the signs: 5 is +x, -y, +z.
    for (int i = 0; i < 8; ++i)
        corners[i] = m_WorldMatrix.TransformPoint({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    // Five points are expected: points[0] is shared by the four side planes, and each pair
    // completes one. The order within a pair sets which way its plane faces, so swapping the two
    // would turn inside into outside.
    const int sides[4][2] = {{1, 3}, {2, 4}, {4, 1}, {3, 2}};
    for (const auto& side : sides) {
        Plane plane;
        plane.SetFromPoints(points[0], points[side[0]], points[side[1]]);
        // The box is refused only when all eight corners lie outside the same plane. Corners
        // outside different planes do not refuse it, so a box that spans the whole view is still
        // hit.
        bool allOutside = true;
        for (const Vector3& c : corners)
            allOutside = allOutside && plane.Distance(c) > 0.0f;
        if (allOutside)
            return false;
    }
    return true;
}

bool GeomHelperObject::HitTestBox(const Box3& box)
{
    // The matrix rows are the box's own axes in world space, including any scale, so half the size
    // along each gives the half-axis vectors.
    const Vector3 half[3] = {m_WorldMatrix.GetRow(0) * (0.5f * m_Size.x), m_WorldMatrix.GetRow(1) * (0.5f * m_Size.y),
                             m_WorldMatrix.GetRow(2) * (0.5f * m_Size.z)};
    return OrientedBoxTouchesBox(m_WorldMatrix.GetTranslation(), half, box);
}

// ---- script ----

void GeomHelperObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("Size")) {
        // Drops the arguments, leaving the view pushed next alone on the stack. The view is tied
        // to SetSize and GetSize and to an undo type.
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new SizeView(this, m_Size, &GeomHelperObject::SetSize, &GeomHelperObject::GetSize), L);
        return;
    }
    TagPointObject::Index(key, L);
}

LuaValue& GeomHelperObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (const Switch* s = FindSwitch(key)) {
        const bool set = ((s->openSides ? m_OpenSides : m_Flags2) & s->mask) != 0;
        // The comparison flips inverted switches: with the CANNOT_MOVE bit set both sides are
        // true, and CanMove reads false.
        return out = LuaValue::Bool(set != s->inverted);
    }
    // A type read from a level file is not range checked, so an unknown one is shown as an empty
    // string here.
    if (key.EqualsString("Type"))
        return out = LuaValue::Str(m_Type < NUM_TYPES ? kTypeNames[m_Type] : "");
    return TagPointObject::GetValue(out, key);
}

void GeomHelperObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (const Switch* s = FindSwitch(key)) {
        // The same flip as in GetValue: CanMove = false sets the CANNOT_MOVE bit.
        const bool on = value.ToBool() != s->inverted;
        if (s->openSides)
            DoAndPushUndo(new WordUndo(this, WithBit(m_OpenSides, s->mask, on), &GeomHelperObject::SetOpenSides,
                                       &GeomHelperObject::GetOpenSides));
        else
            DoAndPushUndo(new WordUndo(this, WithBit(m_Flags2, s->mask, on), &GeomHelperObject::SetBehaviourFlags,
                                       &GeomHelperObject::GetBehaviourFlags));
        return;
    }
    if (key.EqualsString("Type")) {
        const int type = GetTypeByName(value.ToString());
        // An unknown type name fails the check and leaves the type as it was, with no undo step.
        if (ZINT_CHECK_TEXT(type >= 0, "type != ZINT_INVALID"))
            DoAndPushUndo(new WordUndo(this, uint32_t(type), &GeomHelperObject::SetType, &GeomHelperObject::GetType));
        return;
    }
    TagPointObject::SetValue(key, value);
}

// ---- rows ----

void GeomHelperObject::FillPropertyRows(PropertyRowList& rows)
{
    const bool single = SelectedObjectCount() == 1;
    char id[8] = {};
    // Both 0 and kNoIdentifier count as no ID and leave the zeroed buffer as an empty text.
    if (m_GameUniqueId != 0 && m_GameUniqueId != kNoIdentifier)
        FourCCToString(m_GameUniqueId, id, int(sizeof id));
    const bool wall = IsWall();
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddColor(1, "Color", ArgbToColorRef(m_Color));
    rows.AddText(2, "UniqueId", id);
    rows.AddCheck(3, "Disabled", (m_Flags2 & GEOMHELPER_DISABLED) != 0);
    rows.AddFloat(4, "Size X", m_Size.x, 0.1f, 1000000.0f, 0.001f);
    rows.AddFloat(5, "Size Y", m_Size.y, 0.1f, 1000000.0f, 0.001f);
    rows.AddFloat(6, "Size Z", m_Size.z, 0.1f, 1000000.0f, 0.001f);
    rows.AddList(7, "Type", kTypeChoices, int(m_Type));
    rows.AddCheck(13, "ClickButton", (m_Flags2 & GEOMHELPER_CLICK_BUTTON) != 0);
    rows.AddCheck(14, "HighPriority", (m_Flags2 & GEOMHELPER_HIGH_PRIORITY) != 0);
    if (!wall)
        rows.AddCheck(15, "SecondaryButton", (m_Flags2 & GEOMHELPER_SECONDARY_BUTTON) != 0);
    // The rows from here vary with the type. Their numbers, not their order, tie them to the cases
    // in ApplyRow.
    if (m_Type == GEOMHELPER_JUMPOVER)
        rows.AddCheck(8, "OneWay", (m_Flags2 & GEOMHELPER_ONE_WAY) != 0);
    if (m_Type == GEOMHELPER_PARAPET) {
        rows.AddCheck(9, "CanMove", !(m_Flags2 & GEOMHELPER_CANNOT_MOVE));
        rows.AddCheck(10, "CanMount", !(m_Flags2 & GEOMHELPER_CANNOT_MOUNT));
    }
    if (wall) {
        rows.AddCheck(11, "OpenX+", (m_Flags2 & GEOMHELPER_OPEN_X_POS) != 0);
        rows.AddCheck(12, "OpenX-", (m_Flags2 & GEOMHELPER_OPEN_X_NEG) != 0);
    }
    rows.AddCategory("Modify Size");
    rows.AddCheck(16, "X+", (m_OpenSides & OPEN_X_POS) != 0);
    rows.AddCheck(19, "X-", (m_OpenSides & OPEN_X_NEG) != 0);
    rows.AddCheck(17, "Y+", (m_OpenSides & OPEN_Y_POS) != 0);
    rows.AddCheck(20, "Y-", (m_OpenSides & OPEN_Y_NEG) != 0);
    rows.AddCheck(18, "Z+", (m_OpenSides & OPEN_Z_POS) != 0);
    rows.AddCheck(21, "Z-", (m_OpenSides & OPEN_Z_NEG) != 0);
    if (wall)
        rows.AddCheck(22, "ShowOpen", (m_OpenSides & OPEN_SHOW) != 0);
}

void GeomHelperObject::ApplyRow(int row, const LuaValue& value)
{
    // Takes the bit's state as an argument, unlike side below, because CanMove and CanMount store
    // the opposite of their check box.
    const auto flag = [&](uint32_t mask, bool on) { m_Flags2 = WithBit(m_Flags2, mask, on); };
    const auto side = [&](uint32_t mask) { m_OpenSides = WithBit(m_OpenSides, mask, value.ToBool()); };
    switch (row) {
    case 0: SetName(RowText(value).c_str()); break;
    case 1: m_Color = ColorRefToArgb(uint32_t(value.ToInt())); break;
    case 2: {
        const std::string text = RowText(value);
        m_GameUniqueId = text.empty() ? 0u : StringToFourCC(text.c_str());
        break;
    }
    case 3: flag(GEOMHELPER_DISABLED, value.ToBool()); break;
    case 13: flag(GEOMHELPER_CLICK_BUTTON, value.ToBool()); break;
    case 14: flag(GEOMHELPER_HIGH_PRIORITY, value.ToBool()); break;
    case 15: flag(GEOMHELPER_SECONDARY_BUTTON, value.ToBool()); break;
    case 8:
        // A row edit goes to each selected helper, whatever its type, so the type is tested again
        // before a type-specific bit is touched.
        if (m_Type == GEOMHELPER_JUMPOVER)
            flag(GEOMHELPER_ONE_WAY, value.ToBool());
        break;
    case 9:
        if (m_Type == GEOMHELPER_PARAPET)
            flag(GEOMHELPER_CANNOT_MOVE, !value.ToBool());
        break;
    case 10:
        if (m_Type == GEOMHELPER_PARAPET)
            flag(GEOMHELPER_CANNOT_MOUNT, !value.ToBool());
        break;
    case 11:
        if (IsWall())
            flag(GEOMHELPER_OPEN_X_POS, value.ToBool());
        break;
    case 12:
        if (IsWall())
            flag(GEOMHELPER_OPEN_X_NEG, value.ToBool());
        break;
    case 16: side(OPEN_X_POS); break;
    case 17: side(OPEN_Y_POS); break;
    case 18: side(OPEN_Z_POS); break;
    case 19: side(OPEN_X_NEG); break;
    case 20: side(OPEN_Y_NEG); break;
    case 21: side(OPEN_Z_NEG); break;
    case 22: side(OPEN_SHOW); break;
    case 4: case 5: case 6: {
        // Rows 4, 5 and 6 are the X, Y and Z sizes.
        const int axis = row - 4;
        const float old = m_Size[axis], now = value.ToFloat();
        m_Size[axis] = now;
        // The centre moves half the change towards the open side. Growing X from 2 to 4 with X+
        // open moves it by 1 along the box's own X axis: the faces were at -1 and 1 and are now at
        // -1 and 3.
        if (const int d = GetOpenDirection(axis)) {
            // The closed face stays where it was.
            const Vector3 at = m_Position + m_WorldMatrix.GetRow(axis) * ((now - old) * float(d) * 0.5f);
            SetPosition(&at);
        }
        // Needed even when the position did not move, because the size alone changes the box.
        UpdateBounds();
        break;
    }
    case 7: {
        const uint32_t type = uint32_t(value.ToInt());
        if (type != m_Type) {
            // Must be worked out before m_Type is overwritten, since IsWall describes the old
            // type. Switching between the two wall types keeps the behaviour word; any other
            // change clears it, including Disabled and HighPriority.
            const bool walls = IsWall() && (type == GEOMHELPER_WALL || type == GEOMHELPER_WALLCROUCH);
            if (!walls)
                m_Flags2 = 0;
            m_Type = type;
        }
        break;
    }
    default: break;
    }
}

void GeomHelperObject::OnPropertyChanged(int row, const LuaValue& value)
{
    ForEachSelectedObject([&](ObjectClass* object) {
        if (object->GetClassID() != OBJ_CLASSID_TAGPOINT)
            return;
        auto* helper = dynamic_cast<GeomHelperObject*>(object);
        // Other tag points may be selected too, and they are passed over.
        if (helper && helper->GetTagPointClassID() == TAGPOINT_CLASSID_GEOMHELPER)
            helper->ApplyRow(row, value);
    });
    // The type decides which rows are listed, so listeners are told once, after all helpers have
    // changed.
    if (row == 7 && g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
    RequestWorldRedraw();
}

// ---- drawing ----

void GeomHelperObject::Render(RenderServer* server, bool selected)
{
    (void)server;
    const auto* m = reinterpret_cast<const D3DXMATRIX*>(&m_WorldMatrix);
    // Half the longest side, at most 10. It sets the length of the line below to twice this, so a
    // box of 4 by 2 by 2 gets a line of 4 and none is longer than 20.
    const float h = std::min(0.5f * std::max({m_Size.x, m_Size.y, m_Size.z}), 10.0f);
    const Vector3 z = m_WorldMatrix.GetRow(2);
    const uint32_t axisColor = selected ? 0xFFFF0000u : 0xFF00C800u;
    // Starts at the middle of the +Z face and runs outwards, showing which way the box points.
    DrawLine(m_Position + z * (0.5f * m_Size.z), m_Position + z * (0.5f * m_Size.z + 2.0f * h), axisColor);
    uint32_t face = selected ? 0x80FF0000u : (0x64000000u | (m_Color & 0x00FFFFFFu));
    // Crouch walls get each colour channel divided by three, which tells them from full walls:
    // 0x99 becomes 0x33. Selection colour takes precedence.
    if (!selected && m_Type == GEOMHELPER_WALLCROUCH)
        face = 0x64000000u | (((m_Color >> 16) & 0xFF) / 3) << 16 | (((m_Color >> 8) & 0xFF) / 3) << 8 | ((m_Color & 0xFF) / 3);
    DrawOrientedBox(*m, m_Size, face);
    DrawOrientedBox(*m, m_Size, 0xFFFFFFFFu);
}

std::vector<GeomHelperObject*> CollectGeomHelpers(bool walls)
{
    // The pointers belong to the world, not to the caller. Without a world the list is empty.
    std::vector<GeomHelperObject*> out;
    if (!g_WorldSg)
        return out;
    g_WorldSg->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* object) {
        auto* helper = dynamic_cast<GeomHelperObject*>(object);
        if (helper && helper->GetTagPointClassID() == TAGPOINT_CLASSID_GEOMHELPER && helper->IsLightmapped() &&
            helper->IsWall() == walls)
            out.push_back(helper);
    });
    return out;
}

void GeomHelperObject::CreateRollouts(IRolloutHost* host)
{
    ObjectClass::CreateRollouts(host);
    // The base class is called either way; this class's own page is added only when there is a
    // host.
    if (host)
        AddRolloutOfKind(*host, "GeomHelperRollout", this, "Edit");
}

} // namespace Zint
