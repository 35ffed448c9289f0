/*
 * Runs the modeless material editor window and its two helper dialogs, one for a material's
 * animation script and constants and one for a texture slot's file and options. In MaterialDialog
 * data flows one way: the first selected object gives the model, the model a skin, the skin a
 * material, and the material goes to the two rollouts. Each step refills the ones after it, so a
 * change enters the chain at its own level and runs down from there. The model, skin and material
 * pointers are borrowed, so the reload watcher drops them when the model is reloaded or freed and
 * posts a message that starts the chain again. The helper dialogs work differently: the script
 * dialog writes to its material directly, while the texture dialog only edits a name string that
 * is split on opening and put together again on destruction.
 */
#include "Dialogs/MaterialDialogs.h"

#include "Panels/MaterialTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/TextureArray.h"
#include "Shell/EditorView.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Zint {

namespace {

// Posted by the reload watcher, so that the refresh runs from the message loop after the notifying
// call has returned. m_RefreshQueued keeps at most one of these pending.
constexpr uint32_t kRefreshMsg = WM_USER + 0x152;
// An id and not a pointer, because the window is set to delete itself; GetMaterialDialog looks it
// up on each call, and OnDestroy sets it back to 0.
gui::WindowId s_MaterialDialog = 0;
gui::Point s_LastPosition{0, 0};

gui::Window* MainWindow()
{
    gui::App* app = gui::App::Get();
    return app ? app->GetMainWnd() : nullptr;
}

// Starts with `prefix` (the whole of it, not empty) without regard to ASCII case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // An empty prefix must not match: SetChosenFile passes an empty string for a folder that is
    // not set, and a match would treat each path as lying inside it.
    if (prefix.empty() || text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the casts.
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// Control ids by register (row) and component (column): c2.y is row 2, column 1, which is 1019.
// ConstantField and FieldConstant read the table in the two directions.
constexpr uint32_t kConstantFields[4][4] = {
    {1005, 1007, 1008, 1009}, {1010, 1011, 1012, 1013}, {1018, 1019, 1020, 1021}, {1022, 1023, 1024, 1025}};

} // namespace

// Only a backslash counts as a folder separator, and the alias is looked for only when there is
// none. "textures:walls\brick.dds<mips=3>" gives "brick.dds", while "textures:brick.dds" loses
// just the part up to the colon. A colon as the second character is a drive letter and not an
// alias, so such a name is kept whole. Options are cut only from results shorter than 256
// characters.
std::string MaterialTextureShownName(const std::string& name)
{
    std::string shown;
    if (const size_t slash = name.rfind('\\'); slash != std::string::npos)
        shown = name.substr(slash + 1);
    else if (const size_t colon = name.find(':'); (name.size() < 2 || name[1] != ':') && colon != std::string::npos)
        shown = name.substr(colon + 1);
    else
        shown = name;
    if (shown.size() < 256)
        if (const size_t lt = shown.find('<'); lt != std::string::npos)
            shown.erase(lt);
    return shown;
}

// ---- MaterialDialog ----

MaterialDialog* GetMaterialDialog() { return dynamic_cast<MaterialDialog*>(gui::Window::FromId(s_MaterialDialog)); }

// Showing an open window only brings it back with ShowWindow, so there is one editor at a time. A
// new dialog belongs to the unique_ptr until it is created and shown; release() then leaves its
// deletion to the auto-delete setting. When Create fails, the unique_ptr still frees it.
void ShowMaterialDialog(bool show)
{
    MaterialDialog* open = GetMaterialDialog();
    if (!show) {
        if (open && open->IsWindow())
            open->DestroyWindow();
        return;
    }
    if (open && open->IsWindow()) {
        open->ShowWindow(SW_SHOW);
        return;
    }
    auto dialog = std::make_unique<MaterialDialog>(MainWindow());
    dialog->SetAutoDelete(true);
    if (!dialog->Create(IDD_MATERIAL_EDITOR, MainWindow()))
        return;
    s_MaterialDialog = dialog->GetId();
    dialog->ShowWindow(SW_SHOW);
    dialog.release();
}

gui::Point MaterialDialog::GetLastPosition() { return s_LastPosition; }

MaterialDialog::MaterialDialog(gui::Window* parent) : gui::Dialog(IDD_MATERIAL_EDITOR, parent) { RegisterMaterialTemplates(); }

// Unhooks again what OnDestroy unhooks, for a dialog that goes away without OnDestroy having run.
// After a normal close m_Listening is already null and the listener part is skipped.
MaterialDialog::~MaterialDialog()
{
    ZmfModelRef::RemoveNotifier(&m_ReloadWatch);
    ZmfModelRef::RemoveFreeWatcher(&m_ReloadWatch);
    if (m_Listening)
        m_Listening->RemoveListener(&MaterialDialog::OnSelectionChanged);
    m_Listening = nullptr;
}

bool MaterialDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const gui::Rect client = GetClientRect();
    gui::Window* group = GetDlgItem(kGroup);
    const int h = group ? group->GetClientRect().Height() : 0;
    // The rollout area starts 20 below the height of the group box and ends 45 above the bottom of
    // the client area. With a group 100 high and a client bottom of 600 it starts at 120, is 435
    // high and ends at 555.
    const gui::Rect place = gui::Rect::FromSize(client.left + 3, h + 20, client.Width() - 5, client.bottom - 45 - (h + 20));
    if (m_Container.Create(place, this, 0, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
        m_Rollouts.SetContainer(&m_Container);
        m_TextureRollout = static_cast<MatEditorTextureRollout*>(
            m_Rollouts.Add(std::make_unique<MatEditorTextureRollout>(), "Textures"));
        m_ParamRollout = static_cast<MatEditorParamRollout*>(
            m_Rollouts.Add(std::make_unique<MatEditorParamRollout>(this), "Parameters"));
    }
    if (CreateSpinBesideEdit(m_Spin, *this, kSkinEdit, kSkinSpin)) {
        m_Spin.SetIntegersOnly(true);
        // A starting range only: RefreshFromSelection at the end of this method sets the range
        // from the model's skin count, or 0 to 1 without a model.
        m_Spin.SetRange(1, 16, 1);
    }
    ZmfModelRef::AddNotifier(&m_ReloadWatch);
    ZmfModelRef::AddFreeWatcher(&m_ReloadWatch);
    // The manager is remembered so that the listener is later removed from the one it was added
    // to, whatever g_WorldSg holds by then.
    if (g_WorldSg)
        if (auto* manager = dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager())) {
            manager->AddListener(&MaterialDialog::OnSelectionChanged, this);
            m_Listening = manager;
        }
    // Both coordinates are 0 until a window has been closed once, so the first one stays where the
    // dialog was created. Only the position is restored; the size is kept.
    if (s_LastPosition.x != 0 && s_LastPosition.y != 0) {
        const gui::Rect r = GetWindowRectInParent();
        MoveWindow(gui::Rect::FromSize(s_LastPosition.x, s_LastPosition.y, r.Width(), r.Height()));
    }
    RefreshFromSelection();
    return true;
}

// The context is the dialog pointer given to AddListener, so the listener has to be removed before
// the dialog is deleted.
void MaterialDialog::OnSelectionChanged(SelectionManager*, void* context)
{
    if (auto* dialog = static_cast<MaterialDialog*>(context); dialog && dialog->IsWindow())
        dialog->RefreshFromSelection();
}

void MaterialDialog::OnCancel() { DestroyWindow(); }

// The skin and material pointers go first and the rollouts are then given null, so that nothing
// keeps pointing into the replaced skins. m_Model stays, since the model object itself is still
// the same. No refresh is posted during RewriteSkins, which refreshes by itself once the reload is
// done.
bool MaterialDialog::ReloadWatch::OnModelReload(ZmfModelRef* model, bool)
{
    MaterialDialog& d = m_Owner;
    if (!d.IsWindow() || model != d.m_Model)
        return true;
    d.m_Skin = nullptr;
    d.m_Material = nullptr;
    d.UpdateRollouts();
    if (!d.m_Rewriting && !d.m_RefreshQueued)
        d.m_RefreshQueued = d.PostMessage(kRefreshMsg);
    return true;
}

// m_Model is cleared before anything else, so the calls below cannot reach the dying model.
// Without a window there are no controls to empty and dropping the pointers is enough.
// EnableControls(false) also makes both rollouts let go of the material.
void MaterialDialog::ReloadWatch::OnModelFreed(ZmfModelRef* model)
{
    MaterialDialog& d = m_Owner;
    if (!model || model != d.m_Model)
        return;
    d.m_Model = nullptr;
    if (!d.IsWindow()) {
        d.m_Skin = nullptr;
        d.m_Material = nullptr;
        return;
    }
    d.ClearSkins();
    d.EnableControls(false);
    // PostMessage's result is stored, so a failed post leaves the flag false and a later
    // notification can try again.
    if (!d.m_RefreshQueued)
        d.m_RefreshQueued = d.PostMessage(kRefreshMsg);
}

int64_t MaterialDialog::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kRefreshMsg) {
        if (m_RefreshQueued) {
            m_RefreshQueued = false;
            RefreshFromSelection();
        }
        return 0;
    }
    return gui::Dialog::WindowProc(msg, wParam, lParam);
}

// Notifications are taken off before the rollouts are removed, so none can arrive while the window
// is half torn down. The two rollout pointers only refer to objects owned by m_Rollouts and must
// be cleared along with it. The position has to be read while the window still exists.
void MaterialDialog::OnDestroy()
{
    ZmfModelRef::RemoveNotifier(&m_ReloadWatch);
    ZmfModelRef::RemoveFreeWatcher(&m_ReloadWatch);
    if (m_Listening)
        m_Listening->RemoveListener(&MaterialDialog::OnSelectionChanged);
    m_Listening = nullptr;
    m_Rollouts.RemoveAll();
    m_TextureRollout = nullptr;
    m_ParamRollout = nullptr;
    const gui::Rect r = GetWindowRect();
    s_LastPosition = {r.left, r.top};
    // The id is cleared only if it is this window's own, so that another dialog's entry is left
    // alone.
    if (s_MaterialDialog == GetId())
        s_MaterialDialog = 0;
    gui::Dialog::OnDestroy();
}

// The container sees each message first; the dialog's own handling gets only what the container
// does not take.
bool MaterialDialog::PreTranslateMessage(gui::Message& msg)
{
    if (m_Container.IsWindow() && m_Container.PreTranslateMessage(msg))
        return true;
    return gui::Dialog::PreTranslateMessage(msg);
}

// Rebuilds the window from the first selected object; further selected objects are ignored. Only a
// brush or entity with a drawn model instance gives a model, and the skin shown first is the one
// that instance uses. In all other cases the window is emptied and disabled.
void MaterialDialog::RefreshFromSelection()
{
    m_Model = nullptr;
    int skin = 0;
    const ISelectionManager* selection = g_WorldSg ? &g_WorldSg->GetSelectionManager() : nullptr;
    if (selection && selection->GetNumSelected() > 0) {
        ObjectClass* first = selection->GetSelected(0);
        const uint32_t kind = first ? first->GetClassID() : 0;
        if (kind == OBJ_CLASSID_BRUSH || kind == OBJ_CLASSID_ENTITY)
            if (auto* holder = dynamic_cast<IWorldModelInstance*>(first))
                if (ZmfModelContext* instance = holder->GetDrawnModelInstance(); instance && instance->GetModel()) {
                    m_Model = instance->GetModel();
                    skin = instance->GetSkinIndex();
                }
    }
    if (m_Model) {
        // This must come before FillSkins, which disables the skin spin and edit again when the
        // model has a single skin.
        EnableControls(true);
        FillSkins(skin);
    } else {
        ClearSkins();
        EnableControls(false);
    }
}

// Disabling also empties both rollouts, so no material pointer stays in them. Enabling does not
// fill them; that is left to FillMaterials. The Delete button is not handled here because it
// depends on the skin count, which FillSkins checks.
void MaterialDialog::EnableControls(bool enable)
{
    for (uint32_t id : {kSkinSpin, kSkinEdit, kMaterials})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(enable);
    if (!enable) {
        if (m_TextureRollout)
            m_TextureRollout->Clear();
        if (m_ParamRollout)
            m_ParamRollout->SetMaterial(nullptr, nullptr, nullptr);
    } else if (m_TextureRollout) {
        m_TextureRollout->EnableControls();
    }
}

void MaterialDialog::ClearSkins()
{
    // False makes OnCommand ignore EN_CHANGE from the skin edit, so the spin values set below are
    // not taken for a skin the user picked.
    m_Filling = false;
    if (m_Spin.IsWindow()) {
        m_Spin.SetRange(0, 1, 1);
        m_Spin.SetValue(0);
    }
    if (auto* list = GetControl<gui::ComboBox>(kMaterials))
        list->ResetContent();
    m_Skin = nullptr;
    m_Material = nullptr;
}

// Shows skin `index` of the current model, or skin 0 when the index is out of range. m_Filling is
// false while the spin is set up and true once m_Skin and m_SkinIndex agree with it, so true means
// that edits by the user are accepted.
void MaterialDialog::FillSkins(int index)
{
    if (!m_Model)
        return;
    const int n = m_Model->GetNumSkins();
    if (n <= 0) {
        ClearSkins();
        EnableControls(false);
        return;
    }
    m_Filling = false;
    const bool several = n >= 2;
    // With three skins the range is 0 to 2. With one skin it is 0 to 1, but the spin and edit are
    // disabled just below, so 1 cannot be entered there.
    if (m_Spin.IsWindow())
        m_Spin.SetRange(0, several ? n - 1 : 1, 1);
    for (uint32_t id : {kSkinSpin, kSkinEdit, kDelete})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(several);
    if (index < 0 || index >= n)
        index = 0;
    if (m_Spin.IsWindow())
        m_Spin.SetValue(index);
    m_Skin = &m_Model->GetSkin(index);
    m_SkinIndex = index;
    m_Filling = true;
    FillMaterials();
}

// Lists the materials of m_Skin and chooses the first. With no skin the list is left empty and the
// rollouts are given a null material.
void MaterialDialog::FillMaterials()
{
    auto* list = GetControl<gui::ComboBox>(kMaterials);
    if (list)
        list->ResetContent();
    m_Material = nullptr;
    if (m_Skin) {
        m_Skin->LoadTextures();
        for (int i = 0; i < m_Skin->GetNumMaterials(); ++i)
            if (Material* m = m_Skin->GetMaterial(i); m && list) {
                const int item = list->AddString(m->GetName());
                // The row carries the material pointer itself, because null materials are skipped
                // and a row number need not equal the material's index. The pointers hold only as
                // long as the skin's materials do, so the list has to be filled again after a
                // reload.
                list->SetItemData(item, reinterpret_cast<uint64_t>(m));
            }
        m_Material = m_Skin->GetMaterial(0);
        if (m_Material && list)
            list->SetCurSel(0);
    }
    UpdateRollouts();
}

void MaterialDialog::UpdateRollouts()
{
    if (m_TextureRollout)
        m_TextureRollout->SetMaterial(m_Material);
    if (m_ParamRollout)
        m_ParamRollout->SetMaterial(m_Model, m_Skin, m_Material);
}

void MaterialDialog::UpdateMaterial()
{
    if (!m_Model || !m_Material)
        return;
    // The old effect is dropped before SelectShader chooses again for the model's skinning mode.
    // The rollouts are refreshed last, so that they show the result of the new choice.
    m_Material->SetShaderEffect(nullptr, true);
    m_Material->SelectShader(uint32_t(m_Model->GetSkinningMode()));
    m_Model->CheckBumpTangents();
    if (m_TextureRollout)
        m_TextureRollout->Refresh();
    if (m_ParamRollout)
        m_ParamRollout->SetMaterial(m_Model, m_Skin, m_Material);
    RedrawEditorView();
}

// Also true without a model, so a caller that goes on to use m_Model has to check it separately.
bool MaterialDialog::CanRewriteModel()
{
    if (!m_Model || m_Model->IsLooseFile())
        return true;
    const std::string text = "The model " + m_Model->GetName() +
                             " is only in a resource archive, so its skins cannot be saved.\nPut the model file in "
                             "the game's models folder to edit its materials.";
    gui::MessageBox(text.c_str(), "Quorin Editor:", MB_ICONERROR, this);
    return false;
}

void MaterialDialog::SaveSkins()
{
    if (!CanRewriteModel())
        return;
    if (m_Model && !m_Model->SaveSkins())
        LogPrint("WARNING: Failed to save materials..");
}

// Needs a model; AddSkin and DeleteSkin both check for one first. `skip` is the index of the skin
// to leave out, with -1 for none, and `extra` is read before the reload replaces the skins. When
// saving fails, nothing is reloaded and the window stays as it is.
bool MaterialDialog::RewriteSkins(int skip, const Skin* extra)
{
    if (!CanRewriteModel() || !m_Model->SaveSkins(skip, extra))
        return false;
    // Keeps OnModelReload from posting a refresh of its own, as RefreshFromSelection is called
    // directly below.
    m_Rewriting = true;
    ZmfModelRef::ReloadChangedModels();
    m_Rewriting = false;
    RefreshFromSelection();
    // Moves to the last skin: cloning in a model with three skins leaves four, and the spin goes
    // to 3, the clone. RefreshFromSelection has set m_Filling to true by then, so an EN_CHANGE
    // from the edit is accepted and shows that skin.
    if (m_Model && m_Spin.IsWindow())
        m_Spin.SetValue(m_Model->GetNumSkins() - 1);
    RedrawEditorView();
    return true;
}

void MaterialDialog::AddSkin()
{
    if (!m_Model || !m_Skin || !CanRewriteModel())
        return;
    if (gui::MessageBox("Clone skin?", "Quorin Editor:", MB_ICONINFORMATION | MB_YESNO, this) != IDYES)
        return;
    RewriteSkins(-1, m_Skin);
}

void MaterialDialog::DeleteSkin()
{
    // A model must keep at least one skin. Whether the model can be written is checked before the
    // question, so the user is not asked to confirm something that cannot be done.
    if (!m_Model || m_Model->GetNumSkins() < 2 || !CanRewriteModel())
        return;
    if (gui::MessageBox("Delete skin?", "Quorin Editor:", MB_ICONINFORMATION | MB_YESNO, this) != IDYES)
        return;
    RewriteSkins(m_SkinIndex, nullptr);
}

bool MaterialDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    switch (id) {
    case kSave:
        if (code == BN_CLICKED)
            SaveSkins();
        return true;
    case kAdd:
        if (code == BN_CLICKED)
            AddSkin();
        return true;
    case kDelete:
        if (code == BN_CLICKED)
            DeleteSkin();
        return true;
    case kMaterials:
        if (code == CBN_SELCHANGE) {
            auto* list = GetControl<gui::ComboBox>(kMaterials);
            const int sel = list ? list->GetCurSel() : -1;
            // No selection gives a null material, which UpdateRollouts passes on to both rollouts.
            m_Material = sel >= 0 ? reinterpret_cast<Material*>(list->GetItemData(sel)) : nullptr;
            UpdateRollouts();
        }
        return true;
    case kSkinEdit:
        // A number is acted on only if it is a skin of the model and not the one already shown, so
        // half-typed or repeated values do not refill the list. Fractions are cut off by the
        // conversion to int.
        if (code == EN_CHANGE && m_Filling && m_Model) {
            const int index = int(m_Spin.IsWindow() ? m_Spin.GetValue() : std::atof(GetDlgItemText(kSkinEdit).c_str()));
            if (index >= 0 && index < m_Model->GetNumSkins() && index != m_SkinIndex) {
                m_SkinIndex = index;
                m_Skin = &m_Model->GetSkin(index);
                FillMaterials();
            }
        }
        return true;
    default: return gui::Dialog::OnCommand(wParam, lParam);
    }
}

// ---- MatEditAnimationDlg ----

MatEditAnimationDlg::MatEditAnimationDlg(gui::Window* parent, Material* material)
    : gui::Dialog(IDD_MATERIAL_ANIMATION, parent), m_Material(material)
{
    RegisterMaterialTemplates();
}

// Returns 0, an id that is not in the table, for a register or component outside 0 to 3.
uint32_t MatEditAnimationDlg::ConstantField(int reg, int component)
{
    return reg >= 0 && reg < 4 && component >= 0 && component < 4 ? kConstantFields[reg][component] : 0;
}

// Leaves `reg` and `component` untouched when it returns false, so they may be used only after
// true.
bool MatEditAnimationDlg::FieldConstant(uint32_t id, int& reg, int& component)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (kConstantFields[r][c] == id) {
                reg = r;
                component = c;
                return true;
            }
    return false;
}

bool MatEditAnimationDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (!ZINT_CHECK_TEXT(m_Material != nullptr, "m_ActiveMat"))
        return true;
    std::string script;
    for (const std::string& line : m_Material->GetAnimationScript())
        script += (script.empty() ? "" : "\n") + line;
    SetDlgItemText(kScript, script);
    // The fields show three decimals. Without this flag their EN_CHANGE would write the rounded
    // text back, and merely opening the dialog would turn a constant of 0.12345 into 0.123.
    m_Updating = true;
    const float* constants = m_Material->GetConstants();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            char text[32];
            std::snprintf(text, sizeof(text), "%5.3f", constants[r * 4 + c]);
            SetDlgItemText(kConstantFields[r][c], text);
        }
    m_Updating = false;
    if (auto* box = GetControl<gui::Button>(kAnimatePerObject))
        box->SetCheck((m_Material->GetFlags() & MATERIAL_PER_OBJECT_REQUESTED) ? 1 : 0);
    if (auto* box = GetControl<gui::Button>(kAnimateTexture))
        box->SetCheck((m_Material->GetFlags() & MATERIAL_ANIMATED_TEXTURES) ? 1 : 0);
    return true;
}

std::optional<std::string> MatEditAnimationDlg::GetToolTipText(uint32_t controlId) const
{
    int reg = 0, component = 0;
    if (!m_ConstantNames || !FieldConstant(controlId, reg, component))
        return std::nullopt;
    for (const MaterialConstantName& n : *m_ConstantNames)
        if (n.reg == reg && n.component == component)
            return n.name.substr(0, 79);
    return std::string("Undefined");
}

// Works in two passes: all lines are compiled into a local list, and only a complete list replaces
// the material's commands. A script with no commands therefore sets an empty list and removes the
// animation commands.
bool MatEditAnimationDlg::Compile()
{
    if (!m_Material)
        return false;
    auto* edit = GetControl<gui::Edit>(kScript);
    std::vector<std::string> lines;
    if (edit) {
        for (int i = 0; i < edit->GetLineCount(); ++i)
            lines.push_back(edit->GetLine(i).substr(0, 1023));
    }
    std::vector<ShaderConstantModifier> commands;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines of fewer than two characters count as blank. They stay in `lines`, so the number
        // in the warning matches the line in the edit box, counted from 1.
        if (lines[i].size() < 2)
            continue;
        ShaderConstantModifier command{};
        // A negative result is an error and ends the compilation, 0 means the line adds no
        // command, and a positive result means `command` is to be kept.
        const int made = m_Material->AddAnimationCommand(command, lines[i].c_str());
        if (made < 0) {
            LogPrint("WARNING: Failed to compile animation script, line <%d>..", int(i + 1));
            return false;
        }
        if (made > 0)
            commands.push_back(command);
    }
    m_Material->SetAnimationCommands(commands);
    RedrawEditorView();
    return true;
}

bool MatEditAnimationDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    int reg = 0, component = 0;
    // Takes effect with each keystroke. Text that is not a number reads as 0, so an emptied field
    // sets its component to 0 until a number is typed.
    if (code == EN_CHANGE && FieldConstant(id, reg, component)) {
        if (!m_Updating && m_Material) {
            // Constants are set a whole register at a time, so the register is read first and one
            // component replaced; the other three keep their values.
            D3DXVECTOR4 value = m_Material->GetConstant(uint32_t(reg));
            (&value.x)[component] = float(std::atof(GetDlgItemText(id).substr(0, 255).c_str()));
            m_Material->SetConstant(uint32_t(reg), value);
            RedrawEditorView();
        }
        return true;
    }
    if (code == BN_CLICKED && m_Material) {
        auto checked = [&](uint32_t box) {
            auto* b = GetControl<gui::Button>(box);
            return b && b->GetCheck() != 0;
        };
        switch (id) {
        case kCompile: Compile(); return true;
        case kAnimateTexture:
            m_Material->SetupTextureAnimation(checked(kAnimateTexture));
            RedrawEditorView();
            return true;
        case kAnimatePerObject:
            if (checked(kAnimatePerObject))
                LogPrint("WARNING: Animate per object activated. Performance warning!");
            m_Material->SetAnimationFlags(checked(kAnimatePerObject));
            RedrawEditorView();
            return true;
        default: break;
        }
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// ---- MatEditorTexturePropDlg ----

uint32_t GetTextClipboardFormat() { return gui::RegisterClipboardFormat("CF_TEXT"); }

MatEditorTexturePropDlg::MatEditorTexturePropDlg(gui::Window* parent) : gui::Dialog(IDD_MATERIAL_TEXTURE_PROPS, parent)
{
    RegisterMaterialTemplates();
}

// Splits the name into the bare path, which m_TextureName holds while the dialog is open, and the
// options, which go into the controls. OnDestroy puts the two together again.
bool MatEditorTexturePropDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_Mips = 255;
    m_Kind = kTexture2D;
    if (const size_t lt = m_TextureName.find('<'); lt != std::string::npos) {
        const std::string options = m_TextureName.substr(lt + 1);
        m_TextureName.erase(lt);
        // The loader's count of levels: 0 all of them, else one more than the option's number.
        if (const size_t at = options.find("mips"); at != std::string::npos) {
            const int levels = GetMipsParameter(options.c_str() + at);
            // For "mips=3" the loader's count is 4 and m_Mips becomes 3. The value 255 stands for
            // all levels and is written back as no option at all.
            m_Mips = levels == 0 ? 255 : std::clamp(levels - 1, 0, 255);
        }
        // "volume" is looked for only when the options do not contain "cube", so a name gives one
        // kind at most.
        if (const size_t at = options.find("cube"); at != std::string::npos) {
            if (GetBoolParameter(options.c_str() + at))
                m_Kind = kCubemap;
        } else if (const size_t vol = options.find("volume"); vol != std::string::npos) {
            if (GetBoolParameter(options.c_str() + vol))
                m_Kind = kVolume;
        }
    }
    ShowPath();
    auto* list = GetControl<gui::ComboBox>(kType);
    if (list) {
        list->ResetContent();
        // The kind is stored with the row because its values (1, 2 and 5) are not row numbers;
        // selecting and reading back both go through this item data.
        for (auto [text, kind] : {std::pair{"Texture2D", kTexture2D}, {"Cubemap", kCubemap}, {"Volume", kVolume}})
            list->SetItemData(list->AddString(text), uint64_t(kind));
    }
    if (CreateSpinBesideEdit(m_Spin, *this, kMips, IDC_MATERIAL_SPIN)) {
        m_Spin.SetIntegersOnly(true);
        m_Spin.SetRange(0, 255, 1);
        m_Spin.SetValue(std::clamp(m_Mips, 0, 255));
    }
    if (list)
        for (int i = 0; i < list->GetCount(); ++i)
            if (int(list->GetItemData(i)) == m_Kind)
                list->SetCurSel(i);
    if (m_TextureName.empty())
        EnableParameters(false);
    return true;
}

void MatEditorTexturePropDlg::EnableParameters(bool enable)
{
    for (uint32_t id : {uint32_t(kMips), IDC_MATERIAL_SPIN, uint32_t(kType)})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(enable);
}

// Shows the path without its alias: "textures:walls\brick.dds" appears as "walls\brick.dds", while
// "C:\brick.dds" is shown whole because its colon is the second character. A path of 1024
// characters or more is not shown, and the field keeps its former text.
void MatEditorTexturePropDlg::ShowPath()
{
    const std::string& path = m_TextureName;
    if (path.empty()) {
        SetDlgItemText(kPath, "");
        return;
    }
    if (path.size() >= 1024) {
        LogPrint("WARNING: Long path specified..");
        return;
    }
    const size_t colon = path.find(':');
    const bool alias = path.size() >= 2 && path[1] != ':' && colon != std::string::npos;
    SetDlgItemText(kPath, alias ? path.substr(colon + 1) : path);
}

void MatEditorTexturePropDlg::SetChosenFile(const std::string& path)
{
    if (path.empty())
        return;
    std::string name = path;
    const char* texturesId = GetPathID("textures");
    const std::string textures = texturesId ? texturesId : "";
    const std::string game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    // The textures folder is tried first because it can lie inside the game folder, where the
    // second test would match as well and lose the alias. With "C:\game\textures\" as the folder,
    // "C:\game\textures\walls\a.dds" becomes "textures:walls\a.dds". The kind and mip count
    // already set in the controls are kept for the new file.
    if (StartsWithNoCase(path, textures))
        name = "textures:" + path.substr(textures.size());
    else if (StartsWithNoCase(path, game))
        name = path.substr(game.size());
    m_TextureName = name;
    ShowPath();
    if (!m_TextureName.empty())
        EnableParameters(true);
}

// The controls are reset along with the members because OnDestroy reads the kind and mip count
// from the controls.
void MatEditorTexturePropDlg::ClearTexture()
{
    m_TextureName.clear();
    ShowPath();
    m_Mips = 255;
    m_Kind = kTexture2D;
    if (m_Spin.IsWindow())
        m_Spin.SetValue(255);
    if (auto* list = GetControl<gui::ComboBox>(kType))
        for (int i = 0; i < list->GetCount(); ++i)
            if (int(list->GetItemData(i)) == m_Kind)
                list->SetCurSel(i);
    EnableParameters(false);
}

// Copies the name with its alias but without options, as those are split off while the dialog is
// open. The added zero byte ends the string for whoever reads the clipboard.
void MatEditorTexturePropDlg::CopyPath()
{
    if (!gui::OpenClipboard(this))
        return;
    gui::EmptyClipboard();
    std::vector<uint8_t> bytes(m_TextureName.begin(), m_TextureName.end());
    bytes.push_back(0);
    gui::SetClipboardData(GetTextClipboardFormat(), std::move(bytes));
    gui::CloseClipboard();
}

bool MatEditorTexturePropDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
        case kChange: {
            gui::FileDialogRequest request;
            request.open = true;
            request.title = "Open Texture";
            request.filter = "DDS Texture (*.dds)|*.dds|Targa Image (*.tga)|*.tga|BMP Image (*.bmp)|*.bmp||";
            request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_NONETWORKBUTTON;
            if (const char* folder = GetPathID("textures"); folder && *folder)
                request.initialPath = folder;
            std::error_code ec;
            // A file dialog can change the working directory of the process. It is put back before
            // the chosen path is used, so that relative paths elsewhere still resolve; if it could
            // not be read, nothing is restored.
            const std::filesystem::path before = std::filesystem::current_path(ec);
            const bool chosen = gui::RunFileDialog(request);
            if (!ec)
                std::filesystem::current_path(before, ec);
            if (chosen && !request.paths.empty())
                SetChosenFile(request.paths.front());
            return true;
        }
        case kClear: ClearTexture(); return true;
        case kCopy: CopyPath(); return true;
        default: break;
        }
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// Builds the full name again, and must read the controls before the base class finishes the
// destruction. A cubemap with 3 mips adds "<cube=true,mips=3>", and 0 mips is written as
// "mips=none". A 2D texture with 255 mips gets no options, so its name stays bare.
void MatEditorTexturePropDlg::OnDestroy()
{
    std::string options;
    auto* list = GetControl<gui::ComboBox>(kType);
    const int sel = list ? list->GetCurSel() : -1;
    const int kind = sel >= 0 ? int(list->GetItemData(sel)) : 0;
    if (kind == kCubemap)
        options = "<cube=true";
    else if (kind == kVolume)
        options = "<volume=true";
    if (m_Spin.IsWindow())
        m_Mips = int(m_Spin.GetValue());
    if (m_Mips != 255) {
        options += options.empty() ? "<" : ",";
        options += m_Mips == 0 ? std::string("mips=none") : "mips=" + std::to_string(m_Mips);
    }
    // An empty name is no texture: options alone would make a name of their own.
    if (!options.empty() && !m_TextureName.empty())
        m_TextureName += options + ">";
    gui::Dialog::OnDestroy();
}

} // namespace Zint
