// Helpers: the point test, the store record, the script properties, the rows and the drawing.
#include "World/Objects/Effects/HelperObject.h"

#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoTemplates.h"
#include "script/PropertyViewsArrays.h"

#include <cmath>
#include <strings.h>

namespace Zint {

namespace {

// The index is the HelperShape value, so this order must follow the enum. kShapeChoices in the
// header repeats the names in the same order, because the Type row exchanges plain indices with
// it.
const char* const kShapeNames[HELPER_NUM_SHAPES] = {"box", "sphere", "point", "line", "cylinder", "capsule"};

using CustomView = FixArrayMetaTable<String>;
using ShapeUndo = GetSet_ByVal_Const_Undo<HelperObject, uint32_t>;

// Stands in when Render gets no painter and passes each call on to the debug drawing functions.
// The casts rely on Matrix and D3DXMATRIX having the same memory layout.
class DebugPainter : public IHelperPainter {
public:
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override { DrawLine(a, b, color); }
    void WireBox(const Matrix& world, const Vector3& extents, uint32_t color) override
    {
        DrawOrientedBox(*reinterpret_cast<const D3DXMATRIX*>(&world), extents, color);
    }
    void WireSphere(const Matrix& world, const Vector3& localCentre, float radius, uint32_t color) override
    {
        // Only the translation row is replaced, so the sphere keeps the object's rotation and
        // scale while its centre moves to the transformed local point. Render uses this for the
        // two caps of a capsule.
        Matrix m = world;
        m.SetRow(3, world.TransformPoint(localCentre));
        DrawWireSphereTransformed(*reinterpret_cast<const D3DXMATRIX*>(&m), radius, color);
    }
    void Cylinder(const Matrix& world, float height, float radius, uint32_t color) override
    {
        DrawCylinderZ(*reinterpret_cast<const D3DXMATRIX*>(&world), height, radius, color);
    }
};

// Draws three lines along the world axes, each twice as long as half, so the cross does not turn
// with the object.
void Cross(IHelperPainter& painter, const Vector3& at, float half, uint32_t color)
{
    painter.Line(at - Vector3{half, 0, 0}, at + Vector3{half, 0, 0}, color);
    painter.Line(at - Vector3{0, half, 0}, at + Vector3{0, half, 0}, color);
    painter.Line(at - Vector3{0, 0, half}, at + Vector3{0, 0, half}, color);
}

} // namespace

const char* HelperShapeName(uint32_t shape) { return shape < HELPER_NUM_SHAPES ? kShapeNames[shape] : nullptr; }

int HelperShapeByName(const char* name)
{
    // A null name never enters the loop and ends as -1, like an unknown one.
    for (int i = 0; name && i < int(HELPER_NUM_SHAPES); ++i)
        if (strcasecmp(name, kShapeNames[i]) == 0)
            return i;
    return -1;
}

// Brings the point into the helper's local space, where every shape is centred on the origin and
// unrotated, and compares it with m_Size. Sizes are half extents: a box with x = 10 spans -10 to
// 10. For line, cylinder and capsule, y is the half length along local Z, and x is the radius of
// sphere, cylinder and capsule. An unknown type contains nothing.
bool HelperObject::ContainsPoint(const Vector3& point) const
{
    Matrix inverse;
    m_WorldMatrix.GetInverseAffine(inverse);
    const Vector3 p = inverse.TransformPoint(point);
    const Vector3& s = m_Size;
    const float radial = p.x * p.x + p.y * p.y;
    switch (m_Type) {
    case HELPER_BOX: return std::fabs(p.x) <= s.x && std::fabs(p.y) <= s.y && std::fabs(p.z) <= s.z;
    case HELPER_SPHERE: return radial + p.z * p.z <= s.x * s.x;
    // The squared distance is compared, so a point helper accepts positions within about 0.032
    // units.
    case HELPER_POINT: return radial + p.z * p.z < 0.001f;
    case HELPER_LINE: return std::fabs(p.z) <= s.y && radial <= 0.001f;
    case HELPER_CYLINDER: return std::fabs(p.z) <= s.y && radial <= s.x * s.x;
    case HELPER_CAPSULE: {
        // The enclosing cylinder is rejected first, then the straight middle part is accepted, and
        // only the rounded ends need the sphere test. With radius 3 and half length 10, inner is
        // 7. A point at z = 9, 2 off the axis, gives 4 + 4 = 8 <= 9 and is inside; at z = 9.5 it
        // gives 4 + 6.25 = 10.25 and is outside, although the cylinder holds it.
        if (std::fabs(p.z) > s.y || radial > s.x * s.x)
            return false;
        const float inner = s.y - s.x;
        if (std::fabs(p.z) <= inner)
            return true;
        const float dz = std::fabs(p.z) - inner;
        return radial + dz * dz <= s.x * s.x;
    }
    default: return false;
    }
}

bool HelperObject::LoadEditorModel()
{
    // The model's first skin textures and shaders come with the shared model load.
    return LoadModel(kModelName);
}

// ---- store record ----

bool HelperObject::Serialize(FILE* file, bool save)
{
    if (save) {
        // The version goes ahead of the base record so that loading can refuse a newer record
        // before reading anything else. The load branch must read the fields in exactly this
        // order.
        if (!WriteU16(file, kStoreVersion) || !WriteU16(file, 0) || !DrawObject::Serialize(file, true))
            return false;
        // The number of texts is stored with them, so the reader follows the file's count and not
        // its own. After the first failed write, ok keeps the remaining texts from being written.
        bool ok = WriteU32(file, m_Type) && WriteF32s(file, &m_Size.x, 3) && WriteU32(file, m_UniqueId) &&
                  WriteU32(file, kCustomCount);
        for (const String& text : m_Custom)
            ok = ok && WriteFileString(file, text.GetText());
        return ok;
    }
    uint16_t version = 0, reserved = 0;
    if (!ReadU16(file, version) || !ReadU16(file, reserved))
        return false;
    if (version > kStoreVersion) {
        LogPrint("Can't load helper. Invalid version: 0x%X", unsigned(version));
        return false;
    }
    if (!DrawObject::Serialize(file, false))
        return false;
    // The type is taken as stored. A value outside the six shapes matches no case later: it
    // contains no point, draws no shape and reads as "" in scripts.
    if (!ReadU32(file, m_Type) || !ReadF32s(file, &m_Size.x, 3) || !ReadU32(file, m_UniqueId))
        return false;
    // Cleared first because the object may already hold texts, and an older record or one with
    // fewer than four strings would leave them standing.
    for (String& text : m_Custom)
        text.Assign("");
    if (version >= kFirstVersionWithStrings) {
        uint32_t count = 0;
        if (!ReadU32(file, count))
            return false;
        // Strings past the four kept are read and dropped; a count beyond the record ends at its end.
        // Each is kept whole, as written.
        String text;
        for (uint32_t i = 0; i < count; ++i) {
            if (!ReadFileString(file, text, kWholeFileString))
                return false;
            if (i < uint32_t(kCustomCount))
                m_Custom[i] = text;
        }
    }
    // The result is not checked, so a model that fails to load does not fail the record.
    LoadEditorModel();
    return true;
}

std::unique_ptr<ObjectClass> HelperObject::Clone() const
{
    // CopyFrom handles the base class part and the helper's own fields follow by hand, so a new
    // field has to be added here as well as in Serialize. The unique ID is copied too, so the
    // clone carries the same one.
    auto copy = std::make_unique<HelperObject>();
    CopyFrom(copy.get());
    copy->m_Size = m_Size;
    copy->m_UniqueId = m_UniqueId;
    copy->m_Type = m_Type;
    copy->m_Custom = m_Custom;
    return copy;
}

// ---- script ----

void HelperObject::Index(const LuaValue& key, lua_State* L)
{
    // Scripts reach the texts through an array view on m_Custom, since GetValue has no case for
    // this key. The stack is emptied before the view is pushed.
    if (key.EqualsString("custom")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new CustomView(&m_Custom, m_Custom), L);
        return;
    }
    TagPointObject::Index(key, L);
}

LuaValue& HelperObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("type")) {
        const char* name = HelperShapeName(m_Type);
        return out = LuaValue::Str(name ? name : "");
    }
    // The alternative names are accepted for every shape and mean the same component. "length" is
    // the half length: 10 describes a cylinder 20 long.
    if (key.EqualsString("sizex") || key.EqualsString("radius"))
        return out = LuaValue::Float(m_Size.x);
    if (key.EqualsString("sizey") || key.EqualsString("length"))
        return out = LuaValue::Float(m_Size.y);
    if (key.EqualsString("sizez"))
        return out = LuaValue::Float(m_Size.z);
    return TagPointObject::GetValue(out, key);
}

void HelperObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.EqualsString("custom")) {
        // Reads keys 0 to 3 of the table. A missing key leaves its text as it was, and a value
        // that gives no table changes nothing. The texts are assigned directly, while type and
        // sizes below go through undo objects.
        LuaTable* table = value.ToTable();
        for (int i = 0; table && i < kCustomCount; ++i)
            if (const LuaValue* text = table->Find(LuaValue::Int(i)))
                m_Custom[size_t(i)].Assign(text->ToString());
        return;
    }
    if (key.EqualsString("type")) {
        // Only a known shape name is taken; a number or an unknown name leaves the type alone and
        // pushes no undo step.
        const int shape = value.kind == LVK_STRING ? HelperShapeByName(value.s) : -1;
        if (shape >= 0)
            DoAndPushUndo(new ShapeUndo(this, uint32_t(shape), &HelperObject::SetShapeValue, &HelperObject::GetShapeValue));
        return;
    }
    float* component = nullptr;
    if (key.EqualsString("sizex") || key.EqualsString("radius"))
        component = &m_Size.x;
    else if (key.EqualsString("sizey") || key.EqualsString("length"))
        component = &m_Size.y;
    else if (key.EqualsString("sizez"))
        component = &m_Size.z;
    if (component) {
        // The undo object receives the address of a field inside this helper, so the helper has to
        // stay at that address for as long as the step can be used.
        DoAndPushUndo(new PointerVal_Undo<float>(component, value.ToFloat()));
        return;
    }
    TagPointObject::SetValue(key, value);
}

// ---- rows ----

void HelperObject::FillPropertyRows(PropertyRowList& rows)
{
    // The row numbers are the contract with ApplyPropertyRow, not the display order. With several
    // objects selected only name, colour and unique ID are offered, with neutral values in place
    // of one object's own.
    const bool single = SelectedObjectCount() == 1;
    char id[8] = {};
    if (single && m_UniqueId != 0)
        FourCCToString(m_UniqueId, id, int(sizeof id));
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddColor(1, "Color", single ? ArgbToColorRef(m_Color) : ArgbToColorRef(0xFFFFFFFFu));
    rows.AddText(2, "UniqueId", id);
    if (!single)
        return;
    rows.AddList(6, "Type", kShapeChoices, int(m_Type));
    // Radius and length reuse rows 3 and 4 of the box's SizeX and SizeY, so ApplyPropertyRow can
    // store them without looking at the shape. A point gets no size row.
    const bool radius = m_Type == HELPER_SPHERE || m_Type == HELPER_CYLINDER || m_Type == HELPER_CAPSULE;
    const bool length = m_Type == HELPER_LINE || m_Type == HELPER_CYLINDER || m_Type == HELPER_CAPSULE;
    if (m_Type == HELPER_BOX) {
        rows.AddFloat(3, "SizeX", m_Size.x, 0.0f, 10000.0f, 0.001f);
        rows.AddFloat(4, "SizeY", m_Size.y, 0.0f, 10000.0f, 0.001f);
        rows.AddFloat(5, "SizeZ", m_Size.z, 0.0f, 10000.0f, 0.001f);
    }
    if (radius)
        rows.AddFloat(3, "Radius", m_Size.x, 0.0f, 10000.0f, 0.001f);
    if (length)
        rows.AddFloat(4, "Length", m_Size.y, 0.0f, 10000.0f, 0.001f);
    for (int i = 0; i < kCustomCount; ++i) {
        // The label counts from 1: "Custom1" is m_Custom[0], row 7, and key 0 in scripts.
        const std::string name = "Custom" + std::to_string(i + 1);
        rows.AddText(7 + i, name.c_str(), m_Custom[size_t(i)].GetText());
    }
}

void HelperObject::ApplyPropertyRow(int row, const LuaValue& value)
{
    switch (row) {
    case 0: SetName(RowText(value).c_str()); break;
    case 1: m_Color = ColorRefToArgb(uint32_t(value.ToInt())); break;
    case 2: {
        const std::string text = RowText(value);
        // Empty text clears the ID to 0, which FillPropertyRows shows as empty text again.
        SetUniqueId(text.empty() ? 0u : StringToFourCC(text.c_str()));
        break;
    }
    case 3: m_Size.x = value.ToFloat(); break;
    case 4: m_Size.y = value.ToFloat(); break;
    case 5: m_Size.z = value.ToFloat(); break;
    case 6: m_Type = uint32_t(value.ToInt()); break;
    case 7: case 8: case 9: case 10: m_Custom[size_t(row - 7)].Assign(RowText(value).c_str()); break;
    default: break;
    }
}

void HelperObject::OnPropertyChanged(int row, const LuaValue& value)
{
    // The edit goes to every selected helper, not just this one. The selection may mix object
    // kinds, so others are skipped by class before the row is applied.
    ForEachSelectedObject([&](ObjectClass* object) {
        if (object->GetClassID() != OBJ_CLASSID_TAGPOINT)
            return;
        auto* helper = dynamic_cast<HelperObject*>(object);
        if (helper && helper->GetTagPointClassID() == TAGPOINT_CLASSID_HELPER)
            helper->ApplyPropertyRow(row, value);
    });
    RequestWorldRedraw();
    // A new shape changes which size rows FillPropertyRows adds, so the selection listeners are
    // told as well.
    if (row == 6 && g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

// ---- drawing ----

void HelperObject::Render(RenderServer* server, bool selected, IHelperPainter* painter)
{
    DebugPainter debug;
    IHelperPainter& draw = painter ? *painter : static_cast<IHelperPainter&>(debug);
    // The server may be null: the shape is still drawn through the painter, and only the render
    // states and the model are left out.
    if (server) {
        server->SetRenderState(D3DRS_TEXTUREFACTOR, kShapeTextureFactor);
        server->SetRenderState(D3DRS_LIGHTING, 0);
    }
    const Vector3 z = m_WorldMatrix.TransformVector({0.0f, 0.0f, 1.0f});
    const Vector3& s = m_Size;
    switch (m_Type) {
    // The painter takes full extents and heights while m_Size holds halves, hence the factor 2
    // here and for the cylinder.
    case HELPER_BOX: draw.WireBox(m_WorldMatrix, s * 2.0f, m_Color); break;
    case HELPER_SPHERE: draw.WireSphere(m_WorldMatrix, {}, s.x, m_Color); break;
    case HELPER_POINT: Cross(draw, m_Position, 2.0f, m_Color); break;
    case HELPER_LINE: draw.Line(m_Position - z * s.y, m_Position + z * s.y, kLineColor); break;
    case HELPER_CYLINDER: draw.Cylinder(m_WorldMatrix, 2.0f * s.y, s.x, m_Color); break;
    case HELPER_CAPSULE:
        // The straight part and two spheres make up the same volume ContainsPoint tests. Radius 3
        // and half length 10 give a cylinder 14 high with spheres at z = 7 and z = -7, whose tips
        // reach 10 and -10. Nothing is drawn unless the radius is below the half length.
        if (s.x < s.y) {
            draw.Cylinder(m_WorldMatrix, 2.0f * (s.y - s.x), s.x, m_Color);
            draw.WireSphere(m_WorldMatrix, {0.0f, 0.0f, s.y - s.x}, s.x, m_Color);
            draw.WireSphere(m_WorldMatrix, {0.0f, 0.0f, s.x - s.y}, s.x, m_Color);
        }
        break;
    default: break;
    }
    const bool ends = m_Type == HELPER_LINE || m_Type == HELPER_CYLINDER || m_Type == HELPER_CAPSULE;
    // For a first text of "physics_spring", each end of the axis gets a cross when the World query
    // with 0.5 around it succeeds.
    if (ends && strcasecmp(m_Custom[0].GetText(), "physics_spring") == 0 && g_WorldSg)
        for (float sign : {1.0f, -1.0f}) {
            const Vector3 end = m_Position + z * (sign * s.y);
            if (g_WorldSg->QueryNearPoint(end, 0.5f))
                Cross(draw, end, 1.0f, m_Color);
        }
    if (!server)
        return;
    server->SetRenderState(D3DRS_LIGHTING, 1);
    if (m_Model) {
        server->SetRenderState(D3DRS_TEXTUREFACTOR, m_Color);
        DrawObject::Render(server);
    }
}

// ---- lookup ----

void FindHelpersByCustomString(std::vector<HelperObject*>& out, const char* text, uint32_t shapeMask)
{
    // Emptied before the checks, so a null text or no World gives an empty result and not the
    // previous one.
    out.clear();
    if (!g_WorldSg || !text)
        return;
    g_WorldSg->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* object) {
        // Shapes from 32 up are dropped before the mask test, because shifting a 32-bit value that
        // far is undefined. Mask 3 asks for boxes and spheres; a cylinder has bit 16 and does not
        // match.
        auto* helper = dynamic_cast<HelperObject*>(object);
        if (!helper || helper->GetTagPointClassID() != TAGPOINT_CLASSID_HELPER || helper->GetShape() >= 32)
            return;
        if ((shapeMask & (1u << helper->GetShape())) && strcasecmp(helper->GetCustom(0), text) == 0)
            out.push_back(helper);
    });
}

} // namespace Zint
