/*
 * Runs the AI area tools on the current selection with switches that outlive the page.
 * InitControls copies the shared values into the controls, and GetOptions copies them back before
 * a tool runs, so a page opened later starts from the values last used. Grass vision takes a
 * longer path: the area's box is sampled into a float map, turned into grey bytes and a texture,
 * saved as a picture, and then assigned to the area by name.
 */
#include "Dialogs/WPAreaGeneratorRollout.h"

#include "Dialogs/AIToolTemplates.h"
#include "Panels/AreaPageTemplates.h"
#include "Panels/CommandPanelHost.h"
#include "Shell/EditorView.h"

#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/Generators/VisionLevel.h"
#include "World/Databases/WorldTools.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/ResourceNames.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

ISelectionManager* Selection() { return g_WorldSg ? &g_WorldSg->GetSelectionManager() : nullptr; }

bool IsPathArea(const ObjectClass* o)
{
    // A null object fails the cast and counts as no path, so callers may pass a selected entry
    // unchecked.
    const auto* area = dynamic_cast<const AIAreaObject*>(o);
    return area && (area->GetAreaFlags() & AIAREA_PATH);
}

// The map bytes whose vision picture has the grey levels of the values (the picture's grey is 255 - byte).
std::vector<uint8_t> GrassVisionBytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The fraction is cut off before the value is inverted: 0.5 gives 127.5, then 127, and is
        // stored as 128. A value of 1.5 gives 382, whose low byte 126 is stored as 129.
        const float scaled = values[i] * 255.0f;
        // Values above 1 wrap, as the low byte of the integer does; out of the integer's range, 0.
        const int64_t whole = std::isfinite(scaled) && std::fabs(scaled) < 2e9f ? int64_t(scaled) : 0;
        bytes[i] = uint8_t(255 - uint8_t(whole & 0xFF));
    }
    return bytes;
}

} // namespace

WPAreaGeneratorRollout::Values& WPAreaGeneratorRollout::Shared()
{
    // One instance serves all pages; it is created on first use and lives until the program ends.
    static Values s_Values;
    return s_Values;
}

WPAreaGeneratorRollout::WPAreaGeneratorRollout(AIAreaObject* area) : RolloutPanel(IDD_WP_AREA_GENERATOR), m_Area(area)
{
    RegisterAIToolTemplates();
}

void WPAreaGeneratorRollout::OnRolloutCreated() { InitControls(); }

void WPAreaGeneratorRollout::InitControls()
{
    const Values& v = Shared();
    const SmartGeneratorRolloutControls& c = v.controls;
    const std::pair<uint32_t, bool> checks[] = {
        {kSimpleGeneration, c.SimpleGeneration}, {kAutomaticGroup, c.AutomaticGroup},   {kRemoveOld, c.RemoveOldWaypoints},
        {kIncludeWaypoints, c.IncludeWaypoints}, {kIncludeVegetations, c.IncludeVegetations},
        {kIncludeBrushes, c.IncludeBrushes},     {kOutdoor, c.OutdoorMode},             {kGradientFlow, c.GradientFlow},
        {kGenerateWaypoints, c.GenerateWaypoints}, {kGenerateDoors, c.GenerateDoorWaypoints},
        {kGenerateFirePoints, c.GenerateFirePoints}, {kIncludeTreeFirePoints, v.includeTreeFirePoints}};
    for (const auto& [id, on] : checks)
        SetPageCheck(*this, id, on);
    SetDlgItemInt(kGroupId, c.GroupId);
    SetDlgItemInt(kTreeFirePoints, c.TreeFirePoints);

    auto enable = [this](uint32_t id, bool on) {
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(on);
    };
    enable(kSimpleGeneration, false);
    ISelectionManager* sel = Selection();
    const int count = sel ? sel->GetNumSelected() : 0;
    // With nothing selected these start values stand, so the tests below disable no button. One
    // object of another class, or a null entry, is enough to clear allAreas.
    bool allAreas = true, anyPath = false;
    for (int i = 0; i < count; ++i) {
        ObjectClass* o = sel->GetSelected(i);
        allAreas = allAreas && o && o->GetClassID() == OBJ_CLASSID_AIAREA;
        anyPath = anyPath || IsPathArea(o);
    }
    if (!allAreas)
        for (uint32_t id : {kRelax, kGenerate, kSelect})
            enable(id, false);
    if (anyPath)
        enable(kRelax, false);
    // Baking works on exactly one area that isn't a path. The left test comes first, so
    // GetSelected(0) is asked only when there is one object, and sel can't be null then.
    if (count > 1 || (count == 1 && IsPathArea(sel->GetSelected(0))))
        enable(kGrassVision, false);
}

SmartGenerationOptions WPAreaGeneratorRollout::GetOptions()
{
    Values& v = Shared();
    SmartGeneratorRolloutControls& c = v.controls;
    c.SimpleGeneration = IsPageChecked(*this, kSimpleGeneration);
    c.AutomaticGroup = IsPageChecked(*this, kAutomaticGroup);
    c.RemoveOldWaypoints = IsPageChecked(*this, kRemoveOld);
    c.IncludeWaypoints = IsPageChecked(*this, kIncludeWaypoints);
    c.IncludeVegetations = IsPageChecked(*this, kIncludeVegetations);
    c.IncludeBrushes = IsPageChecked(*this, kIncludeBrushes);
    c.OutdoorMode = IsPageChecked(*this, kOutdoor);
    c.GradientFlow = IsPageChecked(*this, kGradientFlow);
    c.GenerateWaypoints = IsPageChecked(*this, kGenerateWaypoints);
    c.GenerateDoorWaypoints = IsPageChecked(*this, kGenerateDoors);
    c.GenerateFirePoints = IsPageChecked(*this, kGenerateFirePoints);
    v.includeTreeFirePoints = IsPageChecked(*this, kIncludeTreeFirePoints);
    // Out-of-range entries are limited in the shared values while the field keeps what was typed:
    // group 300 is used as 254, and 9 tree fire points as 5.
    c.GroupId = std::clamp(GetDlgItemInt(kGroupId), 0, 254);
    c.TreeFirePoints = std::clamp(GetDlgItemInt(kTreeFirePoints), 1, 5);
    return ReadRolloutOptions(c);
}

bool WPAreaGeneratorRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED) {
        switch (gui::LoWord(wParam)) {
        case kGenerate: GenerateWaypointsInSelection(GetOptions(), nullptr); RedrawEditorView(); return true;
        case kRelax: RelaxSelectedAreaWaypoints(GetOptions()); RedrawEditorView(); return true;
        case kWeld: WeldSelectedAreaWaypoints(GetOptions()); RedrawEditorView(); return true;
        case kSelect: SelectAreaWaypoints(GetOptions()); RedrawEditorView(); return true;
        // The returned options aren't needed here; the call is made to store the page's switches
        // in the shared values.
        case kGrassVision: GetOptions(); OnGenerateGrassVision(); return true;
        case kOutdoorVisionMap: OnSetupOutdoorVisionMap(); return true;
        default: break;
        }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void WPAreaGeneratorRollout::OnGenerateGrassVision()
{
    ISelectionManager* sel = Selection();
    // Checked again although InitControls may have disabled the button, since that ran when the
    // page was created and the selection can change afterwards.
    auto* area = sel && sel->GetNumSelected() == 1 ? dynamic_cast<AIAreaObject*>(sel->GetSelected(0)) : nullptr;
    if (!area) {
        LogPrint("Error: Select aiarea before generating");
        return;
    }
    if (IsPathArea(area)) {
        LogPrint("Error: aiarea is path");
        return;
    }
    gui::FileDialogRequest request;
    request.open = false;
    request.defaultExt = "tga";
    request.filter = "Windows bitmap (*.tga)||";
    request.flags = gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY;
    // Cancelling the file dialog ends the command without a log line, and nothing has been baked
    // yet.
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return;
    if (BakeGrassVision(*area, request.paths.front())) {
        RedrawEditorView();
        if (sel)
            sel->NotifyListeners();
    }
}

void WPAreaGeneratorRollout::OnSetupOutdoorVisionMap()
{
    World* world = g_WorldSg;
    if (!world)
        return;
    // The level's vision map, when it has one, as a texture the area takes its own reference of.
    const LevelFileData& files = world->GetLevelFiles();
    // The map is taken as a square, so the side is the root of its size: 65536 entries give 256.
    const int side = int(std::sqrt(double(files.m_VisionMap.size())));
    Texture2D* texture = files.m_HasVisionMap && side > 0 ? MakeVisionTexture(files.m_VisionMap, side) : nullptr;
    // Runs even without a map, in which case the texture passed is null.
    if (FitAreaToVisionMap(*world, texture))
        RedrawEditorView();
    if (texture)
        texture->Release();
}

std::vector<uint8_t> MakeGrassVisionImage(const std::vector<float>& values, int n)
{
    return MakeVisionImage(GrassVisionBytes(values), n);
}

bool BakeGrassVision(AIAreaObject& area, const std::string& path)
{
    // The size is checked before n * n floats are allocated. A bad size leaves the map empty and
    // so ends in the same log line as a failed generation; 256 gives 65536 floats.
    const int n = area.m_GrVisTextSize;
    std::vector<float> map;
    Box3 box;
    area.GetAABB(&box);
    if (n >= 1 && n <= kMaxVisionMapSize)
        map.assign(size_t(n) * size_t(n), 0.0f);
    if (map.empty() || !GenerateVisionLevel(box, map.data(), n, area.m_GrVisTraceNum, area.m_GrVisHeadPos, area.m_GrVisionBlur)) {
        LogPrint("Error: Can't generate texture");
        return false;
    }
    Texture2D* texture = MakeVisionTexture(GrassVisionBytes(map), n);
    if (!texture)
        return false;
    const bool saved = SUCCEEDED(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_TGA, texture->GetD3DTexture(), nullptr));
    // Released before the result is tested, so a failed save doesn't leak the texture.
    texture->Release();
    if (!saved)
        return false;
    // The renderer and the area both get this name instead of the full path. The file must already
    // be written at this point, because the reload is meant to pick up a picture that was just
    // overwritten, and the area is given the name last.
    const std::string name = MakeTexturesRelativePath(path.c_str());
    if (g_pRenderSg)
        g_pRenderSg->ReloadTextures(name.c_str());
    area.SetGrassVisionTexture(name.c_str());
    return true;
}

void RegisterAIToolPages()
{
    CommandPanelHost::RegisterRolloutPageKind("WPAreaGeneratorRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        auto* area = dynamic_cast<AIAreaObject*>(object);
        // The factory returns null for an object that isn't an AI area, so no page is made for it.
        return area ? std::make_unique<WPAreaGeneratorRollout>(area) : nullptr;
    });
}

} // namespace Zint
