// The AI area's script properties, its grid rows and the application of an edited row.
#include "World/AI/AIAreaObject.h"

#include "World/World.h"
#include "World/WorldServices.h"

#include "Platform/ui/PropertyList.h"

#include "Undo/UndoTemplates.h"
#include "math/Quaternion.h"
#include "script/LuaObject.h"
#include "script/PropertyViews.h"
#include "script/ScriptValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <cstdio>

namespace Zint {

namespace {

// Links an area's fields to two editors, the script view and the property grid. Script reads and
// writes look a key up in small tables and fall back to the base class, each table write being its
// own undo step. For the grid, FillGridRows describes the rows as data, FillPropertyGrid turns
// them into list entries, and OnPropertyChanged passes an edited row's id to ApplyGridRow. The ids
// are bare numbers, so a row's id must mean the same in FillGridRows and ApplyGridRow.
// GridEditUndo snapshots the areas around such an edit and, through m_PropertyList and
// m_RefreshGrid, refills a grid that is still open.
struct FloatProperty {
    const char* key;
    float AIAreaObject::*member;
};
// GetValue and SetValue both walk this table, so one entry here makes a field readable and
// writable from scripts. The strings are matched as they stand, so the spelling "Accurancy" is
// part of what scripts rely on.
constexpr FloatProperty kFloatProperties[] = {
    {"WpRadius", &AIAreaObject::m_WpRadius}, {"BrRadius", &AIAreaObject::m_BrRadius},
    {"VegRadius", &AIAreaObject::m_VegRadius}, {"Accurancy", &AIAreaObject::m_Accurancy},
    {"Barrier", &AIAreaObject::m_Barrier}, {"SimulatorStep", &AIAreaObject::m_SimulatorStep},
};
struct BoolProperty {
    const char* key;
    bool AIAreaObject::*member;
};
constexpr BoolProperty kBoolProperties[] = {
    {"ShowField", &AIAreaObject::m_ShowField},
    {"IncludeBorder", &AIAreaObject::m_IncludeBorder},
};

// The grid row carries an index into this list, not the size itself, so the order and length must
// agree with the choices string in FillGridRows and the bounds in ApplyGridRow. Size 256, for
// example, is index 3.
constexpr int kTextSizes[] = {32, 64, 128, 256, 512, 1024, 2048};
constexpr int kTraceNums[] = {32, 64, 128};

// Gives -1 for a value that is not in the list, for example a stored size of 100; ApplyGridRow
// ignores that index if it comes back.
template <size_t N>
int IndexOf(const int (&list)[N], int value)
{
    for (size_t i = 0; i < N; ++i)
        if (list[i] == value)
            return int(i);
    return -1;
}

// Point rotations are edited in degrees but converted through radians: the grid divides by this to
// show an angle and multiplies by it to store one, so 90 degrees becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

} // namespace

// ---- script view ----

void AIAreaObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("reverse")) {
        // Clearing the stack first leaves the functor, bound to this area and its Reverse method,
        // as the only value on it.
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new SimpleLuaFunctor<AIAreaObject>(this, &AIAreaObject::Reverse), L);
        return;
    }
    AreaObject::Index(key, L);
}

LuaValue& AIAreaObject::GetValue(LuaValue& out, const LuaValue& key)
{
    // The pointer to member is applied to this area, so the shared constant table serves every
    // instance. Keys in neither table are left to the base class.
    for (const FloatProperty& p : kFloatProperties)
        if (key.EqualsString(p.key))
            return out = LuaValue::Float(this->*p.member);
    for (const BoolProperty& p : kBoolProperties)
        if (key.EqualsString(p.key))
            return out = LuaValue::Bool(this->*p.member);
    return AreaObject::GetValue(out, key);
}

void AIAreaObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    for (const FloatProperty& p : kFloatProperties)
        if (key.EqualsString(p.key)) {
            // Converted before the undo record is allocated, so a value that raises changes no
            // field and leaves no record behind.
            const float v = value.ToFloat();   // raises on a value that is no number
            DoAndPushUndo(new PointerVal_Undo<float>(&(this->*p.member), v));
            return;
        }
    for (const BoolProperty& p : kBoolProperties)
        if (key.EqualsString(p.key)) {
            const bool v = value.ToBool();
            DoAndPushUndo(new PointerVal_Undo<bool>(&(this->*p.member), v));
            return;
        }
    AreaObject::SetValue(key, value);
}

// ---- grid rows ----

void AIAreaObject::FillGridRows(std::vector<GridRow>& rows, int selectedCount, std::vector<GridCategory>* categories)
{
    // The count covers selected objects of every kind, so one area plus one other object already
    // counts as a multiple selection. Several rows then show a neutral value instead of this
    // area's own.
    const bool single = selectedCount == 1;
    const uint32_t f = m_AIFlags;
    const bool path = f & AIAREA_PATH, curve = f & AIAREA_ANIM_CURVE, vmap = f & AIAREA_VECTOR_MAP;
    if (m_RefreshGrid)
        rows.clear();
    else {
        // A first fill starts with no chosen curve keys, while a refresh keeps them, because the
        // key rows further down are filled from the first chosen point.
        m_SelectedPoints.clear();
        m_GridFilled = true;
    }
    std::string category;
    int categoryFlag = 0;
    // Stores the index that the next added row will get. A category without rows therefore shares
    // its firstRow with the one that follows, or holds rows.size() if it is the last.
    auto open = [&](const char* name, int flag) {
        category = name;
        categoryFlag = flag;
        if (categories)
            categories->push_back({name, flag, rows.size()});
    };
    // The reference points into the rows vector and is good only until the next row is added, so
    // callers finish the extra fields straight away.
    auto add = [&](const char* label, int id, GridRow::Kind kind, float value) -> GridRow& {
        GridRow r;
        r.category = category;
        r.categoryFlag = categoryFlag;
        r.label = label;
        r.id = id;
        r.kind = kind;
        r.value = value;
        rows.push_back(r);
        return rows.back();
    };
    auto addFloat = [&](const char* label, int id, float value, float lo, float hi, float step, bool live) {
        GridRow& r = add(label, id, GridRow::Float, value);
        r.minimum = lo;
        r.maximum = hi;
        r.step = step;
        r.liveUpdate = live;
    };
    auto addInt = [&](const char* label, int id, int value, int lo, int hi, bool live) {
        GridRow& r = add(label, id, GridRow::Int, float(value));
        r.minimum = float(lo);
        r.maximum = float(hi);
        r.liveUpdate = live;
    };
    auto addList = [&](const char* label, int id, int index, const char* choices, bool live) {
        GridRow& r = add(label, id, GridRow::List, float(index));
        r.choices = choices;
        r.liveUpdate = live;
    };

    open("", 0);
    add("Name", 0, GridRow::Text, 0.0f).text = single ? GetName() : "";
    add("Path", 1, GridRow::Bool, single && path);
    // The two modes hide each other's switch: an area with the curve flag gets no VectorMap row,
    // and one with the vector map flag gets no AnimCurve row.
    if (!curve)
        add("ClosedPath", 2, GridRow::Bool, single && (f & AIAREA_CLOSED_PATH));
    if (!curve)
        add("VectorMap", 27, GridRow::Bool, single && vmap);
    if (!vmap)
        add("AnimCurve", 34, GridRow::Bool, single && curve);
    if (path && !curve && !vmap)
        add("ShowBadPoints", 20, GridRow::Bool, (f & AIAREA_SHOW_BAD_POINTS) != 0);

    // The category opens for a multiple selection too, but its rows appear only for a single one.
    if (!path && !vmap && !curve) {
        open("WP Gen", 1);
        if (single) {
            addFloat("WpRadius", 4, m_WpRadius, 0, 100, 0.001f, false);
            addFloat("BrRadius", 5, m_BrRadius, 0, 100, 0.001f, false);
            addFloat("VegRadius", 6, m_VegRadius, 0, 100, 0.001f, false);
            addFloat("Accurancy", 8, m_Accurancy, 0, 1, 0.001f, false);
            addFloat("Barrier", 7, m_Barrier, 0, 1, 0.001f, false);
            addFloat("SimulatorStep", 11, m_SimulatorStep, 0, 1, 0.001f, false);
            add("ShowField", 9, GridRow::Bool, m_ShowField);
            add("IncludeBorder", 10, GridRow::Bool, m_IncludeBorder);
        }
    }

    if (curve) {
        open("AnimCurve", 1);
        // The fields count modes from 1 and the list from 0. The default m_Interp of 2 shows as
        // index 1, "TCBSpline", and ApplyGridRow adds the 1 back.
        addList("Interp", 35, m_Interp - 1, "Linear|TCBSpline|Cubic", true);
        addList("InterpRot", 36, m_InterpRot - 1, "Linear|TCBSpline|Cubic|", true);
        addFloat("Fps", 37, m_Fps, 0, 120, 0.001f, true);
        addFloat("PlayTimeFrom", 52, m_PlayTimeFrom, 0, 1000, 0.001f, false);
        addFloat("PlayTimeTo", 53, m_PlayTimeTo, 0, 1000, 0.001f, false);
        ObjectClass* brush = m_RefVisualBrush.GetPtr();
        add("RefVisualBrush", 54, GridRow::Browse, 0.0f).text = brush ? brush->GetName() : "";

        // The first chosen point supplies the values shown, though an edit reaches all chosen
        // points. The range check is needed because the selection holds plain indices, which can
        // outlast the points they named.
        const AreaPoint* key = nullptr;
        if (!m_SelectedPoints.empty() && m_SelectedPoints[0] < m_Points.size())
            key = &m_Points[m_SelectedPoints[0]];
        if (key) {
            open("AnimCurvePos", 1);
            addFloat("PosTime", 38, key->time, 0, 1000, 0.001f, true);
            addFloat("PosEaseIn", 39, key->posEaseIn, -2, 2, 0.001f, true);
            addFloat("PosEaseOut", 40, key->posEaseOut, -2, 2, 0.001f, true);
            addFloat("PosTens", 41, key->posTens, -2, 2, 0.001f, true);
            addFloat("PosBias", 42, key->posBias, -2, 2, 0.001f, true);
            addFloat("PosCont", 43, key->posCont, -2, 2, 0.001f, true);
            open("AnimCurveRot", 1);
            float ex = 0, ey = 0, ez = 0;
            QuaternionToEuler(key->rotation, ex, ey, ez);
            addFloat("RotX", 49, ex / kDegToRad, -360, 360, 0.005f, true);
            addFloat("RotY", 50, ey / kDegToRad, -360, 360, 0.005f, true);
            addFloat("RotZ", 51, ez / kDegToRad, -360, 360, 0.005f, true);
            addFloat("RotEaseIn", 44, key->rotEaseIn, -2, 2, 0.00025f, true);
            addFloat("RotEaseOut", 45, key->rotEaseOut, -2, 2, 0.00025f, true);
            addFloat("RotTens", 46, key->rotTens, -2, 2, 0.00025f, true);
            addFloat("RotBias", 47, key->rotBias, -2, 2, 0.00025f, true);
            addFloat("RotCont", 48, key->rotCont, -2, 2, 0.00025f, true);
        } else {
            // Without a usable key the same ids 38 to 51 are listed with zeros, so the grid keeps
            // its layout. The loops depend on consecutive ids: i = 2 gives 41 for "Tens" and 46
            // for "RotTens".
            open("AnimCurvePos", 1);
            addFloat("Time", 38, 0, 0, 1000, 0.001f, true);
            const char* pos[] = {"EaseIn", "EaseOut", "Tens", "Bias", "Cont"};
            for (int i = 0; i < 5; ++i)
                addFloat(pos[i], 39 + i, 0, -1, 1, 0.001f, true);
            open("AnimCurveRot", 1);
            addFloat("RotX", 49, 0, -180, 180, 0.001f, true);
            addFloat("RotY", 50, 0, -180, 180, 0.001f, true);
            addFloat("RotZ", 51, 0, -180, 180, 0.001f, true);
            const char* rot[] = {"RotEaseIn", "RotEaseOut", "RotTens", "RotBias", "RotCont"};
            for (int i = 0; i < 5; ++i)
                addFloat(rot[i], 44 + i, 0, -1, 1, 0.001f, true);
        }
    }

    if (vmap) {
        open("VectorMap", 1);
        // The flag is stored as "hide", so the row shows its inverse; a multiple selection always
        // shows it ticked.
        add("ShowTriangles", 12, GridRow::Bool, !single || !(f & AIAREA_HIDE_TRIANGLES));
        add("ShowOpaque", 31, GridRow::Bool, (f & AIAREA_SHOW_OPAQUE) != 0);
        add("ClosedLine", 32, GridRow::Bool, !(f & AIAREA_OPEN_LINE));
        add("StarTriangulate", 13, GridRow::Bool, single && (f & AIAREA_STAR_TRIANGULATE));
        addInt("Level", 28, m_Level, 0, 15, true);
        addInt("LineLevel", 29, m_LineLevel, 0, 15, true);
        addInt("LineWidth", 30, m_LineWidth, 0, 32, true);
        // The upper limit is this area's own edge maximum. Other selected areas may have a
        // different one, so ApplyGridRow clamps again for each area.
        addInt("NumDrawEdges", 33, m_NumDrawEdges, 0, m_MaxDrawEdges, true);
        add("BlockVision", 14, GridRow::Bool, single && (f & AIAREA_BLOCK_VISION));
    }

    // A curve without the path flag gets this category as well, since only the path and vector map
    // flags are tested.
    if (!path && !vmap) {
        open("GrassVision", 0);
        if (single) {
            addList("GrVisTextSize", 22, IndexOf(kTextSizes, m_GrVisTextSize), "32|64|128|256|512|1024|2048", false);
            addList("GrVisTraceNum", 23, IndexOf(kTraceNums, m_GrVisTraceNum), "32|64|128", false);
            addFloat("GrVisHeadPos", 24, m_GrVisHeadPos, 0, 3, 0.001f, false);
            add("GrTextureTransparency", 25, GridRow::Bool, m_GrTextureTransparency != 0);
            addInt("GrVisionBlur", 26, m_GrVisionBlur, 0, 4, false);
            String name;
            GetGrassVisionTextureName(name);
            add("Grass Vision", 21, GridRow::Browse, 0.0f).text = name.GetText();
        }
    }
    // The refresh request is good for one fill; the next fill counts as a first one unless the
    // flag is set again.
    m_RefreshGrid = false;
}

// ---- the property grid ----

namespace {

std::optional<std::string> PickBrushName(CPropertyCtrl&, DeclProperty&)
{
    // Without a dialog service the result is empty, the same type of answer the picker itself
    // returns.
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    return dialogs ? dialogs->PickObjectName(OBJ_CLASSID_BRUSH) : std::nullopt;
}

std::optional<std::string> BrowseTextureFile(CPropertyCtrl&, DeclProperty&)
{
    IBrowseDialogs* dialogs = GetBrowseDialogs();
    return dialogs ? dialogs->BrowseTextureFile() : std::nullopt;
}

int SelectedCount()
{
    return g_WorldSg ? g_WorldSg->GetSelectionManager().GetNumSelected() : 0;
}

} // namespace

// Serves both the opening of the grid and its refill after undo or redo. Only an opening remembers
// the list; a refill empties the given list, adds the rows again and ends with SyncRows.
void AIAreaObject::FillPropertyGrid(CDeclPropertyList* list)
{
    if (!list)
        return;
    // Must be read before FillGridRows, which resets the flag; read afterwards, every refill would
    // look like a first fill and the list would not be cleared.
    const bool refresh = m_RefreshGrid;
    std::vector<GridRow> rows;
    std::vector<GridCategory> categories;
    FillGridRows(rows, SelectedCount(), &categories);
    if (refresh)
        list->Clear();
    else
        m_PropertyList = list;

    size_t nextCategory = 0;
    // Runs one step past the last row so that categories without rows at the end still open. With
    // several plain areas selected there are five rows, and "WP Gen" and "GrassVision" both have
    // firstRow 5: at i = 5 both are added, then the loop stops.
    for (size_t i = 0; i <= rows.size(); ++i) {
        for (; nextCategory < categories.size() && categories[nextCategory].firstRow == i; ++nextCategory) {
            const GridCategory& c = categories[nextCategory];
            list->AddCategory(c.name.empty() ? nullptr : c.name.c_str(), c.flag != 0);
        }
        if (i == rows.size())
            break;
        const GridRow& row = rows[i];
        DeclProperty* r = nullptr;
        switch (row.kind) {
        case GridRow::Bool: r = list->AddBool(row.label, row.value != 0.0f, row.id); break;
        case GridRow::Text: r = list->AddString(row.label, row.text, row.id); break;
        case GridRow::Float:
            r = list->AddFloat(row.label, row.value, row.id, row.minimum, row.maximum, row.step);
            break;
        case GridRow::Int:
            r = list->AddInt(row.label, int(row.value), row.id, int(row.minimum), int(row.maximum));
            break;
        case GridRow::List: r = list->AddList(row.label, int(row.value), row.choices, row.id); break;
        case GridRow::Browse:
            // Filled by hand: the brush row carries the area, the texture row nothing.
            r = list->AddProperty();
            if (r) {
                r->name = row.label;
                r->type = PROP_BUTTON;
                r->id = row.id;
                r->text = row.text;
                // Row 54 is the RefVisualBrush row; the only other browse row is the grass
                // texture. The id picks the dialog function and whether the area travels along in
                // auxValue.
                const bool brush = row.id == 54;
                r->auxCode = brush ? 9 : 7;
                r->auxValue = brush ? this : nullptr;
                r->browse = brush ? PickBrushName : BrowseTextureFile;
            }
            break;
        }
        if (r)
            r->live = row.liveUpdate ? 1 : 0;
    }
    if (refresh)
        list->SyncRows();
}

// With the list forgotten, a later undo or redo skips the refill instead of writing to a closed
// grid, and the next fill starts as a first one.
void AIAreaObject::Tidy()
{
    m_PropertyList = nullptr;
    m_GridFilled = false;
    m_RefreshGrid = false;
}

void AIAreaObject::CreateRollouts(IRolloutHost* host)
{
    ObjectClass::CreateRollouts(host);
    if (!host)
        return;
    if (!host->IsMultipleSelection()) {
        AddRolloutOfKind(*host, "AreaEditRollout", this, "Edit");
        AddRolloutOfKind(*host, "AreaTrianglesEditRollout", this, "Triangles");
    }
    AddRolloutOfKind(*host, "WPAreaGeneratorRollout", this, "WayPoints modify");
}

// ---- an edited row ----

// What a grid edit can change on one area.
struct AIAreaObject::GridState {
    // A field added here has to be handled in Capture, Same and Restore alike. Left out of Same,
    // an edit of that field alone would count as no change and its record would be thrown away.
    std::string name;
    uint32_t flags = 0;
    float radii[6] = {};   // Br, Wp, Veg, Barrier, Accurancy, SimulatorStep
    bool showField = false, includeBorder = false;
    int32_t grVisTextSize = 0, grVisTraceNum = 0, grVisionBlur = 0, interp = 0, interpRot = 0;
    float grVisHeadPos = 0, fps = 0, playFrom = 0, playTo = 0;
    uint8_t grTextureTransparency = 0, level = 0, lineLevel = 0, lineWidth = 0;
    uint16_t numDrawEdges = 0;
    std::vector<AreaPoint> points;
    std::vector<AIAreaTriangle> triangles;
    ObjectClass* refBrush = nullptr;
    std::string visionTexture;
};

// One grid edit over the selection: each area's state before and after.
class AIAreaObject::GridEditUndo : public IUndoInterface {
public:
    // The "before" states are taken here, so the record has to be built ahead of the edit; "after"
    // stays empty until CaptureAfter runs.
    explicit GridEditUndo(const std::vector<AIAreaObject*>& areas)
    {
        for (AIAreaObject* a : areas)
            m_Entries.push_back({a, Capture(*a), {}});
    }
    void CaptureAfter()
    {
        for (Entry& e : m_Entries)
            e.after = Capture(*e.area);
    }
    bool Changed() const
    {
        return std::any_of(m_Entries.begin(), m_Entries.end(), [](const Entry& e) { return !Same(e.before, e.after); });
    }
    const char* GetName() override { return "AIArea Params"; }
    void Undo() override
    {
        for (auto it = m_Entries.rbegin(); it != m_Entries.rend(); ++it)
            Restore(*it->area, it->before);
        RequestWorldRedraw();
    }
    void Redo() override
    {
        // Puts the stored "after" states back instead of applying the row again, so the result
        // does not depend on what is selected at that moment.
        for (Entry& e : m_Entries)
            Restore(*e.area, e.after);
        RequestWorldRedraw();
    }

private:
    struct Entry {
        AIAreaObject* area;
        GridState before, after;
    };
    // Compares raw bytes, which the static_assert limits to trivially copyable items. It is a
    // bitwise test, so 0.0 and -0.0 count as different. The empty check keeps a possibly null
    // data() away from memcmp.
    template <class T>
    static bool SameItems(const std::vector<T>& a, const std::vector<T>& b)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
    }
    static bool Same(const GridState& a, const GridState& b)
    {
        return a.name == b.name && a.flags == b.flags && std::memcmp(a.radii, b.radii, sizeof a.radii) == 0 &&
               a.showField == b.showField && a.includeBorder == b.includeBorder &&
               a.grVisTextSize == b.grVisTextSize && a.grVisTraceNum == b.grVisTraceNum &&
               a.grVisionBlur == b.grVisionBlur && a.interp == b.interp && a.interpRot == b.interpRot &&
               a.grVisHeadPos == b.grVisHeadPos && a.fps == b.fps && a.playFrom == b.playFrom && a.playTo == b.playTo &&
               a.grTextureTransparency == b.grTextureTransparency && a.level == b.level &&
               a.lineLevel == b.lineLevel && a.lineWidth == b.lineWidth && a.numDrawEdges == b.numDrawEdges &&
               SameItems(a.points, b.points) && SameItems(a.triangles, b.triangles) && a.refBrush == b.refBrush &&
               a.visionTexture == b.visionTexture;
    }
    // Fixes the order of the radii array for both Capture and Restore. The index must be 0 to 5,
    // as nothing checks it.
    static float* Radius(AIAreaObject& a, int i)
    {
        float* members[] = {&a.m_BrRadius, &a.m_WpRadius, &a.m_VegRadius, &a.m_Barrier, &a.m_Accurancy, &a.m_SimulatorStep};
        return members[i];
    }
    // Copies the points and triangles in full, since rows 38 to 51 change individual points. The
    // brush is kept as a plain pointer and the texture by name.
    static GridState Capture(AIAreaObject& a)
    {
        GridState s;
        s.name = a.GetName() ? a.GetName() : "";
        s.flags = a.m_AIFlags;
        for (int i = 0; i < 6; ++i)
            s.radii[i] = *Radius(a, i);
        s.showField = a.m_ShowField;
        s.includeBorder = a.m_IncludeBorder;
        s.grVisTextSize = a.m_GrVisTextSize;
        s.grVisTraceNum = a.m_GrVisTraceNum;
        s.grVisionBlur = a.m_GrVisionBlur;
        s.interp = a.m_Interp;
        s.interpRot = a.m_InterpRot;
        s.grVisHeadPos = a.m_GrVisHeadPos;
        s.fps = a.m_Fps;
        s.playFrom = a.m_PlayTimeFrom;
        s.playTo = a.m_PlayTimeTo;
        s.grTextureTransparency = a.m_GrTextureTransparency;
        s.level = a.m_Level;
        s.lineLevel = a.m_LineLevel;
        s.lineWidth = a.m_LineWidth;
        s.numDrawEdges = a.m_NumDrawEdges;
        s.points = a.m_Points;
        s.triangles = a.m_Triangles;
        s.refBrush = a.m_RefVisualBrush.GetPtr();
        String texture;
        a.GetGrassVisionTextureName(texture);
        s.visionTexture = texture.GetText() ? texture.GetText() : "";
        return s;
    }
    // Writes the plain fields first and then rebuilds what is derived from them: bounds, matrices,
    // tree entry, tracks, texture, model and finally the grid.
    static void Restore(AIAreaObject& a, const GridState& s)
    {
        if (s.name != (a.GetName() ? a.GetName() : ""))
            a.SetName(s.name.c_str());
        a.m_AIFlags = s.flags;
        for (int i = 0; i < 6; ++i)
            *Radius(a, i) = s.radii[i];
        a.m_ShowField = s.showField;
        a.m_IncludeBorder = s.includeBorder;
        a.m_GrVisTextSize = s.grVisTextSize;
        a.m_GrVisTraceNum = s.grVisTraceNum;
        a.m_GrVisionBlur = s.grVisionBlur;
        a.m_Interp = s.interp;
        a.m_InterpRot = s.interpRot;
        a.m_GrVisHeadPos = s.grVisHeadPos;
        a.m_Fps = s.fps;
        a.m_PlayTimeFrom = s.playFrom;
        a.m_PlayTimeTo = s.playTo;
        a.m_GrTextureTransparency = s.grTextureTransparency;
        a.m_Level = s.level;
        a.m_LineLevel = s.lineLevel;
        a.m_LineWidth = s.lineWidth;
        a.m_NumDrawEdges = s.numDrawEdges;
        a.m_Points = s.points;
        a.m_Triangles = s.triangles;
        // The order matters: the local box comes from the restored points, and the quadtree entry
        // can be filed again only once the box and matrices are up to date.
        a.UpdateLocalBox();
        a.UpdateMatrices();
        a.RefileTreeEntry();
        // The tracks are not part of the snapshot. They are rebuilt from the restored points,
        // after the interpolation modes and Fps are back in place, and dropped when the restored
        // flags say the area is no curve.
        if (a.m_AIFlags & AIAREA_ANIM_CURVE) {
            a.BuildAnimTracks(a.m_Points);
        } else {
            a.m_PosTrack.reset();
            a.m_RotTrack.reset();
        }
        String texture;
        a.GetGrassVisionTextureName(texture);
        // The texture is set again only when its name differs, so undoing an unrelated edit does
        // not touch it. The brush below is treated the same way.
        if (s.visionTexture != (texture.GetText() ? texture.GetText() : ""))
            a.SetGrassVisionTexture(s.visionTexture.c_str());
        if (s.refBrush != a.m_RefVisualBrush.GetPtr()) {
            a.m_RefVisualBrush.SetTarget(s.refBrush);
            a.UpdateAnimModel();
        }
        // Setting the flag makes this a refill, which keeps the chosen keys, so the key rows stay
        // visible with their restored values.
        if (a.m_PropertyList) {
            a.m_RefreshGrid = true;
            a.FillPropertyGrid(a.m_PropertyList);
        }
    }

    std::vector<Entry> m_Entries;
};

// Collects the areas among the selected objects, snapshots them, applies the row and snapshots
// them again. The edit has already been made when the record is pushed.
void AIAreaObject::OnPropertyChanged(int row, const LuaValue& value)
{
    std::vector<AIAreaObject*> selection;
    if (g_WorldSg) {
        ISelectionManager& sel = g_WorldSg->GetSelectionManager();
        for (int i = 0; i < sel.GetNumSelected(); ++i)
            if (auto* area = dynamic_cast<AIAreaObject*>(sel.GetSelected(i)))
                selection.push_back(area);
    }
    // With no area selected, or no world at all, the edit goes to the area whose grid was changed.
    if (selection.empty())
        selection.push_back(this);
    const char* text = value.kind == LVK_STRING ? value.s : nullptr;
    // Row 54 changes the first area only.
    auto record = std::make_unique<GridEditUndo>(row == 54 ? std::vector<AIAreaObject*>{selection.front()} : selection);
    // Has to run between the two snapshots, and with the full selection: ApplyGridRow itself
    // limits row 54 to the first area, which matches the single entry captured for it.
    ApplyGridRow(selection, row, value, text);
    record->CaptureAfter();
    // An edit that changed nothing (a list index outside the choices, an unknown row) is no undo step.
    if (record->Changed())
        PushUndo(record.release());
}

// A case that ends in break goes on to the redraw at the bottom, and to the selection listeners if
// it set notify. A case that returns skips both.
void AIAreaObject::ApplyGridRow(const std::vector<AIAreaObject*>& selection, int id, const LuaValue& value,
                                const char* text)
{
    // Brings float, int and bool values to one number; anything else, such as the string of a text
    // or browse row, becomes 0, and those rows use the text instead.
    auto number = [&]() -> float {
        if (value.kind == LVK_FLOAT)
            return value.f;
        if (value.kind == LVK_INT || value.kind == LVK_BOOL)
            return float(value.i);
        return 0.0f;
    };
    const float v = number();
    // Rounded, not cut off, so 2.6 gives 3. A switch counts as on for any value that does not
    // round to 0: 0.4 is off, 0.6 is on.
    const int iv = int(std::lround(v));
    const bool on = iv != 0;
    bool notify = false;

    switch (id) {
    case 0:
        ObjectClass::NameObjects(selection, text ? text : "");
        return;
    case 1:
        for (AIAreaObject* a : selection)
            a->SetPath(on);
        // The path flag, like the vector map and curve flags below, decides which rows and
        // categories FillGridRows produces, so the selection listeners are told.
        notify = true;
        break;
    case 2:
        for (AIAreaObject* a : selection)
            a->SetClosedPath(on);
        break;
    case 4: case 5: case 6: case 7: case 8: case 11: {
        // The id is resolved once to a member and its class-wide default. The two chains must name
        // the same field for each id, because the value is written both to the areas and to that
        // default.
        float AIAreaObject::*member = id == 4   ? &AIAreaObject::m_WpRadius
                                      : id == 5 ? &AIAreaObject::m_BrRadius
                                      : id == 6 ? &AIAreaObject::m_VegRadius
                                      : id == 7 ? &AIAreaObject::m_Barrier
                                      : id == 8 ? &AIAreaObject::m_Accurancy
                                                : &AIAreaObject::m_SimulatorStep;
        float* statics = id == 4   ? &s_DefaultWpRadius
                         : id == 5 ? &s_DefaultBrRadius
                         : id == 6 ? &s_DefaultVegRadius
                         : id == 7 ? &s_DefaultBarrier
                         : id == 8 ? &s_DefaultAccurancy
                                   : &s_DefaultSimulatorStep;
        for (AIAreaObject* a : selection)
            a->*member = v;
        *statics = v;
        break;
    }
    case 9:
        for (AIAreaObject* a : selection)
            a->m_ShowField = iv == 1;
        break;
    case 10:
        for (AIAreaObject* a : selection)
            a->m_IncludeBorder = iv != 0;
        break;
    case 12:
        for (AIAreaObject* a : selection)
            a->SetShowTriangles(on);
        break;
    case 13:
        for (AIAreaObject* a : selection)
            a->SetStarTriangulate(on);
        break;
    case 14:
        for (AIAreaObject* a : selection)
            a->SetAreaFlag(AIAREA_BLOCK_VISION, on);
        return;
    case 20:
        for (AIAreaObject* a : selection)
            a->SetAreaFlag(AIAREA_SHOW_BAD_POINTS, on);
        break;
    case 21:
        for (AIAreaObject* a : selection)
            a->SetGrassVisionTexture(text);
        break;
    case 22:
        // The value is a list index, so 3 stores 256. An index outside the list, including the -1
        // of IndexOf, leaves the areas as they were.
        if (iv >= 0 && iv < 7)
            for (AIAreaObject* a : selection)
                a->m_GrVisTextSize = kTextSizes[iv];
        return;
    case 23:
        if (iv >= 0 && iv < 3)
            for (AIAreaObject* a : selection)
                a->m_GrVisTraceNum = kTraceNums[iv];
        return;
    case 24:
        for (AIAreaObject* a : selection)
            a->m_GrVisHeadPos = v;
        return;
    case 25:
        for (AIAreaObject* a : selection)
            a->m_GrTextureTransparency = on ? 1 : 0;
        return;
    case 26:
        for (AIAreaObject* a : selection)
            a->m_GrVisionBlur = iv;
        return;
    case 27:
        for (AIAreaObject* a : selection)
            a->SetVectorMap(on);
        notify = true;
        break;
    case 28: case 29: case 30:
        for (AIAreaObject* a : selection) {
            uint8_t& member = id == 28 ? a->m_Level : id == 29 ? a->m_LineLevel : a->m_LineWidth;
            member = uint8_t(iv & 0xFF);
        }
        break;
    case 31:
        for (AIAreaObject* a : selection)
            a->SetAreaFlag(AIAREA_SHOW_OPAQUE, on);
        break;
    case 32:
        // The row reads "ClosedLine" but the flag means open, so the value is inverted here just
        // as it is when the row is filled.
        for (AIAreaObject* a : selection)
            a->SetAreaFlag(AIAREA_OPEN_LINE, !on);
        break;
    case 33:
        for (AIAreaObject* a : selection)
            a->m_NumDrawEdges = uint16_t(std::clamp(iv, 0, int(a->m_MaxDrawEdges)));
        break;
    case 34:
        for (AIAreaObject* a : selection)
            a->SetAnimCurve(on);
        notify = true;
        break;
    case 35: case 36:
        for (AIAreaObject* a : selection) {
            (id == 35 ? a->m_Interp : a->m_InterpRot) = iv + 1;
            a->BuildAnimTracks(a->m_Points);
        }
        break;
    case 37:
        for (AIAreaObject* a : selection) {
            a->m_Fps = v;
            a->BuildAnimTracks(a->m_Points);
        }
        break;
    case 38:
        for (AIAreaObject* a : selection) {
            // Works on a sorted copy, which leaves the selection order alone, since its first
            // entry supplies the values shown. Ascending order also makes every chosen key end at
            // v, because a key handled later is set after the earlier shifts have moved it.
            std::vector<uint32_t> chosen = a->m_SelectedPoints;
            std::sort(chosen.begin(), chosen.end());
            for (uint32_t k : chosen) {
                if (k >= a->m_Points.size())
                    continue;
                // All later keys move by the same amount, which keeps their spacing. With times 0,
                // 10, 20, 30, setting key 1 to 15 gives 0, 15, 25, 35; with key 2 chosen as well,
                // it drops from 25 to 15 and key 3 from 35 to 25.
                const float d = v - a->m_Points[k].time;
                a->m_Points[k].time = v;
                for (size_t later = k + 1; later < a->m_Points.size(); ++later)
                    a->m_Points[later].time += d;
            }
            a->BuildAnimTracks(a->m_Points);
        }
        break;
    case 39: case 40: case 41: case 42: case 43:
    case 44: case 45: case 46: case 47: case 48:
        for (AIAreaObject* a : selection) {
            for (uint32_t k : a->m_SelectedPoints) {
                if (k >= a->m_Points.size())
                    continue;
                AreaPoint& p = a->m_Points[k];
                // The order must follow the row ids, as id - 39 is the index: 41 picks posTens and
                // 44 picks rotEaseIn.
                float* fields[] = {&p.posEaseIn, &p.posEaseOut, &p.posTens, &p.posBias, &p.posCont,
                                   &p.rotEaseIn, &p.rotEaseOut, &p.rotTens, &p.rotBias, &p.rotCont};
                *fields[id - 39] = v;
            }
            a->BuildAnimTracks(a->m_Points);
        }
        break;
    case 49: case 50: case 51:
        for (AIAreaObject* a : selection) {
            for (uint32_t k : a->m_SelectedPoints) {
                if (k >= a->m_Points.size())
                    continue;
                float e[3] = {0, 0, 0};
                // The rotation is split into three angles, the one for this row is replaced and
                // the quaternion is built again, so the other two angles go back in as they were
                // read.
                QuaternionToEuler(a->m_Points[k].rotation, e[0], e[1], e[2]);
                e[id - 49] = v * kDegToRad;
                QuaternionFromEuler(e[0], e[1], e[2], a->m_Points[k].rotation);
            }
            a->BuildAnimTracks(a->m_Points);
        }
        break;
    case 52: case 53:
        for (AIAreaObject* a : selection)
            (id == 52 ? a->m_PlayTimeFrom : a->m_PlayTimeTo) = v;
        notify = true;
        break;
    case 54:
        if (!selection.empty()) {
            AIAreaObject* a = selection.front();
            // A missing text or world gives null, which goes to SetTarget like a found brush. The
            // target is set before UpdateAnimModel, so that call works with the new reference.
            ObjectClass* brush = g_WorldSg && text ? g_WorldSg->FindObject(OBJ_CLASSID_BRUSH, -1, 0xFFFFFFFFu, text)
                                                   : nullptr;
            a->m_RefVisualBrush.SetTarget(brush);
            a->UpdateAnimModel();
        }
        return;
    default:
        return;
    }
    if (notify && g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
    RequestWorldRedraw();
}

} // namespace Zint
