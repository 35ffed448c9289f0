// The waypoint's script properties, its property rows and their changes, and its drawing.
#include "World/AI/WayPointObject.h"

#include "World/Objects/PropertyGridRows.h"

#include "World/World.h"
#include "World/WorldServices.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoTemplates.h"
#include "script/LuaObject.h"
#include "script/lua/LuaApi.h"
#include "script/PropertyViews.h"
#include "script/ScriptValue.h"

#include <cmath>

namespace Zint {

namespace {

// Lets one property answer to several spellings, such as "Game UID" and "Game_UID"; Lua code can
// write the underscore form after a dot. Each name is tried in turn until one matches, and a new
// alias only needs adding to the list at the call.
bool KeyIs(const LuaValue& key, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (key.EqualsString(n))
            return true;
    return false;
}

// Converts the text to a four-character code and back, so what a user types can be compared with
// the form an ID takes as a code. Empty text is returned as it is, which keeps "no ID" distinct
// from a converted code.
std::string NormalizeUID(const std::string& text)
{
    if (text.empty())
        return text;
    char buffer[8];
    FourCCToString(StringToFourCC(text.c_str()), buffer, sizeof buffer);
    return buffer;
}

// Objects of other classes in a mixed selection are dropped by the cast, so the result can be
// empty even when something is selected. Callers that use the first element must handle that.
std::vector<WayPointObject*> SelectedWayPoints()
{
    std::vector<WayPointObject*> out;
    ForEachSelectedObject([&](ObjectClass* o) {
        if (auto* wp = dynamic_cast<WayPointObject*>(o))
            out.push_back(wp);
    });
    return out;
}

void NotifySelection()
{
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

} // namespace

// ---- script view ----

void WayPointObject::Index(const LuaValue& key, lua_State* L)
{
    // Each branch empties the Lua stack first, so the arguments of the lookup are gone and the
    // pushed result is the only value left on it.
    if (key.EqualsString("create_uniqueid")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new SimpleLuaFunctor<WayPointObject>(this, &WayPointObject::AssignFreeGameUID), L);
        return;
    }
    // Scripts get a view made from the address of m_FreeBox, not from a copied box.
    if (key.EqualsString("freebox")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new BoxMetaTable(&m_FreeBox), L);
        return;
    }
    if (key.EqualsString("links")) {
        lua_settop(L, 0);
        lua_newtable(L);
        // The counter advances only for targets that are pushed, so the Lua array has no holes.
        // With three targets of which the second is not in the quad tree, the script sees entries
        // 1 and 2.
        int index = 1;
        for (WayPointObject* t : GetLinkTargets())
            if (t->IsInQuadTree()) {
                lua_pushnumber(L, index++);
                ILuaObject::Push(static_cast<ObjectClass*>(t), L);
                // The table lies below the key and the value just pushed, hence index -3; the call
                // pops both and leaves the table on top for the next round.
                lua_settable(L, -3);
            }
        return;
    }
    DrawObject::Index(key, L);
}

// Reads one property by name and leaves unknown names to DrawObject. The names are tested in
// sequence, so a name handled here hides a base property of the same name.
LuaValue& WayPointObject::GetValue(LuaValue& out, const LuaValue& key)
{
    const bool fire = IsFirePoint();
    if (KeyIs(key, {"Game UID", "Game_UID"})) {
        // The text lives in the object, so the value stays valid while the object does.
        return out = LuaValue::Str(m_GameUID.c_str());
    }
    if (KeyIs(key, {"Check correct", "Check_correct"}))
        return out = LuaValue::Bool(m_CheckCorrect);
    if (key.EqualsString("GroupID"))
        return out = LuaValue::Int(m_GroupID);
    if (key.EqualsString("portal"))
        return out = LuaValue::Bool(IsPortal());
    // Computed by running the full network check at each read; nothing is stored. Both result
    // pointers are null because only the verdict is wanted.
    if (key.EqualsString("correct"))
        return out = LuaValue::Bool(CheckNetwork(this, nullptr, nullptr, false));
    if (key.EqualsString("visionlevel"))
        return out = LuaValue::Float(m_VisionLevel);
    if (key.EqualsString("VLRadiusFactor"))
        return out = LuaValue::Float(m_VLRadiusFactor);
    if (key.EqualsString("VLAmbientFactor"))
        return out = LuaValue::Float(m_VLAmbientFactor);
    if (key.EqualsString("door"))
        return out = LuaValue::Bool(IsDoor());
    if (key.EqualsString("StairFreeBox"))
        return out = LuaValue::Bool(m_WayPointFlags & WAYPOINT_STAIR_FREEBOX);
    if (KeyIs(key, {"Set exportable", "Set_exportable"}))
        return out = LuaValue::Bool(m_Exportable);
    if (KeyIs(key, {"Manual free box", "Manual_free_box"}))
        return out = LuaValue::Bool(m_ManualFreeBox);
    if (KeyIs(key, {"Automatic calc free box", "Automatic_calc_free_box"}))
        return out = LuaValue::Bool(m_WayPointFlags & WAYPOINT_AUTO_FREEBOX);
    if (KeyIs(key, {"Fire point", "Fire_point"}))
        return out = LuaValue::Bool(fire);
    // Without fire-point data the class name reads as empty text and the offsets below read as 0,
    // so a script can ask any waypoint without testing "Fire point" first.
    if (key.EqualsString("FirePointClass"))
        return out = LuaValue::Str(fire ? GetFirePointClasses().GetName(m_FirePoint->classIndex) : "");
    if (key.EqualsString("ShowActor"))
        return out = LuaValue::Bool(m_WayPointFlags & WAYPOINT_SHOW_ACTOR);
    if (KeyIs(key, {"OffsetX", "FirePointOffsetX"}))
        return out = LuaValue::Float(fire ? m_FirePoint->offsetX : 0.0f);
    if (KeyIs(key, {"OffsetZ", "FirePointOffsetZ"}))
        return out = LuaValue::Float(fire ? m_FirePoint->offsetZ : 0.0f);
    return DrawObject::GetValue(out, key);
}

namespace {



// Applies a value through an undo record made from the setter and getter, so the change passes
// through the setter instead of writing the member directly. T must match both signatures exactly,
// which is why the class has small accessors such as Group, Vision and ClassIndex, and why callers
// spell out T.
template <typename T>
void PushGetSet(WayPointObject* wp, const T& value, void (WayPointObject::*set)(T), T (WayPointObject::*get)() const)
{
    DoAndPushUndo(new GetSet_ByVal_Const_Undo<WayPointObject, T>(static_cast<WayPointObject*>(wp), value, set, get));
}

} // namespace

// The script's way to change a property, with undo. The else-if chain picks at most one change.
// Apart from the game ID, which returns early, each key is then also passed to
// DrawObject::SetValue, whether or not it matched here.
void WayPointObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    using A = WayPointObject;
    const bool fire = IsFirePoint();
    if (KeyIs(key, {"Game UID", "Game_UID", "GameUID"})) {
        // The value is turned to text and handed on as the base property "uniqueid", so an ID set
        // under these names takes the same path as one set under that name. The return keeps the
        // original key from reaching the base as well.
        const String text = value.Format();
        DrawObject::SetValue(LuaValue::Str("uniqueid"), LuaValue::Str(text.GetText()));
        return;
    }
    // Plain members are recorded by their address, while properties that have a setter with its
    // own rules, or that are one bit of a flags word, go through PushGetSet.
    if (KeyIs(key, {"Check correct", "Check_correct", "CheckCorrect"}))
        DoAndPushUndo(new PointerVal_Undo<bool>(&m_CheckCorrect, value.ToBool()));
    else if (key.EqualsString("GroupID"))
        PushGetSet<int32_t>(this, BoundWayPointGroup(value.ToInt(), GetName()),
                            static_cast<void (A::*)(int32_t)>(&A::SetGroupID), &A::Group);
    else if (key.EqualsString("portal"))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetPortal), &A::Portal);
    else if (key.EqualsString("visionlevel"))
        PushGetSet<float>(this, value.ToFloat(), &A::SetVision, &A::Vision);
    else if (key.EqualsString("VLRadiusFactor"))
        DoAndPushUndo(new PointerVal_Undo<float>(&m_VLRadiusFactor, value.ToFloat()));
    else if (key.EqualsString("VLAmbientFactor"))
        DoAndPushUndo(new PointerVal_Undo<float>(&m_VLAmbientFactor, value.ToFloat()));
    else if (key.EqualsString("door"))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetDoor), &A::Door);
    else if (key.EqualsString("StairFreeBox"))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetStairFreeBox), &A::Stair);
    else if (KeyIs(key, {"Set exportable", "Set_exportable", "SetExportable"}))
        DoAndPushUndo(new PointerVal_Undo<bool>(&m_Exportable, value.ToBool()));
    else if (KeyIs(key, {"Manual free box", "Manual_free_box", "ManualFreeBox"}))
        DoAndPushUndo(new PointerVal_Undo<bool>(&m_ManualFreeBox, value.ToBool()));
    else if (KeyIs(key, {"Automatic calc free box", "Automatic_calc_free_box", "AutomaticCalcFreeBox"}))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetAutomaticFreeBox), &A::Auto);
    else if (KeyIs(key, {"Fire point", "Fire_point", "FirePoint"}))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetFirePoint), &A::Fire);
    else if (fire && KeyIs(key, {"Static direction", "Static_direction", "StaticDirection"})) {
        // Only one bit changes, but the record holds the whole flags word, so the kind bits must
        // be carried over. From the default 0x11, true leaves 0x11 and false gives 0x01. The test
        // of fire comes first in the condition because m_FirePoint is null on an ordinary
        // waypoint.
        const uint32_t f = value.ToBool() ? (m_FirePoint->flags | 0x10u) : (m_FirePoint->flags & ~0x10u);
        PushGetSet<uint32_t>(this, f, &A::SetFireFlags, &A::FireFlags);
    } else if (fire && KeyIs(key, {"Flip direction", "Flip_direction", "FlipDirection"})) {
        // Works like the static direction above with bit 0x20: from 0x11, true gives 0x31.
        const uint32_t f = value.ToBool() ? (m_FirePoint->flags | 0x20u) : (m_FirePoint->flags & ~0x20u);
        PushGetSet<uint32_t>(this, f, &A::SetFireFlags, &A::FireFlags);
    } else if (fire && key.EqualsString("FirePointClass")) {
        // A name that is not in the class list leaves the fire point's class as it was and makes
        // no undo record. The index is cast to unsigned only to fit the accessor pair.
        const int index = GetFirePointClasses().FindByName(value.ToString());
        if (index != -1)
            PushGetSet<uint32_t>(this, uint32_t(index), &A::SetClassIndex, &A::ClassIndex);
    } else if (fire && KeyIs(key, {"OffsetX", "FirePointOffsetX"}))
        PushGetSet<float>(this, value.ToFloat(), &A::SetOffX, &A::OffX);
    else if (fire && KeyIs(key, {"OffsetZ", "FirePointOffsetZ"}))
        PushGetSet<float>(this, value.ToFloat(), &A::SetOffZ, &A::OffZ);
    else if (fire && KeyIs(key, {"ShowActor", "FirePointDrawActor"}))
        PushGetSet<bool>(this, value.ToBool(), static_cast<void (A::*)(bool)>(&A::SetShowActorFlag), &A::Actor);
    DrawObject::SetValue(key, value);
}

// ---- property rows ----

void WayPointObject::FillPropertyGrid(CDeclPropertyList* grid) { FillGridFromRows(*this, grid); }

// Builds the rows for the whole selection, not just this waypoint. The numbers given to the rows
// are the cases of OnPropertyChanged, so both must be changed together. For several rows a
// trailing "~" in the title tells that the selected waypoints differ, and a default is shown
// instead of a value.
void WayPointObject::FillPropertyRows(PropertyRowList& rows)
{
    std::vector<WayPointObject*> sel = SelectedWayPoints();
    // Falls back to this waypoint, because the helpers below call sel.front(), which needs at
    // least one element.
    if (sel.empty())
        sel.push_back(this);
    const bool single = sel.size() == 1;
    // Compares each waypoint with the first one only, which is enough for exact equality; a single
    // waypoint always counts as equal.
    auto allEqual = [&](auto get) {
        for (WayPointObject* wp : sel)
            if (get(wp) != get(sel.front()))
                return false;
        return true;
    };
    // Differences up to 0.01 from the first waypoint count as equal. Vision levels 0.500 and 0.505
    // show as "VisionLevel" with 0.500, while 0.50 and 0.60 show as "VisionLevel~" with 1.0.
    auto within = [&](float WayPointObject::*member) {
        for (WayPointObject* wp : sel)
            if (std::fabs(wp->*member - sel.front()->*member) > 0.01f)
                return false;
        return true;
    };
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddText(24, "GameUID", m_GameUID);
    // The group row is left out when the whole selection consists of portals, since a portal has
    // no group to edit. With mixed groups the row stays and shows 0.
    const bool sameGroup = allEqual([](WayPointObject* w) { return w->m_GroupID; });
    if (!(sameGroup && IsPortal()))
        rows.AddInteger(1, "GroupID", sameGroup ? m_GroupID : 0, kWayPointPortalGroup, kWayPointMaxGroup);
    rows.AddCheck(2, "Portal", sameGroup && IsPortal());
    const bool vl = within(&WayPointObject::m_VisionLevel);
    rows.AddFloat(25, vl ? "VisionLevel" : "VisionLevel~", vl ? sel.front()->m_VisionLevel : 1.0f, 0, 1, 0.001f);
    const bool rf = within(&WayPointObject::m_VLRadiusFactor);
    rows.AddFloat(26, rf ? "VLRadiusFactor" : "VLRadiusFactor~", rf ? sel.front()->m_VLRadiusFactor : 1.3f, 0, 2, 0.001f);
    const bool af = within(&WayPointObject::m_VLAmbientFactor);
    rows.AddFloat(27, af ? "VLAmbientFactor" : "VLAmbientFactor~", af ? sel.front()->m_VLAmbientFactor : 1.0f, 0, 2,
                  0.001f);
    const bool door = allEqual([](WayPointObject* w) { return w->IsDoor(); });
    rows.AddCheck(13, door ? "Door" : "Door~", door && IsDoor());
    const bool stair = allEqual([](WayPointObject* w) { return bool(w->m_WayPointFlags & WAYPOINT_STAIR_FREEBOX); });
    rows.AddCheck(28, stair ? "StairFreeBox" : "StairFreeBox~", stair && (m_WayPointFlags & WAYPOINT_STAIR_FREEBOX));
    // The test of this waypoint is needed besides the comparison: a selection without fire points
    // is also "all equal", and the rows below dereference this waypoint's m_FirePoint.
    const bool allFire = allEqual([](WayPointObject* w) { return w->IsFirePoint(); }) && IsFirePoint();
    if (single)
        rows.AddCheck(3, "Fire point", IsFirePoint());
    else
        rows.AddCheck(3, allFire ? "FirePoint" : "FirePoint~", allFire && IsFirePoint());
    if (allFire) {
        const FirePointClasses& classes = GetFirePointClasses();
        rows.AddCategory(single ? "FirePoint" : "Editor");
        const std::string names = classes.GetNameList();
        rows.AddList(10, "Class", names.c_str(), m_FirePoint->classIndex);
        rows.AddFloat(11, "OffsetX", m_FirePoint->offsetX, -20, 20, 0.001f);
        rows.AddFloat(12, "OffsetZ", m_FirePoint->offsetZ, -20, 20, 0.001f);
        if (single) {
            // The class is found here by its key, while the list above shows classIndex; the two
            // must be kept in step wherever the class changes. An unknown key can give null, so
            // both rows test c.
            const FirePointClass* c = classes.Get(classes.FindByKey(m_FirePoint->classKey));
            // A class that forces the direction overrides flag 0x20 in IsFlipped, so the check box
            // would have no effect and is not offered.
            if (c && !c->editorForceDirection)
                rows.AddCheck(9, "FlipDirection", m_FirePoint->flags & FIREPOINT_FLIP_DIRECTION);
            // The preview needs a model, an animation template and at least one animation. The
            // animation list appears only while the actor is shown, which is why changing
            // "ShowActor" must refresh the rows.
            if (c && !c->actorModel.empty() && !c->animationTemplate.empty() && !c->animations.empty()) {
                rows.AddCheck(29, "ShowActor", m_WayPointFlags & WAYPOINT_SHOW_ACTOR);
                if (m_WayPointFlags & WAYPOINT_SHOW_ACTOR) {
                    // The entries are joined with "|" and no leading separator: "a" and "b" give
                    // "a|b". The position in the list is the animationIndex, starting at 0.
                    std::string list;
                    for (size_t i = 0; i < c->animations.size(); ++i)
                        list += (i ? "|" : "") + c->animations[i];
                    rows.AddList(30, "Animation", list.c_str(), int(m_FirePoint->animationIndex));
                }
            }
        }
    }
    rows.AddCategory("Editor");
    rows.AddCheck(23, "CheckCorrect", m_CheckCorrect);
    if (single)
        rows.AddCheck(14, "SetExportable", m_Exportable);
    // Both boxes are ticked only when each selected waypoint has the setting; a single waypoint
    // without it clears them, with no "~" in the title.
    bool manual = m_ManualFreeBox, automatic = m_WayPointFlags & WAYPOINT_AUTO_FREEBOX;
    for (WayPointObject* wp : sel) {
        manual = manual && wp->m_ManualFreeBox;
        automatic = automatic && (wp->m_WayPointFlags & WAYPOINT_AUTO_FREEBOX);
    }
    rows.AddCheck(21, "ManualFreeBox", manual);
    if (manual) {
        // The order, min before max for x, y and z, must match the slots array in
        // OnPropertyChanged. Row 18, for example, is 15 + 3 and so FreeBoxY_max in both places.
        const char* names[6] = {"FreeBoxX_min", "FreeBoxX_max", "FreeBoxY_min", "FreeBoxY_max", "FreeBoxZ_min", "FreeBoxZ_max"};
        const float values[6] = {m_FreeBox.min.x, m_FreeBox.max.x, m_FreeBox.min.y, m_FreeBox.max.y, m_FreeBox.min.z, m_FreeBox.max.z};
        for (int i = 0; i < 6; ++i)
            rows.AddFloat(15 + i, names[i], values[i], -15000, 15000, 0.01f);
    }
    rows.AddCheck(22, "AutomaticCalcFreeBox", automatic);
}

// Applies an edited row to the selected waypoints, which need not include this one. Unlike
// SetValue it works on the members and setters directly, without PushGetSet. The cases only note
// whether a redraw or a refresh is needed, and each is done at most once at the end.
void WayPointObject::OnPropertyChanged(int row, const LuaValue& value)
{
    std::vector<WayPointObject*> sel = SelectedWayPoints();
    bool redraw = false, refresh = false;
    // Runs f on the selected waypoints that have fire-point data and skips the others, so the
    // fire-point rows need no null tests of their own.
    auto fires = [&](auto f) {
        for (WayPointObject* wp : sel)
            if (wp->m_FirePoint)
                f(*wp, *wp->m_FirePoint);
    };
    // Check rows may deliver a bool or a number; a number counts as on when it is not 0. Values of
    // other kinds, such as text, count as off.
    const bool on = value.kind == LVK_BOOL ? value.ToBool()
                    : value.kind == LVK_INT || value.kind == LVK_FLOAT ? value.ToInt() != 0 : false;
    switch (row) {
    case 0: {
        ObjectClass::NameObjects(sel, RowText(value).c_str());
        break;
    }
    case 1: {
        const int32_t g = BoundWayPointGroup(value.ToInt(), "GroupID");
        bool anyPortal = false;
        for (WayPointObject* wp : sel) {
            // Must be read before SetGroupID, because IsPortal looks at the group that is about to
            // change.
            anyPortal = anyPortal || wp->IsPortal();
            wp->SetGroupID(g);
            wp->ReloadEditorModel();
        }
        SetRememberedGroup(g);
        // A portal that joins a group brings the group row back and clears the portal box, so the
        // rows are refreshed. A move between two ordinary groups leaves the set of rows alone.
        refresh = g != -1 && anyPortal;
        break;
    }
    case 2:
        for (WayPointObject* wp : sel) {
            // Only waypoints whose state really changes are touched. Unticking the box for groups
            // -1 and 5 gives 0 and 5: the portal goes to group 0 and the other keeps its group.
            if (on && !wp->IsPortal()) {
                wp->m_GroupID = -1;
                wp->ReloadEditorModel();
            } else if (!on && wp->IsPortal())
                wp->SetGroupID(0);
        }
        // Remembered after ticking and unticking alike; GetNewWayPointGroup turns -1 into 0, so
        // new waypoints do not start as portals.
        SetRememberedGroup(-1);
        redraw = refresh = true;
        break;
    case 3:
        for (WayPointObject* wp : sel)
            wp->SetFirePoint(on);
        redraw = refresh = true;
        break;
    case 4: case 5: case 6: case 7: case 8: {
        // Rows 4 to 7 map to bits 0x01, 0x02, 0x04 and 0x08; row 5 gives 1 << 1, which is
        // FIREPOINT_KIND_B. Row 8 is the static direction, the only one of these bits that Render
        // tests, so only it asks for a redraw.
        const uint32_t bit = row == 8 ? 0x10u : 1u << (row - 4);
        fires([&](WayPointObject&, FirePointInfo& f) { f.flags = on ? (f.flags | bit) : (f.flags & ~bit); });
        redraw = row == 8;
        break;
    }
    case 9:
        fires([&](WayPointObject&, FirePointInfo& f) { f.flags = on ? (f.flags | 0x20u) : (f.flags & ~0x20u); });
        redraw = true;
        break;
    case 10:
        fires([&](WayPointObject&, FirePointInfo& f) {
            // -1 means no choice and keeps the old class. Index and key are set together because
            // Render finds the class by index and FillPropertyRows by key.
            if (value.ToInt() != -1) {
                f.classIndex = value.ToInt();
                f.classKey = GetFirePointClasses().GetKey(f.classIndex);
            }
        });
        redraw = refresh = true;
        break;
    case 11:
    case 12:
        fires([&](WayPointObject& wp, FirePointInfo& f) {
            float& offset = row == 11 ? f.offsetX : f.offsetZ;
            // Moves the waypoint back by the change of the offset, so the fire position stays
            // where it is. Raising OffsetX from 1 to 3 gives d = 2 and shifts the waypoint by -2
            // along the fire direction, which cancels the 2 added in GetFirePosition. The
            // difference must be taken before the next line, as offset refers to the stored value.
            const float d = value.ToFloat() - offset;
            offset = value.ToFloat();
            const Vector3 axis = row == 11 ? f.GetFireDirection(wp.m_Rotation) : wp.GetFacing();
            const Vector3 p = wp.m_Position - axis * d;
            wp.SetPosition(&p);
        });
        redraw = true;
        break;
    case 13:
        for (WayPointObject* wp : sel)
            wp->SetDoor(on);
        break;
    case 14:
        // A number must be exactly 1 here, stricter than on: 2 would tick the other check rows but
        // clears this one.
        for (WayPointObject* wp : sel)
            wp->m_Exportable = value.kind == LVK_BOOL ? on : value.ToInt() == 1;
        redraw = true;
        break;
    case 15: case 16: case 17: case 18: case 19: case 20:
        for (WayPointObject* wp : sel) {
            Box3& b = wp->m_FreeBox;
            // Indexed by row - 15, in the order in which FillPropertyRows adds the six rows. Only
            // the edited side is written, so the selected waypoints keep their other five sides.
            float* slots[6] = {&b.min.x, &b.max.x, &b.min.y, &b.max.y, &b.min.z, &b.max.z};
            *slots[row - 15] = value.ToFloat();
        }
        redraw = true;
        break;
    case 21:
        for (WayPointObject* wp : sel)
            wp->m_ManualFreeBox = on;
        redraw = refresh = true;
        break;
    case 22:
        for (WayPointObject* wp : sel) {
            wp->SetAutomaticFreeBox(on);
            // Turning the setting on asks for a new box at once; turning it off keeps the present
            // one.
            if (on)
                wp->UpdateFreeBox();
        }
        refresh = true;
        break;
    case 23:
        for (WayPointObject* wp : sel)
            wp->m_CheckCorrect = on;
        redraw = true;
        break;
    case 24: {
        // Normalized first so that an ID equal to the stored one is recognized, and SetGameUID is
        // called only where the text differs.
        const std::string text = NormalizeUID(RowText(value));
        for (WayPointObject* wp : sel)
            if (wp->m_GameUID != text)
                wp->SetGameUID(text);
        break;
    }
    case 25:
        for (WayPointObject* wp : sel)
            wp->SetVisionLevel(value.ToFloat(), true);
        redraw = true;
        break;
    case 26:
    case 27:
        for (WayPointObject* wp : sel) {
            (row == 26 ? wp->m_VLRadiusFactor : wp->m_VLAmbientFactor) = value.ToFloat();
            // Follows the assignment so that the update can work with the new factor.
            wp->UpdateVisionLevel();
        }
        redraw = true;
        break;
    case 28:
        for (WayPointObject* wp : sel) {
            // The old bit is read before it is overwritten, so the box is updated only for
            // waypoints whose setting changed.
            const bool was = wp->m_WayPointFlags & WAYPOINT_STAIR_FREEBOX;
            wp->SetStairFreeBox(on);
            if (was != on)
                wp->UpdateFreeBox();
        }
        break;
    case 29:
        fires([&](WayPointObject& wp, FirePointInfo&) { wp.ShowFirePointActor(on); });
        redraw = refresh = true;
        break;
    case 30:
        fires([&](WayPointObject& wp, FirePointInfo& f) {
            f.animationIndex = uint32_t(value.ToInt());
            // Called again with the unchanged show flag: the preview is posed at the start frame
            // of the chosen animation, so a new index must be stored first and then applied.
            wp.ShowFirePointActor((wp.m_WayPointFlags & WAYPOINT_SHOW_ACTOR) != 0);
        });
        redraw = refresh = true;
        break;
    default:
        break;
    }
    // Done after the switch, so a change to many waypoints causes one redraw request and one
    // notification. Refresh is meant for changes that can alter which rows are offered or what
    // other rows show.
    if (redraw)
        RequestWorldRedraw();
    if (refresh)
        NotifySelection();
}

// ---- drawing ----

void WayPointObject::Render(RenderServer* server)
{
    if (!server)
        return;
    World* world = g_WorldSg;
    const bool tint = r_waypointvisionlevel.GetBool();
    if (tint) {
        // Turns the vision level into an opaque grey by repeating one byte in red, green and blue.
        // Level 0.5 gives 127, or 0x7F, and so the colour 0xFF7F7F7F; level 1 gives 0xFE.
        const uint32_t g = uint32_t(uint8_t(int(m_VisionLevel * 254.0f)));
        server->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u + g * 0x010101u);
    }
    // While the actor preview is shown it stands in for the waypoint's own model; the links, boxes
    // and marks below are drawn in both cases.
    if (!(m_WayPointFlags & WAYPOINT_SHOW_ACTOR))
        DrawObject::Render(server);
    // The texture factor is state of the device and outlives this draw, so the grey must not be
    // left in place.
    if (tint)
        server->SetRenderState(D3DRS_TEXTUREFACTOR, m_Color);
    if (!world)
        return;
    // Links between two portals are drawn only when r_wayportallinks is on; links with an ordinary
    // waypoint at either end always are. The line ends 1 unit above the target but starts at this
    // position, so the two lines of a mutual link do not coincide and each shows its direction.
    for (WayPointObject* t : GetLinkTargets())
        if (r_wayportallinks.GetBool() || !IsPortal() || !t->IsPortal())
            world->AddDebugLine(m_Position, t->m_Position + Vector3(0.0f, 1.0f, 0.0f), m_Color);
    const Vector3 size = m_FreeBox.max - m_FreeBox.min;
    // Skips boxes whose diagonal is 1 unit or less, which includes the zero box a new waypoint
    // starts with.
    if (r_waypointzone.GetBool() && size.GetLength() > 1.0f) {
        Matrix m;
        const Vector3 c = m_FreeBox.GetCenter();
        // The box lies along the world axes, so only the translation row of the matrix is filled,
        // with the centre; the size is passed separately.
        m.m[3][0] = c.x;
        m.m[3][1] = c.y;
        m.m[3][2] = c.z;
        DrawOrientedBox(*reinterpret_cast<const D3DXMATRIX*>(&m), size, 0xFF00FFFFu);
        const Box3& b = m_FreeBox;
        // A translucent green sheet shows the box's extent 3.7 units above its floor: with min.y
        // at 10 it lies at 13.7.
        const float y = b.min.y + 3.7f;
        DrawQuad({b.min.x, y, b.min.z}, {b.max.x, y, b.min.z}, {b.max.x, y, b.max.z}, {b.min.x, y, b.max.z}, 0x8F00FF00u);
    }
    if (m_FirePoint && (m_FirePoint->flags & FIREPOINT_STATIC_DIRECTION)) {
        const Vector3 q = GetFirePosition();
        const Vector3 up(0.0f, 0.5f, 0.0f);
        Box3 local;
        GetLocalAABB(&local);
        const Vector3 top = m_Position + Vector3(0.0f, local.max.y - local.min.y + 1.0f, 0.0f);
        if (const FirePointClass* c = GetFirePointClasses().Get(m_FirePoint->classIndex)) {
            if (c->editorVisualMainDir)
                world->AddDebugLine(top, top + m_FirePoint->GetFireDirection(m_Rotation) * 5.0f, 0xFFFF0000u);
            if (c->editorVisualOY)
                world->AddDebugLine(top, top + Vector3(0.0f, 5.0f, 0.0f), 0xFFFF0000u);
        }
        // With offsets of practically zero the fire position coincides with the waypoint, so the
        // line and sphere are left out. Both are raised by 0.5 from the points they mark.
        if (Vector3(m_FirePoint->offsetX, m_FirePoint->offsetY, m_FirePoint->offsetZ).GetLength() > 0.0001f) {
            world->AddDebugLine(m_Position + up, q + up, 0xFF00FF00u);
            DrawWireSphere(q + up, 2.0f, 0xFF00FF00u);
        }
    }
    // The order of the test matters for speed: the network check runs at each draw, but only for
    // waypoints that ask for it.
    if (m_CheckCorrect && !CheckNetwork(this, nullptr, nullptr, false))
        DrawWireSphere(m_Position, 5.0f, 0xFFFF0000u);
    const std::vector<Vector3>& path = GetWayPointErrorPath();
    // A path point belongs to this waypoint when the squared distance is below 0.1, about 0.32
    // units. The loop goes on after a match, so a path that passes here twice draws both of its
    // outgoing lines. The larger sphere marks the start of the path, and the last point has no
    // line.
    for (size_t i = 0; i < path.size(); ++i)
        if ((m_Position - path[i]).GetSquaredLength() < 0.1f) {
            DrawWireSphere(m_Position, i == 0 ? 4.0f : 3.0f, 0xFFFF0000u);
            if (i + 1 < path.size())
                world->AddDebugLine(m_Position, path[i + 1], 0xFFFF0000u);
        }
}

void WayPointObject::CreateRollouts(IRolloutHost* host)
{
    ObjectClass::CreateRollouts(host);
    if (host)
        AddRolloutOfKind(*host, "WayPointLinksRollout", host->IsMultipleSelection() ? nullptr : this, "Waypoins ex");
}

} // namespace Zint
