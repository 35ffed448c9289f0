/*
 * Shows console variables as rows of a property grid and writes each accepted edit straight back.
 * EditorProperties creates an EditorPropDirs page inside its tab control when the tab is selected
 * and destroys it before the selection changes. The page declares its rows in FillPropertyList,
 * giving them an id and the variable's present value; the grid's change callback leads to
 * OnPropertyChanged, which picks the variable by that id. A new editable row therefore needs an
 * id, a declaration and a case there. Some edits also act at once on the view, the sounds or a
 * path alias.
 */
#include "Shell/EditorPropertiesDlg.h"

#include "Shell/EditorPaths.h"
#include "Shell/EditorView.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/audio/AudioDevice.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/TabCtrl.h"
#include "RenderSystem/RenderServer.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/World.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Row ids of the page.
enum Row : int {
    // The ids tie a declared row to its case in OnPropertyChanged, so they must be unique. They do
    // not set the order of the rows, which follows the Add calls in FillPropertyList.
    kGame = 0, kModels = 1, kShadersDesc = 2, kPolyShapes = 3, kTemplates = 4, kSurfaces = 5, kXbox = 6,
    kShowWarnings = 7, kTexFiltering = 8, kGameProfiles = 9, kUseCache = 10, kBuildCache = 11,
    kAntialiasing = 50, kGizmoSize = 100, kGizmoLabels = 101, kCameraDistance = 102, kBrightness = 103,
    kSoundEnabled = 104, kSoundEngine = 105, kSoundSpeakers = 106, kSoundDevice = 107,
};

// The extra display flag of the "Brightness" row, the grid's own.
constexpr uint16_t kBrightnessDisplayFlag = 0x0004;

// Like the three readers below, asserts that the variable has the type its row edits. A null text
// becomes an empty one, so the callers can build a string from the result.
const char* StringOf(const ConVar& var)
{
    ZINT_ASSERT_TEXT(var.GetType() == ConVar::T_STRING, "m_varType==T_STRING");
    const char* text = var.GetString();
    return text ? text : "";
}
bool BoolOf(const ConVar& var)
{
    ZINT_ASSERT_TEXT(var.GetType() == ConVar::T_BOOL, "m_varType==T_BOOL");
    return var.GetBool();
}
int IntOf(const ConVar& var)
{
    ZINT_ASSERT_TEXT(var.GetType() == ConVar::T_INT, "m_varType==T_INT");
    return var.GetInt();
}
float FloatOf(const ConVar& var)
{
    ZINT_ASSERT_TEXT(var.GetType() == ConVar::T_FLOAT, "m_varType==T_FLOAT");
    return var.GetFloat();
}

// The choices of the "SoundDevice" row: the system's default, the words g_sounddevice takes, then the
// device indices (at least four, and as many as the sound library lists); a value none of them is (a
// device not there now) keeps a choice of its own, so that the row shows what is set.
std::vector<EditorPropDirs::SoundDeviceChoice> SoundDeviceChoices(int current)
{
    constexpr int kFewestDeviceChoices = 4;
    std::vector<EditorPropDirs::SoundDeviceChoice> choices = {
        {"default", Audio::kDefaultDevice}, {"none", kSoundDeviceNone}, {"loopback", kSoundDeviceLoopback}};
    // With two devices listed, the indices 0 to 3 are still offered, after the three words. If the
    // current value is 6 and matches none of these seven choices, "6" is added as the eighth.
    const int listed = std::max(kFewestDeviceChoices, int(Audio::ListDevices().size()));
    for (int i = 0; i < listed; ++i)
        choices.push_back({std::to_string(i), i});
    if (std::none_of(choices.begin(), choices.end(), [&](const auto& c) { return c.value == current; }))
        choices.push_back({std::to_string(current), current});
    return choices;
}

// The browse of the "Game" row: the folder picker; Cancel keeps the row.
std::optional<std::string> BrowseGameDir(CPropertyCtrl&, DeclProperty& record)
{
    const std::string picked = gui::BrowseForFolder("Select game directory:", record.text);
    if (picked.empty())
        return std::nullopt;
    String path(picked.c_str());
    // The separator is needed because other code appends names directly to g_gamedir, as
    // BuildModelsPath does.
    AppendBackslash(path);
    return std::string(path.GetText());
}

} // namespace

bool EditorPropDirs::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const gui::Rect client = GetClientRect();
    // The grid keeps a margin inside the page: a client area of 400 by 300 gives a grid from (15,
    // 17) to (385, 284). If it cannot be created, the page stays open without rows.
    if (!m_Grid.Create(gui::Rect{15, 17, client.right - 15, client.bottom - 16}, this, kGridId,
                       WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return true;
    // The rows are declared before Populate is called on the grid.
    FillPropertyList(m_Grid);
    m_Grid.LoadImageList(160);
    m_Grid.SetColumnWidth(0, 18);
    m_Grid.SetColumnWidth(1, 113);
    m_Grid.SetColumnWidth(2, 200);
    m_Grid.SetCellColor(0xFFFFFF);
    m_Grid.SetBackgroundColor(0xC8C8C8);
    m_Grid.Populate();
    return true;
}

void EditorPropDirs::FillPropertyList(CDeclPropertyList& list)
{
    // The callback captures this page, so the list must not report changes once the page is gone.
    // m_Grid is a member of the page and meets that.
    list.SetChangeCallback([this](CPropertyCtrl& ctrl, DeclProperty& record) { OnPropertyChanged(ctrl, record); });
    list.SetUserData(this);
    list.AddCategory("Directories", true);
    if (DeclProperty* game = list.AddProperty()) {
        game->name = "Game";
        game->type = PROP_BUTTON;
        game->id = kGame;
        game->text = StringOf(g_gamedir);
        game->browse = &BrowseGameDir;
    }
    list.AddString("Models", StringOf(g_modelsdir), kModels);
    list.AddString("PolyShapes", StringOf(e_polyshapedir), kPolyShapes);
    list.AddString("Templates", StringOf(e_templatesdir), kTemplates);
    list.AddString("SurfacesDesc", StringOf(g_surfacesdesc), kSurfaces);
    list.AddString("Xbox", StringOf(g_xboxdir), kXbox);
    list.AddString("GameProfiles", StringOf(g_gameprofiles), kGameProfiles);
    list.AddCategory("Shaders", true);
    list.AddString("ShadersDesc", StringOf(g_shaders), kShadersDesc);
    list.AddBool("UseCache", BoolOf(r_shaderusecache), kUseCache);
    list.AddBool("BuildCache", BoolOf(r_shadercache), kBuildCache);
    list.AddCategory("Render properties", true);
    // A list row works with the position of the choice, not with its label: "x4" stores 2 in
    // e_multisample. Reordering the labels would change the meaning of values already set.
    list.AddList("Antialising", IntOf(e_multisample), "None|x2|x4", kAntialiasing);
    list.AddList("TexFiltering", IntOf(r_texfilter), "Point|Bilinear|Trilinear", kTexFiltering);
    if (DeclProperty* brightness = list.AddFloat("Brightness", FloatOf(g_editorbrightness), kBrightness, -2.0f, 2.0f, 0.001f))
        brightness->flags |= kBrightnessDisplayFlag;
    list.AddCategory("Editor properties", true);
    list.AddFloat("GizmoSize", FloatOf(e_gizmosize), kGizmoSize, 0.0f, 30.0f, 0.01f);
    list.AddBool("GizmoLabels", BoolOf(e_gizmotext), kGizmoLabels);
    // The row shows a tenth of the variable, and OnPropertyChanged multiplies by ten again: 2500
    // appears as 250 and is stored as 2500. The row's limits of 30 and 800 thus stand for 300 and
    // 8000. Both factors must change together.
    list.AddFloat("CameraViewDistance", FloatOf(r_cameradist) / 10.0f, kCameraDistance, 30.0f, 800.0f, 0.01f);
    list.AddBool("SoundEnabled", BoolOf(g_soundenabled), kSoundEnabled);
    list.AddList("SoundEngine", IntOf(g_soundengine), "Default|DirectSound|XAudio2", kSoundEngine);
    const int device = IntOf(g_sounddevice);
    // This row holds a position in m_SoundDevices, not the device value itself, so the labels are
    // built from that vector in the same order and the vector is kept for OnPropertyChanged.
    // SoundDeviceChoices puts the current value among the choices, so the loop finds a row for it.
    m_SoundDevices = SoundDeviceChoices(device);
    std::string deviceLabels;
    int deviceRow = 0;
    for (size_t i = 0; i < m_SoundDevices.size(); ++i) {
        deviceLabels += (i ? "|" : "") + m_SoundDevices[i].label;
        if (m_SoundDevices[i].value == device)
            deviceRow = int(i);
    }
    list.AddList("SoundDevice", deviceRow, deviceLabels, kSoundDevice);
    list.AddList("SoundSpeakers", IntOf(g_soundspeakers),
                 "Default|Mono|Stereo|2Point1|Quad|Headphone|Surround|5Point1|7Point1", kSoundSpeakers);
    list.AddBool("ShowWarnings", BoolOf(e_showwarnings), kShowWarnings);
}

void EditorPropDirs::OnPropertyChanged(CPropertyCtrl&, DeclProperty& record)
{
    auto setString = [&](ConVar& var) { var.SetString(record.text.c_str()); };
    switch (record.id) {
    case kGame: setString(g_gamedir); break;
    case kModels: setString(g_modelsdir); break;
    case kPolyShapes: setString(e_polyshapedir); break;
    case kTemplates: setString(e_templatesdir); break;
    case kSurfaces: setString(g_surfacesdesc); break;
    case kXbox: setString(g_xboxdir); break;
    case kGameProfiles:
        setString(g_gameprofiles);
        // The alias contains the profile folder's name, so it is set again with the new text at
        // once.
        SetShaderCacheAlias(record.text.c_str());
        break;
    case kShowWarnings: e_showwarnings.SetBool(record.intValue != 0); break;
    case kUseCache: r_shaderusecache.SetBool(record.intValue != 0); break;
    case kBuildCache: r_shadercache.SetBool(record.intValue != 0); break;
    case kGizmoLabels: e_gizmotext.SetBool(record.intValue != 0); break;
    case kAntialiasing: e_multisample.SetInt(record.intValue); break;
    case kTexFiltering:
        r_texfilter.SetInt(record.intValue);
        // The view is asked to redraw, so that the new filtering shows without another action.
        RedrawEditorView();
        break;
    case kGizmoSize: e_gizmosize.SetFloat(record.floatValue[0]); break;
    case kCameraDistance: r_cameradist.SetFloat(record.floatValue[0] * 10.0f); break;
    case kBrightness:
        g_editorbrightness.SetFloat(record.floatValue[0]);
        // The variable keeps the value even when no render server exists; when there is one, it
        // gets the brightness before the redraw.
        if (g_pRenderSg)
            g_pRenderSg->SetBrightness(record.floatValue[0]);
        RedrawEditorView();
        break;
    case kSoundEnabled:
        g_soundenabled.SetBool(record.intValue != 0);
        // Setting the variable alone would not reach the sounds of the open level, so they are
        // switched here too. Without a level only the variable changes.
        if (m_World)
            SetSoundsPlaying(*m_World, record.intValue != 0);
        break;
    case kSoundEngine: g_soundengine.SetInt(record.intValue); break;
    case kSoundSpeakers: g_soundspeakers.SetInt(record.intValue); break;
    case kSoundDevice:
        // Turns the position back into the device value. A position outside the vector leaves the
        // variable as it is.
        if (record.intValue >= 0 && size_t(record.intValue) < m_SoundDevices.size())
            g_sounddevice.SetInt(m_SoundDevices[size_t(record.intValue)].value);
        break;
    default: break;   // "ShadersDesc" changes no variable
    }
}

bool EditorProperties::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* tabs = GetControl<gui::TabCtrl>(kTabId);
    ZINT_ASSERT_TEXT(tabs != nullptr, "pT");
    if (!tabs)
        return true;
    // The last argument is the item's param; OnTabChanged makes a page only for param 0, so the
    // two must agree.
    tabs->InsertItem(0, "General", -1, 0);
    tabs->SetCurSel(0);
    // Called directly, so that the first page exists without waiting for a selection notification.
    OnTabChanged();
    return true;
}

bool EditorProperties::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    // Notifications of other controls go to the base class. Those of the tab control are handled
    // here, and codes other than the two selection ones are reported as unhandled.
    if (header.idFrom != kTabId)
        return gui::Dialog::OnNotify(wParam, header, result);
    if (header.code == TCN_SELCHANGING) {
        OnTabChanging();
        result = 0;   // the change is allowed
        return true;
    }
    if (header.code == TCN_SELCHANGE) {
        OnTabChanged();
        result = 0;
        return true;
    }
    return false;
}

void EditorProperties::OnTabChanging()
{
    // The window is destroyed before the object that serves it. The null check makes a second call
    // harmless, which matters because OnDestroy calls this as well.
    if (m_Page) {
        m_Page->DestroyWindow();
        m_Page.reset();
    }
}

void EditorProperties::OnTabChanged()
{
    auto* tabs = GetControl<gui::TabCtrl>(kTabId);
    if (!tabs)
        return;
    const int sel = tabs->GetCurSel();
    const auto* item = sel >= 0 ? tabs->GetItem(sel) : nullptr;
    if (!item || item->param != 0)
        return;
    // An empty rectangle is enough, because only the left and top offsets of the display area are
    // used; the size comes from the page's own client area. With offsets of 4 and 24, a page of
    // 300 by 200 is placed from (4, 24) to (304, 224).
    gui::Rect display{0, 0, 0, 0};
    tabs->AdjustRect(false, display);
    auto page = std::make_unique<EditorPropDirs>(m_World);
    // The page is a child of the tab control, so its position is relative to that control. m_Page
    // takes it only after creation has succeeded; on failure the local pointer deletes it and
    // GetPage gives no new page.
    if (!page->Create(EditorPropDirs::kTemplateId, tabs))
        return;
    const gui::Rect own = page->GetClientRect();
    page->MoveWindow(gui::Rect::FromSize(display.left, display.top, own.Width(), own.Height()));
    page->ShowWindow(SW_SHOW);
    m_Page = std::move(page);
}

void EditorProperties::OnDestroy()
{
    // Takes the page down first, while the dialog and its tab control are still there.
    OnTabChanging();
    gui::Dialog::OnDestroy();
}

} // namespace Zint
