/*
 * Shows one material in two panels and writes edits straight back into it. The texture panel keeps
 * a slot table built when its dialog is created; SetMaterial relabels that table from the shader's
 * description, then ShowTextureName and ShowPreview bring buttons, radios and image into step with
 * the material. The parameter panel builds a new property grid for each material:
 * DeclareProperties turns values into rows, and OnPropertyChanged takes an edited row back by its
 * id. A new shader can change the set of rows, so that edit ends in a posted message that has the
 * owning window update.
 */
#include "Panels/MatEditorRollouts.h"

#include "Dialogs/MaterialDialogs.h"
#include "Panels/MaterialTemplates.h"
#include "Panels/MaterialsDesc.h"
#include "Panels/TerrainMaterialsDlg.h"
#include "Panels/TerrainTextureRollout.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "Shell/EditorView.h"

#include "Kernel/ColorRef.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/TextHelpers.h"
#include "Platform/ui/Controls.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr uint32_t kPreviewSize = 256;
constexpr uint32_t kGridImages = 160;
// Posted by SetShaderByIndex and handled in WindowProc of the same rollout.
constexpr uint32_t kUpdateMaterialMsg = WM_USER + 0x151;
// The position in this list is the numeric blend mode: the row starts at GetBlendMode and its
// index goes back to SetBlendMode unchanged, so the entries must stay in the order of the mode
// values.
constexpr const char* kBlendModes = "None|AlphaTest|AlphaBlend|Additive|AdditiveBlur";

struct SlotIds {
    const char* label;
    uint32_t button, radio, labelStatic;
};
// In slot order, because an index into m_Slots is also used as the material's texture index. The
// captions hold only until SetMaterial gets a material and overwrites them from its description.
constexpr SlotIds kSlotIds[MatEditorTextureRollout::kNumSlots] = {
    {"Diffuse", 1098, 1026, 1163}, {"Normal", 1103, 1027, 1164}, {"", 1099, 1028, 1165},
    {"", 1100, 1029, 1166},        {"", 1101, 1030, 1167},       {"", 1102, 1031, 1168},
};

// Slots count from 0 in the code and from 1 on screen: slot 2 reads "Texture 3:".
std::string EmptySlotLabel(int slot) { return "Texture " + std::to_string(slot + 1) + ":"; }

// Rounds to the nearest integer, so a byte stored as value / 255 comes back unchanged even when
// the product lands just below it. The result is not clamped: 2.0 gives 510.
int ToByte(float v) { return int(std::lround(v * 255.0f)); }

} // namespace

// ---- MatEditorTextureRollout ----

MatEditorTextureRollout::MatEditorTextureRollout() : RolloutPanel(IDD_MATERIAL_TEXTURES) { RegisterMaterialTemplates(); }

MatEditorTextureRollout::~MatEditorTextureRollout() = default;

void MatEditorTextureRollout::OnRolloutCreated()
{
    // Cleared first, so that creating the dialog again does not append a second set of slots.
    m_Slots.clear();
    for (const SlotIds& s : kSlotIds)
        m_Slots.push_back({s.label, s.button, s.radio, s.labelStatic});
    // A radio stays disabled until ShowTextureName finds a texture name in its slot.
    for (const Slot& s : m_Slots)
        if (gui::Window* radio = GetDlgItem(s.radio))
            radio->EnableWindow(false);
    if (gui::Window* control = GetDlgItem(kPreview))
        m_Preview.Attach(*control, false);
    ShowPreview(-1);
    if (auto* alpha = GetControl<gui::Button>(kAlphaLayer))
        alpha->SetCheck(g_texture_preview_use_alpha.GetBool() ? 1 : 0);
}

void MatEditorTextureRollout::FillButtonFace()
{
    // The mask removes the alpha given to ColorRefToArgb, which leaves the dialog's face colour
    // with an alpha of zero.
    if (CBitmapDib* dib = m_Preview.GetBitmap())
        dib->Fill(ColorRefToArgb(GetSysColor(COLOR_BTNFACE), 255) & 0x00FFFFFFu);
    m_Preview.Invalidate(false);
}

// Works in two passes: the first settles the labels, the second enables controls by label and
// picks the first slot with a texture name for the preview.
void MatEditorTextureRollout::SetMaterial(Material* material)
{
    m_Material = material;
    // Without a material the labels and the enabled state of the buttons stay as they were; Clear
    // resets those as well.
    if (!material) {
        for (const Slot& s : m_Slots) {
            SetDlgItemText(s.button, "None");
            if (auto* radio = GetControl<gui::Button>(s.radio))
                radio->SetCheck(0);
        }
        m_PreviewSlot = -1;
        FillButtonFace();
        Invalidate(false);
        return;
    }
    const MaterialDesc* desc = FindMaterialDesc(*material);
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        // The text from the last '#' on is not shown: "Detail#1" becomes "Detail" and reads
        // "Detail:". A label that ends up empty marks the slot as unused by this shader, and the
        // second pass disables its controls. With no description that is the case for all slots.
        std::string label = desc ? desc->textureLabels[i].substr(0, 511) : std::string();
        if (const size_t hash = label.rfind('#'); hash != std::string::npos)
            label.erase(hash);
        m_Slots[i].label = label;
        SetDlgItemText(m_Slots[i].labelStatic, label.empty() ? EmptySlotLabel(int(i)) : label.substr(0, 249) + ":");
    }
    int preview = -1;
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        const Slot& s = m_Slots[i];
        gui::Window* button = GetDlgItem(s.button);
        if (!s.label.empty()) {
            if (button)
                button->EnableWindow(true);
            // ShowTextureName stands before the preview test on purpose: with the order swapped,
            // slots after the first textured one would keep the names of the previous material.
            if (ShowTextureName(int(i)) && preview < 0)
                preview = int(i);
        } else {
            if (button) {
                button->EnableWindow(false);
                button->SetWindowText("None");
            }
            if (gui::Window* radio = GetDlgItem(s.radio))
                radio->EnableWindow(false);
        }
    }
    ShowPreview(preview);
    Invalidate(false);
}

// Returns whether the slot has a texture name, not whether a texture is loaded for it; ShowPreview
// checks the latter. The radio can be chosen only while there is a name.
bool MatEditorTextureRollout::ShowTextureName(int slot)
{
    const Slot& s = m_Slots[size_t(slot)];
    const char* name = m_Material && slot < Material::MAX_NUM_TEXTURES ? m_Material->GetTextureName(slot) : nullptr;
    gui::Window* radio = GetDlgItem(s.radio);
    if (!name || !*name) {
        SetDlgItemText(s.button, "None");
        if (radio)
            radio->EnableWindow(false);
        return false;
    }
    if (radio)
        radio->EnableWindow(true);
    SetDlgItemText(s.button, MaterialTextureShownName(name));
    return true;
}

// Passing -1 clears the preview. A slot out of range or without a loaded texture ends the same
// way: blank face, no radio checked, m_PreviewSlot -1.
void MatEditorTextureRollout::ShowPreview(int slot)
{
    if (!m_Preview.IsWindow())
        return;
    Texture* texture = nullptr;
    if (m_Material && slot >= 0 && slot < Material::MAX_NUM_TEXTURES && slot < int(m_Slots.size()))
        texture = m_Material->GetTexture(slot);
    // All radios are cleared before one is set, so no earlier choice stays checked beside the new
    // one.
    for (const Slot& s : m_Slots)
        if (auto* radio = GetControl<gui::Button>(s.radio))
            radio->SetCheck(0);
    m_PreviewSlot = texture ? slot : -1;
    if (!texture) {
        FillButtonFace();
        return;
    }
    ShowTexturePreview(m_Preview, texture, kPreviewSize);
    if (auto* radio = GetControl<gui::Button>(m_Slots[size_t(slot)].radio))
        radio->SetCheck(1);
}

// Enables the button of unlabelled slots too; the next SetMaterial with a material sets each
// button by its label again.
void MatEditorTextureRollout::EnableControls()
{
    for (const Slot& s : m_Slots)
        if (gui::Window* button = GetDlgItem(s.button))
            button->EnableWindow(true);
}

// SetMaterial has to come first: it drops the material and puts "None" on the buttons, but leaves
// them enabled and the captions in place, which the loop then resets.
void MatEditorTextureRollout::Clear()
{
    SetMaterial(nullptr);
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (gui::Window* button = GetDlgItem(m_Slots[i].button))
            button->EnableWindow(false);
        SetDlgItemText(m_Slots[i].labelStatic, EmptySlotLabel(int(i)));
    }
    ShowPreview(-1);
}

void MatEditorTextureRollout::OnEditTexture(uint32_t buttonId)
{
    if (!m_Material)
        return;
    int slot = -1;
    for (size_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].button == buttonId)
            slot = int(i);
    // Also catches a button id that belongs to no slot, as slot is still -1 then.
    if (slot < 0 || slot >= Material::MAX_NUM_TEXTURES)
        return;
    MatEditorTexturePropDlg dlg(this);
    if (const char* name = m_Material->GetTextureName(slot))
        dlg.m_TextureName = name;
    if (dlg.DoModal() == IDCANCEL)
        return;
    // An empty name is passed as null to empty the slot. The name is set before ReloadTexture so
    // that the reload works from the new one.
    m_Material->SetTextureName(slot, dlg.m_TextureName.empty() ? nullptr : dlg.m_TextureName.c_str());
    m_Material->ReloadTexture(slot);
    int preview = slot;
    // If the slot was emptied, the preview moves to the first slot that still has a name: with
    // slot 0 emptied and names in 1 and 3 it tries slot 1. With no names left it stays -1 and the
    // preview goes blank.
    if (!ShowTextureName(slot)) {
        preview = -1;
        for (int i = 0; i < int(m_Slots.size()) && preview < 0; ++i)
            if (const char* name = m_Material->GetTextureName(i); name && *name)
                preview = i;
    }
    ShowPreview(preview);
    Invalidate(false);
    RedrawEditorView();
}

// Stores the switch in the console variable, then shows the material again so that the preview is
// made under the new setting. SetMaterial chooses the preview slot anew, so a slot picked by radio
// gives way to the first labelled one with a texture name.
void MatEditorTextureRollout::OnAlphaLayer()
{
    auto* box = GetControl<gui::Button>(kAlphaLayer);
    g_texture_preview_use_alpha.SetBool(box && box->GetCheck() != 0);
    SetMaterial(m_Material);
}

bool MatEditorTextureRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word is the control id and the high word the notification code; anything but a click
    // goes to the base class.
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    if (id == kAlphaLayer) {
        OnAlphaLayer();
        return true;
    }
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (id == m_Slots[i].radio) {
            ShowPreview(int(i));
            Invalidate(false);
            return true;
        }
        if (id == m_Slots[i].button) {
            OnEditTexture(id);
            return true;
        }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

// ---- MatEditorParamRollout ----

MatEditorParamRollout::MatEditorParamRollout(MaterialDialog* window) : RolloutPanel(IDD_MATERIAL_PARAMS), m_Window(window)
{
    RegisterMaterialTemplates();
}

MatEditorParamRollout::~MatEditorParamRollout() = default;

// BuildGrid and SetMaterial also call this to drop the grid, so it has to work when there is none.
// The window is destroyed while its CPropertyCtrl object still exists, and the object is freed
// after that.
void MatEditorParamRollout::OnRolloutRemoved()
{
    if (m_Grid && m_Grid->GetGridCtrl().IsWindow())
        m_Grid->GetGridCtrl().DestroyWindow();
    m_Grid.reset();
}

// The skin and model are kept for OnPropertyChanged, which updates the skin's alpha flags and the
// model's lightmap info. None of the three pointers is owned here, so they must be replaced or set
// to null before their objects go away.
void MatEditorParamRollout::SetMaterial(ZmfModelRef* model, Skin* skin, Material* material)
{
    m_Model = model;
    m_Skin = skin;
    m_Material = material;
    if (material) {
        BuildGrid();
    } else {
        OnRolloutRemoved();
    }
}

// Replaces the grid as a whole; without a window it only removes the old one. m_Grid is set last,
// so it stays null after a failed Create and while the rows are being filled.
void MatEditorParamRollout::BuildGrid()
{
    OnRolloutRemoved();
    if (!IsWindow())
        return;
    const gui::Rect client = GetClientRect();
    auto grid = std::make_unique<CPropertyCtrl>();
    if (!grid->Create(gui::Rect{10, 10, client.right - 10, client.bottom - 43}, this, kGridId,
                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return;
    grid->SetCellColor(0xFAFAFA);
    grid->SetBackgroundColor(0xDCDCDC);
    DeclareProperties(*grid);
    grid->LoadImageList(kGridImages);
    grid->SetColumnWidth(0, 18);
    grid->SetColumnWidth(1, 100);
    // The columns add up to the grid's width: with a client width of 300 the grid is 280 wide, and
    // 18 + 100 + 162 is 280. A change to the side margins or to another column has to be carried
    // into the 138.
    grid->SetColumnWidth(2, client.right - 138);
    grid->Populate();
    m_Grid = std::move(grid);
}

// A constant's row id gives its kind, not its identity: all single floats share kRowFloat, for
// example. ApplyShaderParam therefore finds the constant by the row's name, so the names given
// here must match the description.
void MatEditorParamRollout::DeclareProperties(CPropertyCtrl& ctrl)
{
    ctrl.SetChangeCallback([this](CPropertyCtrl&, DeclProperty& record) { OnPropertyChanged(record); });
    ctrl.AddCategory(nullptr, true);
    Material* m = m_Material;
    if (!m)
        return;
    const std::string alias = MaterialDescName(*m);
    int shader = 0;
    std::string shaders;
    // The list position is the alias index that SetShaderByIndex gets back, so an alias without a
    // name still adds an empty entry. If none matches the material's alias, the row starts at
    // entry 0.
    for (int i = 0; i < Shader::GetNumShaderAliases(); ++i) {
        const char* name = Shader::GetShaderAliasName(i);
        shaders += (i ? "|" : "") + std::string(name ? name : "");
        if (shader == 0 && name && StringEqualsNoCase(name, alias.c_str()))
            shader = i;
    }
    ctrl.AddList("Shader", shader, shaders, kRowShader);
    auto live = [](DeclProperty* record) {
        if (record)
            record->live = 1;
    };
    // Alpha is the top byte of the diffuse colour: 0x80FFFFFF shows as 128. The lower limit of 1
    // is the same as in OnPropertyChanged.
    live(ctrl.AddInt("Alpha", int(m->GetDiffuseColor() >> 24), kRowAlpha, 1, 255));
    ctrl.AddList("BlendMode", int(m->GetBlendMode()), kBlendModes, kRowBlendMode);
    live(ctrl.AddInt("AlphaRef", m->GetAlphaRef(), kRowAlphaRef, 0, 255));
    live(ctrl.AddFloat("SpecStrength", m->GetSpecularStrength(), kRowSpecStrength, 0.0f, 16.0f, 0.001f));
    live(ctrl.AddFloat("SpecGloss", m->GetSpecularGloss(), kRowSpecGloss, 0.0f, 1024.0f, 0.001f));
    live(ctrl.AddInt("Glow", m->GetBloom(), kRowGlow, 0, 255));
    live(ctrl.AddInt("RenderStateId", int(m->GetRenderId()), kRowRenderStateId, 0, 10000000));
    ctrl.AddFloat("LightmapBrightness", m->GetLightmapBrightness(), kRowLightmapBrightness, 0.0f, 256.0f, 0.001f);
    ctrl.AddBool("LightmapOcclusion", m->GetRenderOcclusion(), kRowLightmapOcclusion);
    const std::vector<std::string>& surfaces = GetSurfaceMaterials();
    if (!surfaces.empty()) {
        const char* type = m->GetSurfaceType();
        // An empty surface type is shown as "Generic", and OnPropertyChanged stores "Generic" as
        // an empty type again.
        const std::string current = type && *type ? type : "Generic";
        int index = 0;
        std::string choices;
        for (size_t i = 0; i < surfaces.size(); ++i) {
            choices += (i ? "|" : "") + surfaces[i];
            if (index == 0 && StringEqualsNoCase(surfaces[i].c_str(), current.c_str()))
                index = int(i);
        }
        ctrl.AddList("Surface", index, choices, kRowSurface);
    }
    // The rows so far need no description; the shader constants below do.
    const MaterialDesc* desc = FindMaterialDesc(*m);
    if (!desc)
        return;
    const float* constants = m->GetConstants();
    for (const MaterialParamDesc& p : desc->params) {
        const int r = p.reg, c = p.component;
        // Registers and components past 3 get no row, which also keeps the reads below inside the
        // first sixteen floats of the constants.
        if (r >= 4 || c >= 4)
            continue;
        const float* v = constants + 4 * r;
        float values[4] = {-1, -1, -1, -1};
        switch (p.kind) {
        case MATPARAM_FLOAT: live(ctrl.AddFloat(p.name, v[c], kRowFloat, -1000000.0f, 1000000.0f, 0.001f)); break;
        case MATPARAM_FLOAT3:
            // The vector is cut at the end of its register: starting at component 2, the first two
            // values come from z and w and the third stays -1.
            for (int i = c; i < std::min(c + 3, 4); ++i)
                values[i - c] = v[i];
            live(ctrl.AddVector3(p.name, values, kRowFloat3, -1000000.0f, 1000000.0f, 0.001f));
            break;
        case MATPARAM_FLOAT4:
            for (int i = c; i < 4; ++i)
                values[i - c] = v[i];
            live(ctrl.AddVector4(p.name, values, kRowFloat4, -1000000.0f, 1000000.0f, 0.001f));
            break;
        case MATPARAM_COLOR: {
            auto at = [&](int i) { return i < 4 ? v[i] : 0.0f; };
            // Red goes into the low byte: (1.0, 0.5, 0.0) becomes 255, 128 and 0, packed as
            // 0x0080FF. Components past w count as 0, and values outside 0 to 1 are clamped in the
            // row only, not in the material.
            const uint32_t color = uint32_t(std::clamp(ToByte(at(c)), 0, 255)) |
                                   uint32_t(std::clamp(ToByte(at(c + 1)), 0, 255)) << 8 |
                                   uint32_t(std::clamp(ToByte(at(c + 2)), 0, 255)) << 16;
            ctrl.AddColor(p.name, color, kRowColor);
            // ApplyShaderParam relies on this suffix and takes its five letters off to find the
            // colour.
            live(ctrl.AddInt(p.name + "Alpha", ToByte(at(c + 3)), kRowColorAlpha, 0, 255));
            break;
        }
        // MATPARAM_DEFCONST ends here and has no row.
        default: break;
        }
    }
}

// Runs inside the grid's change callback, so nothing called from here may destroy the grid.
// Integers are limited before the casts to narrower or unsigned types, which would otherwise wrap.
void MatEditorParamRollout::OnPropertyChanged(const DeclProperty& record)
{
    Material* m = m_Material;
    if (!m)
        return;
    bool lightmap = false;
    switch (record.id) {
    case kRowBlendMode:
        m->SetBlendMode(uint32_t(std::max(0, record.intValue)));
        // The skin holds alpha flags of its own, which have to follow the new blend mode.
        if (m_Skin)
            m_Skin->UpdateAlphaFlags();
        break;
    case kRowAlphaRef: m->SetAlphaRef(uint16_t(std::clamp(record.intValue, 0, 255))); break;
    case kRowSpecStrength: m->SetSpecularStrength(record.floatValue[0]); break;
    case kRowSpecGloss: m->SetSpecularGloss(record.floatValue[0]); break;
    case kRowShader: SetShaderByIndex(record.intValue); break;
    case kRowAlpha:
        // Replaces the top byte and keeps the colour in the lower 24 bits.
        m->SetDiffuseColor(uint32_t(std::clamp(record.intValue, 1, 255)) << 24 | (m->GetDiffuseColor() & 0xFFFFFFu));
        break;
    case kRowGlow: m->SetBloom(uint8_t(std::clamp(record.intValue, 0, 255))); break;
    case kRowFloat:
    case kRowFloat3:
    case kRowFloat4:
    case kRowColor:
    case kRowColorAlpha: ApplyShaderParam(record); break;
    case kRowSurface: {
        const std::vector<std::string> choices = record.Choices();
        if (record.intValue >= 0 && record.intValue < int(choices.size())) {
            const std::string& entry = choices[size_t(record.intValue)];
            m->SetSurfaceType(StringEqualsNoCase(entry.c_str(), "Generic") ? "" : entry.c_str());
        }
        break;
    }
    case kRowLightmapBrightness:
        m->SetLightmapBrightness(record.floatValue[0]);
        lightmap = true;
        break;
    case kRowLightmapOcclusion:
        m->SetRenderOcclusion(record.intValue != 0);
        lightmap = true;
        break;
    case kRowRenderStateId: m->SetRenderId(uint32_t(std::max(0, record.intValue))); break;
    default: break;
    }
    // Without a lightmap storage or a model the new setting is in the material alone.
    if (lightmap && g_LightmapInfoStorage && m_Model)
        m_Model->SyncLightmapInfo(*g_LightmapInfoStorage);
    RedrawEditorView();
}

// Reads the whole register, changes the components the row stands for and writes all four back, so
// that other parameters packed into the same register keep their values.
void MatEditorParamRollout::ApplyShaderParam(const DeclProperty& record)
{
    Material* m = m_Material;
    const MaterialDesc* desc = m ? FindMaterialDesc(*m) : nullptr;
    if (!desc)
        return;
    std::string row = record.name.substr(0, 511);
    // "TintAlpha" is looked up as "Tint": the alpha row has no parameter of its own in the
    // description.
    if (record.id == kRowColorAlpha)
        row.erase(row.size() >= 5 ? row.size() - 5 : 0);
    const MaterialParamDesc* p = desc->FindParam(row.c_str());
    if (!p || p->reg >= 4 || p->component >= 4)
        return;
    D3DXVECTOR4 value = m->GetConstant(p->reg);
    float* v = &value.x;
    const int c = p->component;
    // Stops at w like the rows do: three values from component 2 fill z and w, and the third is
    // dropped.
    auto write = [&](const float* from, int count) {
        for (int i = 0; i < count && c + i < 4; ++i)
            v[c + i] = from[i];
    };
    switch (record.id) {
    case kRowFloat: write(record.floatValue, 1); break;
    case kRowFloat3: write(record.floatValue, 3); break;
    case kRowFloat4: write(record.floatValue, 4); break;
    case kRowColor: {
        const uint32_t color = record.Color();
        // The reverse of the packing in DeclareProperties: 0x0080FF gives 1.0, about 0.502 and 0.
        const float rgb[3] = {float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                              float((color >> 16) & 0xFF) / 255.0f};
        write(rgb, 3);
        break;
    }
    case kRowColorAlpha:
        // Only a colour that starts at x has its alpha in the same register; for any other start
        // the register is written back unchanged.
        if (c == 0)
            v[3] = float(record.intValue) / 255.0f;
        break;
    default: return;
    }
    m->SetConstant(p->reg, value);
}

void MatEditorParamRollout::SetShaderByIndex(int index)
{
    const char* name = Shader::GetShaderAliasName(index);
    // Choosing the current shader again stops here and causes no rebuild.
    if (!name || !m_Material || StringEqualsNoCase(name, m_Material->GetShaderName().c_str()))
        return;
    m_Material->SetShaderName(name);
    // The window rebuilds this grid: not from inside the grid's own callback.
    if (m_Window && !m_UpdateQueued && IsWindow())
        m_UpdateQueued = PostMessage(kUpdateMaterialMsg);
}

int64_t MatEditorParamRollout::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam)
{
    if (msg == kUpdateMaterialMsg) {
        // The flag lets several shader changes share one posted message. It is cleared before
        // UpdateMaterial, so a change made during the update can queue another.
        if (m_UpdateQueued) {
            m_UpdateQueued = false;
            if (m_Window)
                m_Window->UpdateMaterial();
        }
        return 0;
    }
    return RolloutPanel::WindowProc(msg, wParam, lParam);
}

void MatEditorParamRollout::OnEditAnimation()
{
    if (!m_Material)
        return;
    MatEditAnimationDlg dlg(this, m_Material);
    if (const MaterialDesc* desc = FindMaterialDesc(*m_Material))
        dlg.m_ConstantNames = &desc->constantNames;
    dlg.DoModal();
}

bool MatEditorParamRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == kEditAnimation && gui::HiWord(wParam) == BN_CLICKED) {
        OnEditAnimation();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
