/*
 * Lets the user edit the World's fog, sun direction and ocean. The environment page copies the fog
 * settings into its controls when it is created and writes each edit straight back to the terrain
 * environment; picking a tag point sets the sun direction and has the section rebuilt. The ocean
 * page is driven by two tables: one describes the rows to show, the other maps a row's id to its
 * place in the level's ocean parameters. Filling reads through that mapping and a change writes
 * back through it, after which the derived ocean values are computed again.
 */
#include "Panels/TerrainEnvironRollout.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"
#include "Panels/TerrainTab.h"

#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/LevelFiles.h"
#include "World/ObjectClass.h"
#include "World/RenderView.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/World.h"

#include "Kernel/ColorRef.h"
#include "Kernel/ConVarTable.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/PropertyGrid.h"
#include "Visibility/Camera.h"

#include <cstdlib>
#include <string>

namespace Zint {

namespace {

// Holds the replacement for the tag point dialog. A function-local static is constructed on first
// use, so it is ready however early a chooser is set; while it is empty, PickSunLight falls back
// to the name list.
TerrainEnvironRollout::TagPointChooser& Chooser()
{
    static TerrainEnvironRollout::TagPointChooser s_Chooser;
    return s_Chooser;
}

// The names of the level's tag points in a list; the one picked.
std::vector<ObjectClass*> ChooseTagPointByName()
{
    std::vector<ObjectClass*> points;
    if (!g_WorldSg)
        return points;
    // Points and names are filled in the same order, so an index into one is valid for the other.
    g_WorldSg->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) { points.push_back(o); });
    std::vector<std::string> names;
    for (ObjectClass* o : points)
        names.emplace_back(o->GetName());
    // With no tag points there is nothing to choose, and the dialog, which preselects the first
    // name, is not opened.
    if (names.empty())
        return {};
    SelectStringDlg dlg(nullptr);
    dlg.m_Title = "Select TagPoint";
    dlg.m_Choices = &names;
    dlg.m_Selection = names.front();
    if (dlg.DoModal() != IDOK || dlg.m_Selection.empty())
        return {};
    // The dialog gives back a name and not an index; if several tag points share it, the first in
    // the list is taken.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == dlg.m_Selection)
            return {points[i]};
    return {};
}

// Row id -> ocean parameter index (the record's layout, OceanParams).
constexpr struct {
    int row;
    // For a vector row this is the first of three neighbouring parameters: row 18 starts at 8 and
    // also covers 9 and 10, which is why row 19 maps to 11.
    int parameter;
} kRowParameters[] = {
    {3, 0},   {1, 1},   {2, 2},   {4, 3},   {0, 4},   {5, 5},   {6, 6},   {7, 7},   {18, 8},  {19, 11},
    {20, 12}, {23, 13}, {15, 14}, {16, 15}, {17, 16}, {24, 17}, {25, 18}, {8, 19},  {9, 20},  {21, 21},
    {22, 22}, {10, 23}, {11, 24}, {13, 25}, {12, 26}, {14, 27}, {26, 28}, {27, 29}, {28, 30}, {29, 31},
};

// Describes one grid row. The limits and step are used by the float and vector kinds; the colour
// and bool rows leave them at zero.
struct OceanRow {
    const char* category;   // null: the unnamed one
    const char* name;
    int id;
    int kind;               // 0 float, 1 colour, 2 vector, 3 bool
    float minimum, maximum, step;
};
// The order here is the order on screen and is independent of the ids. Rows of one category must
// stay together, because FillProperties opens a category whenever the name differs from the
// previous row's.
constexpr OceanRow kOceanRows[] = {
    {nullptr, "Enabled", 29, 3, 0, 0, 0},
    {"Wave:", "Amplitude", 1, 0, 0, 50, 0.001f},
    {"Wave:", "Speed", 2, 0, 0, 100, 0.001f},
    {"Wave:", "Length", 0, 0, 50, 2000, 0.001f},
    {"Wave:", "Direction", 3, 0, -180, 180, 0.01f},
    {"Wave:", "Wind", 4, 0, 0, 100, 0.001f},
    {"Wave:", "NormalMapFactor", 24, 0, 0, 10, 0.001f},
    {"Wave:", "NormalGeomFactor", 25, 0, 0, 10, 0.001f},
    {"Material:", "RefractionFactor", 11, 0, 0, 4, 0.001f},
    {"Material:", "ReflectionFactor", 10, 0, 0, 4, 0.001f},
    {"Material:", "WaterFoamFactor", 13, 0, 0, 4, 0.001f},
    {"Material:", "WaterFoamAmount", 12, 0, 0, 4, 0.001f},
    {"Material:", "WaterFoamColor", 14, 1, 0, 0, 0},
    {"Horizont:", "GeomNear", 5, 0, 0, 1, 0.001f},
    {"Horizont:", "GeomFar", 6, 0, 0, 1, 0.001f},
    {"Horizont:", "GeomFactor", 7, 0, 0, 1, 0.001f},
    {"Horizont:", "FogNear", 26, 0, -1, 1, 0.001f},
    {"Horizont:", "FogFar", 27, 0, -1, 1, 0.001f},
    {"Horizont:", "FogFactor", 28, 0, 0, 1, 0.001f},
    {"WaterFog:", "Color", 8, 1, 0, 0, 0},
    {"WaterFog:", "Factor", 9, 0, 0, 1, 0.001f},
    {"Sun:", "VirtualPos", 18, 2, -1, 1, 0.001f},
    {"Sun:", "SpecularColor", 19, 1, 0, 0, 0},
    {"Sun:", "SpecularStrength", 21, 0, 0, 32, 0.001f},
    {"Sun:", "SpecularGloss", 22, 0, 0, 1024, 0.001f},
    {"Sun:", "SunGlowFactor", 20, 0, 0, 4, 0.001f},
    {"Sun:", "SkyGlowFactor", 23, 0, 0, 4, 0.001f},
    {"Shore:", "FoamAmount", 15, 0, 0, 4, 0.001f},
    {"Shore:", "SoftLineValue", 16, 0, 0, 10, 0.001f},
    {"Shore:", "FoamDepthLevel", 17, 0, 0, 2, 0.001f},
};

} // namespace

void TerrainEnvironRollout::SetTagPointChooser(TagPointChooser chooser) { Chooser() = std::move(chooser); }

TerrainEnvironRollout::TerrainEnvironRollout() : RolloutPanel(IDD_TERRAIN_ENVIRONMENT)
{
    RegisterTerrainPanelTemplates();
}

void TerrainEnvironRollout::OnRolloutCreated()
{
    // Without a terrain environment the controls are left unfilled, and OnCommand ignores their
    // changes as well.
    const TerrainEnvironment* env = GetWorldTerrainEnvironment();
    if (!env)
        return;
    if (auto* color = GetControl<gui::ColorButton>(kFogColor))
        color->SetColor(ArgbToColorRef(env->m_FogColor));
    float start = 0.0f, end = 0.0f;
    env->GetFogRange(&start, &end);
    // Setting an edit's text raises EN_CHANGE just as typing does. The flag keeps OnCommand from
    // writing these values back to the environment and redrawing while the page is being filled.
    m_Filling = true;
    SetWindowFloat(GetDlgItem(kFogStart), start);
    SetWindowFloat(GetDlgItem(kFogEnd), end);
    SetWindowFloat(GetDlgItem(kFogFactor), env->m_FogFactor);
    m_Filling = false;
}

bool TerrainEnvironRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    switch (id) {
    case kFogColor:
        if (code == gui::CPN_SELENDOK && env) {
            // The colour is read back from the button once the user has accepted it, and stored
            // with full alpha.
            if (auto* color = GetControl<gui::ColorButton>(kFogColor))
                env->m_FogColor = ColorRefToArgb(color->GetColor(), 255);
            InvalidateMainWindow();
        }
        return true;
    case kFogStart:
    case kFogEnd:
    case kFogFactor:
        if (code == EN_CHANGE && !m_Filling && env) {
            const float value = GetWindowFloat(GetDlgItem(id));
            // Just the end whose edit changed is passed; the other is given as null.
            if (id == kFogStart)
                env->SetFogRange(&value, nullptr);
            else if (id == kFogEnd)
                env->SetFogRange(nullptr, &value);
            else
                env->m_FogFactor = value;
            InvalidateMainWindow();
        }
        return true;
    case kPickSunLight:
        if (code == BN_CLICKED)
            PickSunLight();
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

void TerrainEnvironRollout::PickSunLight()
{
    // A chooser may return several objects, but the first alone is used; an empty list counts as
    // cancelled.
    const std::vector<ObjectClass*> chosen = Chooser() ? Chooser()() : ChooseTagPointByName();
    if (chosen.empty() || !chosen.front() || !g_WorldSg)
        return;
    if (const Matrix* m = chosen.front()->GetWorldMatrix()) {
        // The light direction is the reverse of the matrix's third row, scaled to unit length: a
        // row of (0, -3, 4) gives (0, 0.6, -0.8).
        Vector3 direction(-m->m[2][0], -m->m[2][1], -m->m[2][2]);
        direction.Normalize();
        g_WorldSg->SetSunDirection(direction);
    }
    // The section's pages show the new state; this page goes with them once this handler is done.
    if (TerrainTab* tab = TerrainTab::Get())
        tab->RebuildEnvironment();
    InvalidateMainWindow();
}

// ---- OceanRollout ----

int OceanRollout::ParameterOfRow(int id)
{
    // Row 0 gives parameter 4, for example. An id that is not in the table gives -1, which callers
    // must not use as an index.
    for (const auto& r : kRowParameters)
        if (r.row == id)
            return r.parameter;
    return -1;
}

void OceanRollout::FillProperties(CPropertyCtrl& ctrl)
{
    // The handler gets no page pointer: it works from the record and the current World alone. The
    // callback is set before the World is checked, so it is in place even on an empty page.
    ctrl.SetChangeCallback([](CPropertyCtrl&, DeclProperty& record) { OnPropertyChanged(record); });
    ctrl.SetUserData(this);
    if (!g_WorldSg)
        return;
    const OceanParams& ocean = g_WorldSg->GetLevelFiles().m_Ocean;
    // The empty string matches neither null nor a category name in the table, so the first row
    // opens a category too, although it belongs to the unnamed one.
    const char* category = "";
    for (const OceanRow& row : kOceanRows) {
        const bool unnamed = !row.category;
        // Null is tested before the comparison, since a std::string cannot be made from it. After
        // "Enabled" the current category is null, so "Amplitude" opens "Wave:" and "Speed" then
        // joins it.
        if (unnamed ? category != nullptr : (!category || std::string(category) != row.category)) {
            ctrl.AddCategory(row.category, true);
            category = row.category;
        }
        const int parameter = ParameterOfRow(row.id);
        DeclProperty* record = nullptr;
        switch (row.kind) {
        case 3: record = ctrl.AddBool(row.name, ocean.GetU32(parameter) != 0, row.id); break;
        case 1: record = ctrl.AddColor(row.name, ArgbToColorRef(ocean.GetU32(parameter)), row.id); break;
        case 2: {
            // A vector occupies three parameters in a row, x first; OnPropertyChanged writes them
            // back in the same order.
            const float v[3] = {ocean.GetFloat(parameter), ocean.GetFloat(parameter + 1), ocean.GetFloat(parameter + 2)};
            record = ctrl.AddVector3(row.name, v, row.id, row.minimum, row.maximum, row.step);
            break;
        }
        default:
            record = ctrl.AddFloat(row.name, ocean.GetFloat(parameter), row.id, row.minimum, row.maximum, row.step);
            break;
        }
        // Every row but "Enabled" reports its spin's steps as the user drags.
        if (record && row.kind != 3)
            record->live = 1;
    }
}

void OceanRollout::OnPropertyChanged(const DeclProperty& record)
{
    if (!g_WorldSg)
        return;
    OceanParams& ocean = g_WorldSg->GetLevelFiles().m_Ocean;
    const int parameter = ParameterOfRow(record.id);
    // A record whose id has no parameter is ignored, so that -1 is not used to address the ocean
    // data.
    if (parameter < 0)
        return;
    switch (record.type) {
    case PROP_BOOL: ocean.SetU32(parameter, record.intValue ? 1u : 0u); break;
    // The grid's colour carries no alpha, so it is stored as opaque.
    case PROP_COLOR: ocean.SetU32(parameter, ColorRefToArgb(record.Color(), 255)); break;
    case PROP_VECTOR3:
        for (int k = 0; k < 3; ++k)
            ocean.SetFloat(parameter + k, record.floatValue[k]);
        break;
    default: ocean.SetFloat(parameter, record.floatValue[0]); break;
    }
    // Fallback clip distances for when there is no active view or it has no camera.
    float nearClip = 1.0f, farClip = r_cameradist.GetFloat();
    if (IRenderView* view = g_WorldSg->GetActiveView())
        if (Camera* camera = view->GetCamera()) {
            nearClip = camera->GetNearPlane();
            farClip = camera->GetFarPlane();
        }
    // Has to follow the store above, so that the derived values are computed from the new
    // parameter and the current clip distances.
    ocean.ComputeDerived(nearClip, farClip);
    RedrawEditorView();
}

} // namespace Zint
