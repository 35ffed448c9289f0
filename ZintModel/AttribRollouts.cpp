/*
 * Builds and runs two material editor pages for the plug-in's attributes, one for skins and one
 * for the surface type. The pages fill their controls from the attribute's first parameter block
 * and write a user's change straight back to it. On the skin page ShowSkin fills the controls from
 * one skin, while OnCommand and OnNotify carry edits the other way, with modal dialogs for
 * shaders, textures and constants. In both pages m_init is up while code fills the controls, so
 * that the change messages this causes are not taken for user input. The constructors register the
 * dialog templates, which must exist before a page is created.
 */
#include "ZintModel/AttribRollouts.h"

#include "ZintModel/AttribDialogs.h"
#include "ZintModel/PlugIn.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/CommonControls.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint::ZintModel {

using namespace dlg1062;
using gui::ControlKind;

namespace {

// The position in this list is the blend mode stored for a skin, so "Alpha Blend" is 2. The combo
// box has no sort style and keeps this order; a new name also needs the upper bound of 4 in
// ShowSkin raised.
constexpr const char* kBlendNames[] = {"None", "Alpha Test", "Alpha Blend", "Additive", "Additive Blur"};
constexpr uint32_t kPage = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

}  // namespace

// Both templates are registered in one call, so finding the first is enough to know the second is
// there too. Each page's constructor calls this, and later calls return at once.
void RegisterAttribRolloutTemplates()
{
    if (gui::FindDialogTemplate(kTemplate))
        return;
    // The Custom controls in both templates name the class SysTreeView32, which has to be
    // registered before a page with such a control can be created.
    gui::RegisterTreeCtrlClass();
    {
        gui::DialogTemplate t;
        t.id = kTemplate;
        t.rect = {0, 0, 160, 264};
        t.style = kPage;
        auto label = [&](const char* text, gui::Rect r) { t.Add(0xFFFF, ControlKind::Label, text, r); };
        t.Add(0xFFFF, ControlKind::GroupBox, "Skin:", {4, 2, 156, 32});
        label("Number:", {8, 15, 36, 23});
        t.Add(kSkinEdit, ControlKind::Edit, "", {38, 13, 66, 25}, kEdit);
        // With UDS_SETBUDDYINT the spinner writes its position into the edit as a whole number.
        // The edit then reports EN_CHANGE, so arrow clicks and typing both end in SpinChanged.
        t.Add(kSkinSpin, ControlKind::Spin, "", {66, 13, 76, 25}, gui::UDS_SETBUDDYINT | gui::UDS_ALIGNRIGHT);
        t.Add(kSkinCount, ControlKind::Label, "", {80, 15, 100, 23});
        t.Add(kAdd, ControlKind::PushButton, "Add", {102, 12, 127, 26}, WS_TABSTOP);
        t.Add(kRemove, ControlKind::PushButton, "Remove", {129, 12, 154, 26}, WS_TABSTOP);
        label("Shader:", {4, 39, 36, 47});
        t.Add(kShader, ControlKind::PushButton, "???", {38, 36, 156, 50}, WS_TABSTOP);
        label("Blending:", {4, 56, 36, 64});
        // The height of a drop-down combo box includes its opened list, which is why this
        // rectangle reaches down over the rows below it.
        t.Add(kBlend, ControlKind::ComboBox, "", {38, 54, 156, 120}, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
        label("Glow Strength:", {4, 72, 60, 80});
        t.Add(kGlowEdit, ControlKind::Edit, "", {62, 70, 100, 82}, kEdit);
        // This spinner lacks UDS_SETBUDDYINT because its edit holds a fraction, which a
        // whole-number position would overwrite. OnNotify moves the text instead.
        t.Add(kGlowSpin, ControlKind::Spin, "", {100, 70, 110, 82}, gui::UDS_ALIGNRIGHT);
        label("Alpha Test:", {4, 88, 60, 96});
        t.Add(kAlphaEdit, ControlKind::Edit, "", {62, 86, 100, 98}, kEdit);
        t.Add(kAlphaSpin, ControlKind::Spin, "", {100, 86, 110, 98}, gui::UDS_SETBUDDYINT | gui::UDS_ALIGNRIGHT);
        t.Add(0xFFFF, ControlKind::GroupBox, "Texture maps:", {4, 104, 156, 184});
        const char* slots[] = {"Diffuse:", "Normal:", "Environment:", "Texture 4:", "Texture 5:"};
        for (int i = 0; i < 5; ++i) {
            // Rows are 14 units apart: the first button spans 114 to 126 and the fifth 170 to 182,
            // just inside the group box that ends at 184.
            const int y = 114 + 14 * i;
            t.Add(kSlotLabels[i], ControlKind::Label, slots[i], {8, y + 2, 60, y + 10});
            t.Add(kSlotButtons[i], ControlKind::PushButton, "None", {62, y, 152, y + 12}, WS_TABSTOP);
        }
        t.Add(0xFFFF, ControlKind::GroupBox, "Properties:", {4, 188, 156, 260});
        t.Add(kConstants, ControlKind::Custom, "", {8, 198, 152, 256}, WS_BORDER | WS_TABSTOP | TVS_SHOWSELALWAYS).className =
            "SysTreeView32";
        gui::RegisterDialogTemplate(std::move(t));
    }
    {
        gui::DialogTemplate t;
        t.id = 112;
        t.rect = {0, 0, 160, 100};
        t.style = kPage;
        t.Add(0xFFFF, ControlKind::GroupBox, "Surface type:", {4, 2, 156, 96});
        // CBS_SORT orders the names in the list, so a row number says nothing about the place in
        // SurfaceTypes(). SurfaceAttribRollout::OnCommand therefore stores the text of the row,
        // not its index.
        t.Add(1022, ControlKind::ComboBox, "", {8, 12, 152, 90}, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP);
        t.Add(1041, ControlKind::Custom, "", {8, 30, 152, 76}, WS_BORDER | WS_DISABLED).className = "SysTreeView32";
        t.Add(1038, ControlKind::PushButton, "Add", {8, 79, 60, 92}, WS_DISABLED);
        t.Add(1042, ControlKind::PushButton, "Remove", {64, 79, 116, 92}, WS_DISABLED);
        gui::RegisterDialogTemplate(std::move(t));
    }
}

// ---- 1062 ----

MatAttribRollout::MatAttribRollout(Host::CustAttrib& attrib) : gui::Dialog(kTemplate, nullptr), m_skins(*attrib.GetParamBlock(0))
{
    RegisterAttribRolloutTemplates();
}

// The spinners get their buddies and ranges and the combo box its names before ShowCount and
// ShowSkin set positions and selections in them. m_init stays up for the whole of it, so filling
// the page does not write to the block.
bool MatAttribRollout::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_init = true;
    ReadShaderFxConfig();
    if (auto* s = GetControl<gui::SpinCtrl>(kSkinSpin))
        s->SetBuddy(GetDlgItem(kSkinEdit));
    if (auto* s = GetControl<gui::SpinCtrl>(kAlphaSpin)) {
        s->SetBuddy(GetDlgItem(kAlphaEdit));
        s->SetRange32(0, 255);
    }
    if (auto* blend = GetControl<gui::ComboBox>(kBlend))
        for (const char* b : kBlendNames)
            blend->AddString(b);
    ShowCount();
    // The block counts the current skin from 1, while m_shown and the per-skin calls count from 0.
    ShowSkin(m_skins.CurrentSkin() - 1);
    m_init = false;
    return true;
}

// Brings the skin count, the spinner's range and the skin number in line with the block, without
// touching the rest of the page. With no skins the range is still 1 to 1.
void MatAttribRollout::ShowCount()
{
    const int count = m_skins.GetSkinCount();
    // The old flag is saved and put back rather than cleared, since OnInitDialog calls this with
    // the flag already up and still has controls to fill afterwards.
    const bool was = m_init;
    m_init = true;
    SetDlgItemText(kSkinCount, std::to_string(count));
    if (auto* s = GetControl<gui::SpinCtrl>(kSkinSpin)) {
        s->SetRange32(1, std::max(1, count));
        s->SetPos32(m_skins.CurrentSkin());
    }
    SetDlgItemText(kSkinEdit, std::to_string(m_skins.CurrentSkin()));
    m_init = was;
}

// Makes the tree text of a constant: its name, then its value in the form its kind calls for. A
// float of 0.5 reads "0.500"; a kind without a case shows the name alone. The name is cut to 512
// characters to leave room for the numbers, and snprintf keeps the whole within the buffer.
std::string MatAttribRollout::ConstantText(const MatSkins::ConstantRow& c) const
{
    char buf[640];
    const float* v = c.value;
    const std::string name = c.name.substr(0, 512);
    switch (c.kind) {
    case kConstFloat: std::snprintf(buf, sizeof buf, "%s = %5.3f", name.c_str(), double(v[0])); break;
    case kConstFloat3:
        std::snprintf(buf, sizeof buf, "%s = { %5.3f, %5.3f, %5.3f }", name.c_str(), double(v[0]), double(v[1]), double(v[2]));
        break;
    case kConstFloat4:
        std::snprintf(buf, sizeof buf, "%s = { %5.3f, %5.3f, %5.3f, %5.3f }", name.c_str(), double(v[0]), double(v[1]),
                      double(v[2]), double(v[3]));
        break;
    case kConstColor: {
        int b[4];
        // Each component is scaled to a byte and its fraction dropped, so 0.5 gives 127 and 1.0
        // gives 255. The clamp keeps the product inside the range of int, where the conversion is
        // defined; the upper bound is the largest float below 2 to the 31st. The mask then keeps
        // the low eight bits, so 1.5 becomes 382 and shows as 126.
        for (int i = 0; i < 4; ++i)
            b[i] = int(std::clamp(v[i] * 255.0f, -2147483648.0f, 2147483520.0f)) & 0xFF;
        std::snprintf(buf, sizeof buf, "%s = { %d, %d, %d, %d }", name.c_str(), b[0], b[1], b[2], b[3]);
        break;
    }
    default: std::snprintf(buf, sizeof buf, "%s", name.c_str()); break;
    }
    return buf;
}

void MatAttribRollout::ShowSkin(int s)
{
    const bool was = m_init;
    m_init = true;
    s = std::max(0, s);
    m_shown = s;
    if (auto* tree = GetControl<gui::TreeCtrl>(kConstants)) {
        tree->DeleteAllItems();
        for (const MatSkins::ConstantRow& c : m_skins.Constants(s)) {
            const HTREEITEM item = tree->InsertItem(ConstantText(c));
            // Packs the constant's index into the upper half and its kind into the lower 16 bits,
            // so index 3 with kind 2 gives 0x30002. EditConstant takes the two apart again.
            tree->SetItemData(item, uint64_t(uint32_t(c.index) << 16 | uint32_t(c.kind & 0xFFFF)));
        }
    }
    const std::string shaderName = m_skins.Shader(s);
    SetDlgItemText(kShader, s < m_skins.GetSkinCount() && !shaderName.empty() ? shaderName : "???");
    const ShaderDesc* shader = shaderName.empty() ? nullptr : FindShader(shaderName);
    // i also indexes kSlotLabels and kSlotButtons, which hold five ids each, so kShaderSlots must
    // not exceed 5.
    for (int i = 0; i < kShaderSlots; ++i) {
        const bool on = shader && !shader->slots[i].empty();
        std::string label = "Texture " + std::to_string(i + 1), button = "None";
        if (on) {
            std::string name, def;
            SplitSlotText(shader->slots[i], name, def, 256);
            label = name.size() < 254 ? name + ":" : name;
            MatSkins::TextureRow row;
            // A texture stored for this skin wins; without one the button shows the default that
            // the shader's slot text names. Slots the shader does not use keep "None" and are
            // disabled below.
            button = m_skins.FindTexture(name, s, row) ? SourceLabel(row.source) : SourceLabel(def);
        }
        SetDlgItemText(kSlotLabels[i], label);
        SetDlgItemText(kSlotButtons[i], button);
        for (uint32_t id : {kSlotLabels[i], kSlotButtons[i]})
            if (gui::Window* w = GetDlgItem(id))
                w->EnableWindow(on);
    }
    // An existing skin has its tables extended before the blending, alpha and glow values are read
    // from them. An index past the last skin leaves the tables alone.
    if (s < m_skins.GetSkinCount())
        m_skins.ExtendSkinTables(s);
    if (auto* blend = GetControl<gui::ComboBox>(kBlend))
        blend->SetCurSel(std::clamp(m_skins.BlendMode(s), 0, 4));
    if (auto* a = GetControl<gui::SpinCtrl>(kAlphaSpin))
        a->SetPos32(m_skins.AlphaRef(s));
    SetDlgItemText(kAlphaEdit, std::to_string(m_skins.AlphaRef(s)));
    SetDlgItemText(kGlowEdit, FloatText(m_skins.GlowWeight(s)));
    m_init = was;
}

// Takes the text of one of the three number edits into the block, whether it was typed or set by a
// spinner. Text that is not a number is ignored, so the last good value stays while the user is
// still typing. The limited value is not written back to the edit: typing 300 for alpha stores
// 255.
void MatAttribRollout::SpinChanged(uint32_t edit)
{
    if (m_init)
        return;
    double v = 0;
    if (!ParseNumberText(GetDlgItemText(edit), v))
        return;
    const int s = m_shown;
    if (edit == kSkinEdit) {
        // With four skins, typing 9 gives 4, which shows index 3 and stores 4 as the current skin.
        const int n = std::clamp(int(std::lround(v)), 1, std::max(1, m_skins.GetSkinCount()));
        ShowSkin(n - 1);
        m_skins.SetCurrentSkin(n);
        return;
    }
    if (s >= m_skins.GetSkinCount())
        return;
    if (edit == kAlphaEdit)
        m_skins.SetAlphaRef(s, std::clamp(int(std::lround(v)), 0, 255));
    else if (edit == kGlowEdit)
        m_skins.SetGlowWeight(s, float(std::clamp(v, 0.0, 1.0)));
}

bool MatAttribRollout::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.code == UDN_DELTAPOS && header.idFrom == kGlowSpin) {
        // The glow spinner steps its float edit by hundredths.
        StepFloatEdit(*this, kGlowEdit, static_cast<gui::SpinNotify&>(header).delta, 0.01, 0.0, 1.0);
        // A nonzero result to UDN_DELTAPOS keeps the spinner from moving its own position, so the
        // edit alone carries the value. Its EN_CHANGE then stores the new number through
        // SpinChanged.
        result = 1;
        return true;
    }
    if (header.code == NM_DBLCLK && header.idFrom == kConstants) {
        EditConstant();
        result = 1;
        return true;
    }
    return gui::Dialog::OnNotify(wParam, header, result);
}

// Edit and combo box notifications are told apart by their codes first. Past the BN_CLICKED test
// only button clicks remain, and they work on the skin shown and the count as they were before any
// dialog opened.
bool MatAttribRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code == EN_CHANGE && (id == kSkinEdit || id == kAlphaEdit || id == kGlowEdit)) {
        SpinChanged(id);
        return true;
    }
    if (id == kBlend && code == CBN_SELCHANGE) {
        auto* blend = GetControl<gui::ComboBox>(kBlend);
        if (!m_init && blend && m_shown < m_skins.GetSkinCount())
            m_skins.SetBlendMode(m_shown, std::max(0, blend->GetCurSel()));
        return true;
    }
    if (code != BN_CLICKED)
        return gui::Dialog::OnCommand(wParam, lParam);
    const int s = m_shown;
    const int count = m_skins.GetSkinCount();
    if (id == kShader && s < count) {
        SelectShaderDialog d(m_skins.Shader(s));
        // Picking the same shader again, in whatever case, changes nothing. A new one is stored by
        // name, then applied to the skin, and the page is refilled because labels, textures and
        // constants depend on it.
        if (d.DoModal() == IDOK && !d.Result().empty() && !Ascii::EqualsNoCase(d.Result(), m_skins.Shader(s))) {
            m_skins.SetShader(s, d.Result());
            m_skins.SetSkinShader(FindShader(d.Result()), s);
            ShowSkin(s);
        }
        return true;
    }
    if (id == kAdd) {
        NewSkinDialog d(count);
        d.DoModal();
        // Cancel leaves the result at -1, so the return value of DoModal is not needed. A result
        // of 0 adds a default skin, and 3 copies the skin at index 2.
        if (d.Result() >= 0 && count < kMaxSkins) {
            if (d.Result() == 0)
                m_skins.AddDefaultSkin();
            else
                m_skins.DuplicateSkin(d.Result() - 1);
            ShowCount();
        }
        return true;
    }
    if (id == kRemove) {
        // The last skin cannot be removed here, so removal leaves at least one.
        if (count <= 1)
            return true;
        if (gui::MessageBox("Remove skin?", "ZmfMaterial:", MB_YESNO | MB_ICONINFORMATION, this) == IDNO)
            return true;
        const int k = m_skins.CurrentSkin() - 1;
        m_skins.RemoveSkin(k);
        // The skin before the removed one is shown next: removing index 2 goes to index 1, stored
        // as 2, and removing index 0 stays at 0. SetCurrentSkin must come before ShowCount, which
        // reads the current skin back.
        const int next = std::max(k - 1, 0);
        m_skins.SetCurrentSkin(next + 1);
        ShowCount();
        ShowSkin(next);
        return true;
    }
    for (int i = 0; i < kShaderSlots; ++i)
        if (id == kSlotButtons[i]) {
            EditSlot(i);
            return true;
        }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// Lets the user edit the texture of one slot in a modal dialog, starting from the stored record
// or, without one, from an empty source with the default mips and options. The slot's name from
// the shader is the key under which the texture is found and added.
void MatAttribRollout::EditSlot(int slot)
{
    const int s = m_skins.CurrentSkin() - 1;
    const ShaderDesc* shader = FindShader(m_skins.Shader(s));
    if (!shader || shader->slots[slot].empty() || s >= m_skins.GetSkinCount())
        return;
    std::string name, def;
    SplitSlotText(shader->slots[slot], name, def, 256);
    MatSkins::TextureRow row;
    const bool existing = m_skins.FindTexture(name, s, row);
    TextureDialog::Record start;
    if (existing) {
        start.source = row.source;
        start.mips = row.mips;
        start.options = row.options;
    }
    TextureDialog d(name, start);
    if (d.DoModal() != IDOK)
        return;
    const TextureDialog::Record& r = d.Result();
    if (!existing) {
        // Choosing exactly the shader's default, with untouched mips and options, stores nothing,
        // so the slot goes on showing whatever default its shader gives.
        if (!def.empty() && Ascii::EqualsNoCase(r.source, def) && r.mips == 255 && r.options == 3)
            return;
        m_skins.AddTexture(name, r.source, r.mips, r.options, s);
    } else {
        m_skins.SetTexture(row.index, r.source, r.mips, r.options, s);
    }
    SetDlgItemText(kSlotButtons[slot], SourceLabel(r.source));
}

// Edits the selected constant on a fresh copy of the rows, then stores the value and rewrites that
// one tree item. As the tree is not rebuilt, the item handle stays good and the selection is kept.
void MatAttribRollout::EditConstant()
{
    auto* tree = GetControl<gui::TreeCtrl>(kConstants);
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (!item)
        return;
    const uint64_t data = tree->GetItemData(item);
    const int kind = int(data & 0xFF), index = int(data >> 16 & 0xFFFF);
    std::vector<MatSkins::ConstantRow> rows = m_skins.Constants(m_shown);
    // The row is looked up by its index in the block, not by its place in the tree; if it is gone,
    // nothing happens.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const MatSkins::ConstantRow& c) { return c.index == index; });
    if (row == rows.end())
        return;
    if (kind == kConstFloat || kind == kConstFloat3 || kind == kConstFloat4) {
        VectorDialog d(row->name, kind == kConstFloat ? 1 : kind == kConstFloat3 ? 3 : 4, row->value);
        if (d.DoModal() != IDOK)
            return;
        // All four floats are copied whatever the count, as both the dialog's value and the row
        // hold four.
        std::copy(d.Value(), d.Value() + 4, row->value);
    } else if (kind == kConstColor) {
        ColorDialog d(row->name, row->value);
        if (d.DoModal() != IDOK)
            return;
        std::copy(d.Value(), d.Value() + 4, row->value);
    } else {
        return;
    }
    m_skins.SetConstantValue(index, row->value);
    tree->SetItemText(item, ConstantText(*row));
}

// ---- 112 ----

SurfaceAttribRollout::SurfaceAttribRollout(Host::CustAttrib& attrib) : gui::Dialog(112, nullptr), m_block(*attrib.GetParamBlock(0))
{
    RegisterAttribRolloutTemplates();
}

bool SurfaceAttribRollout::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_init = true;
    if (auto* combo = GetControl<gui::ComboBox>(1022)) {
        for (const std::string& s : SurfaceTypes())
            combo->AddString(s);
        const Host::ParamID id = m_block.FindParamID("SurfaceType");
        // The -1 starts the search at the top of the list.
        combo->SelectString(-1, id >= 0 ? m_block.GetStr(id) : std::string());
    }
    m_init = false;
    return true;
}

bool SurfaceAttribRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == 1022 && gui::HiWord(wParam) == CBN_SELCHANGE) {
        auto* combo = GetControl<gui::ComboBox>(1022);
        const Host::ParamID id = m_block.FindParamID("SurfaceType");
        // The type is stored as text. Without a selection, or without a "SurfaceType" parameter in
        // the block, nothing is written.
        if (!m_init && combo && combo->GetCurSel() >= 0 && id >= 0)
            m_block.SetValue(id, 0, combo->GetLBText(combo->GetCurSel()).c_str());
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// The block is tested first because both constructors dereference it. The page refers to the
// attribute's block, so the attribute must outlive the returned dialog.
std::unique_ptr<gui::Dialog> MakeAttribRollout(Host::CustAttrib& attrib)
{
    if (!attrib.GetParamBlock(0))
        return nullptr;
    if (attrib.ClassName() == kMatAttribClassName)
        return std::make_unique<MatAttribRollout>(attrib);
    if (attrib.ClassName() == kSurfaceAttribClassName)
        return std::make_unique<SurfaceAttribRollout>(attrib);
    return nullptr;
}

// Any attribute other than the material one gets the surface title, so callers should ask only for
// attributes that MakeAttribRollout accepts. A missing string gives an empty title, not null.
const char* AttribRolloutTitle(const Host::CustAttrib& attrib)
{
    const char* t = GetString(attrib.ClassName() == kMatAttribClassName ? 12 : 13);
    return t ? t : "";
}

}  // namespace Zint::ZintModel
