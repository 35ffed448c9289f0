/*
 * Builds the templates of five modal dialogs in code and runs them: shader choice, new skin,
 * vector, colour and texture. Each dialog edits its own copy of the data: the constructor takes
 * it, OnInitDialog fills the controls, and OnOK reads them back into the members before the base
 * class ends the dialog. The caller then picks up the result. Control ids repeat between templates
 * (1034 and 1496 appear in several), so an id has a meaning only within its own dialog. The number
 * and label helpers at the end hold the text rules the dialogs share.
 */
#include "ZintModel/AttribDialogs.h"

#include "ZintModel/AttribConfig.h"
#include "ZintModel/ExportMaterial.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint::ZintModel {

using gui::ControlKind;

namespace {

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
constexpr uint32_t kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr uint32_t kSpin = gui::UDS_ALIGNRIGHT;

gui::DialogTemplate ModalTemplate(uint32_t id, const char* caption, int width, int height)
{
    gui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    // The origin can stay at 0, 0 because DS_CENTER in kModal positions the window.
    t.rect = {0, 0, width, height};
    t.style = kModal;
    return t;
}

void OkCancel(gui::DialogTemplate& t, int x, int y)
{
    t.Add(IDOK, ControlKind::DefPushButton, "OK", {x, y, x + 40, y + 14}, WS_TABSTOP);
    t.Add(IDCANCEL, ControlKind::PushButton, "Cancel", {x + 44, y, x + 84, y + 14}, WS_TABSTOP);
}

// On false, `out` may still have been overwritten, so callers choose their own fallback.
bool EditNumber(const gui::Dialog& d, uint32_t id, double& out) { return ParseNumberText(d.GetDlgItemText(id), out); }

// Ties a spin control to its edit field and sets the limits. These bind the arrows only; typed
// text can exceed them, so each OnOK clamps again.
void SpinFor(gui::Dialog& d, uint32_t spin, uint32_t edit, int lo, int hi)
{
    if (auto* s = d.GetControl<gui::SpinCtrl>(spin)) {
        s->SetBuddy(d.GetDlgItem(edit));
        s->SetRange32(lo, hi);
    }
}

bool Checked(const gui::Dialog& d, uint32_t id)
{
    auto* b = d.GetControl<gui::Button>(id);
    return b && b->GetCheck() == BST_CHECKED;
}

void Check(gui::Dialog& d, uint32_t id, bool on)
{
    if (auto* b = d.GetControl<gui::Button>(id))
        b->SetCheck(on ? BST_CHECKED : 0);
}

}  // namespace

void RegisterAttribDialogTemplates()
{
    // Template 104 stands for the whole set, as all five are registered in one pass. That makes
    // the repeated calls from the constructors cheap.
    if (gui::FindDialogTemplate(104))
        return;
    {
        gui::DialogTemplate t = ModalTemplate(104, "Select shader:", 170, 52);
        // The 73-unit height includes the dropped-down list, not just the closed box.
        t.Add(1022, ControlKind::ComboBox, "", {7, 7, 163, 80}, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
        OkCancel(t, 38, 31);
        gui::RegisterDialogTemplate(std::move(t));
    }
    {
        gui::DialogTemplate t = ModalTemplate(110, "New skin:", 150, 64);
        // WS_GROUP on the first radio button only makes both buttons one group, so that choosing
        // one clears the other.
        t.Add(1047, ControlKind::AutoRadioButton, "Default", {7, 7, 80, 17}, WS_TABSTOP | WS_GROUP);
        t.Add(1048, ControlKind::AutoRadioButton, "Duplicate skin", {7, 21, 80, 31});
        t.Add(1034, ControlKind::Edit, "", {84, 20, 124, 32}, kEdit);
        // With UDS_SETBUDDYINT the spin writes whole numbers into the edit field by itself.
        t.Add(1496, ControlKind::Spin, "", {124, 20, 134, 32}, kSpin | gui::UDS_SETBUDDYINT);
        OkCancel(t, 30, 43);
        gui::RegisterDialogTemplate(std::move(t));
    }
    {
        gui::DialogTemplate t = ModalTemplate(108, "Change Vector:", 150, 96);
        const char* labels[] = {"X:", "Y:", "Z:", "W:"};
        // These ids are not consecutive and must stay in the same order as kVectorEdits, while the
        // spin ids run from 1496 to 1499.
        const uint32_t edits[] = {1016, 1034, 1053, 1017};
        for (int i = 0; i < 4; ++i) {
            const int y = 7 + 16 * i;
            t.Add(0xFFFF, ControlKind::Label, labels[i], {7, y + 2, 20, y + 10});
            t.Add(edits[i], ControlKind::Edit, "", {24, y, 120, y + 12}, kEdit);
            // No UDS_SETBUDDYINT here: the arrows step by fractions, and VectorDialog::OnNotify
            // writes the text.
            t.Add(1496 + uint32_t(i), ControlKind::Spin, "", {120, y, 130, y + 12}, kSpin);
        }
        OkCancel(t, 30, 75);
        gui::RegisterDialogTemplate(std::move(t));
    }
    {
        gui::DialogTemplate t = ModalTemplate(111, "Set Color:", 150, 60);
        t.Add(1035, ControlKind::ColorButton, "", {7, 7, 60, 21}, WS_TABSTOP);
        t.Add(0xFFFF, ControlKind::Label, "Alpha:", {66, 10, 90, 18});
        t.Add(1034, ControlKind::Edit, "", {92, 8, 130, 20}, kEdit);
        t.Add(1496, ControlKind::Spin, "", {130, 8, 140, 20}, kSpin | gui::UDS_SETBUDDYINT);
        OkCancel(t, 30, 39);
        gui::RegisterDialogTemplate(std::move(t));
    }
    {
        gui::DialogTemplate t = ModalTemplate(105, "Add new texture:", 220, 150);
        t.Add(0xFFFF, ControlKind::GroupBox, "Bitmap:", {7, 3, 213, 62});
        t.Add(1049, ControlKind::AutoRadioButton, "Map", {12, 13, 50, 23}, WS_TABSTOP | WS_GROUP);
        t.Add(1050, ControlKind::ComboBox, "", {54, 12, 208, 80}, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
        t.Add(1051, ControlKind::AutoRadioButton, "Custom", {12, 29, 50, 39});
        t.Add(1038, ControlKind::PushButton, "Browse", {54, 27, 208, 41}, WS_TABSTOP);
        t.Add(0xFFFF, ControlKind::Label, "Location:", {12, 47, 50, 55});
        t.Add(1017, ControlKind::Edit, "", {54, 45, 208, 57}, kEdit);
        t.Add(0xFFFF, ControlKind::GroupBox, "Mipmaps:", {7, 65, 110, 105});
        // A second WS_GROUP ends the Map/Custom group above; without it, choosing a mipmap button
        // would clear the bitmap choice.
        t.Add(1052, ControlKind::AutoRadioButton, "Default", {12, 75, 60, 85}, WS_TABSTOP | WS_GROUP);
        t.Add(1053, ControlKind::AutoRadioButton, "Custom", {12, 89, 50, 99});
        t.Add(1034, ControlKind::Edit, "", {54, 88, 90, 100}, kEdit);
        t.Add(1496, ControlKind::Spin, "", {90, 88, 100, 100}, kSpin | gui::UDS_SETBUDDYINT);
        t.Add(0xFFFF, ControlKind::GroupBox, "Options:", {114, 65, 213, 105});
        t.Add(1012, ControlKind::AutoCheckBox, "Compression", {119, 75, 208, 85}, WS_TABSTOP);
        t.Add(1013, ControlKind::AutoCheckBox, "Highcolor", {119, 89, 208, 99}, WS_TABSTOP);
        OkCancel(t, 90, 129);
        gui::RegisterDialogTemplate(std::move(t));
    }
}

// ---- 104 ----

SelectShaderDialog::SelectShaderDialog(std::string current) : gui::Dialog(104, nullptr), m_current(std::move(current))
{
    RegisterAttribDialogTemplates();
}

bool SelectShaderDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* combo = GetControl<gui::ComboBox>(1022)) {
        for (const ShaderDesc& s : ShaderList())
            combo->AddString(s.name);
        combo->SelectString(-1, m_current);
    }
    return true;
}

void SelectShaderDialog::OnOK()
{
    auto* combo = GetControl<gui::ComboBox>(1022);
    const int sel = combo ? combo->GetCurSel() : -1;
    // No selection gives an empty name. A non-negative sel also implies that combo is not null.
    m_result = sel >= 0 ? combo->GetLBText(sel) : std::string();
    gui::Dialog::OnOK();
}

// ---- 110 ----

NewSkinDialog::NewSkinDialog(int skinCount) : gui::Dialog(110, nullptr), m_count(std::max(1, skinCount))
{
    RegisterAttribDialogTemplates();
}

bool NewSkinDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    Check(*this, 1047, true);
    // m_count is raised to at least 1 in the constructor, so the range here and the clamp in OnOK
    // are never inverted.
    SpinFor(*this, 1496, 1034, 1, m_count);
    if (auto* s = GetControl<gui::SpinCtrl>(1496))
        s->SetPos32(1);
    SetDlgItemText(1034, "1");
    return true;
}

// The result is 0 for a default skin or the 1-based number of the skin to duplicate. With three
// skins, a typed 7 becomes 3, and text that is no number becomes 1.
void NewSkinDialog::OnOK()
{
    double v = 1;
    if (Checked(*this, 1047))
        m_result = 0;
    else
        m_result = EditNumber(*this, 1034, v) ? std::clamp(int(std::lround(v)), 1, m_count) : 1;
    gui::Dialog::OnOK();
}

void NewSkinDialog::OnCancel()
{
    // Cancelling needs a value of its own because 0 already means a default skin.
    m_result = -1;
    gui::Dialog::OnCancel();
}

// ---- 108 ----

namespace {
// Indexed by component in X, Y, Z, W order; the same index selects m_value[i] and spin 1496 + i.
constexpr uint32_t kVectorEdits[] = {1016, 1034, 1053, 1017};
}

VectorDialog::VectorDialog(std::string name, int count, const float value[4])
    : gui::Dialog(108, nullptr), m_name(std::move(name)), m_count(std::clamp(count, 1, 4))
{
    RegisterAttribDialogTemplates();
    // Four floats are always copied, so `value` must point to four even when fewer are edited.
    std::copy(value, value + 4, m_value);
}

bool VectorDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowText(m_name);
    for (int i = 0; i < 4; ++i) {
        SpinFor(*this, 1496 + uint32_t(i), kVectorEdits[i], -1000000, 1000000);
        // Components beyond m_count show 0 and are disabled, but m_value keeps what was passed in,
        // since OnOK does not touch them.
        const bool on = i < m_count;
        SetDlgItemText(kVectorEdits[i], FloatText(on ? m_value[i] : 0.0f));
        for (uint32_t id : {kVectorEdits[i], 1496 + uint32_t(i)})
            if (gui::Window* w = GetDlgItem(id))
                w->EnableWindow(on);
    }
    return true;
}

bool VectorDialog::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    // The id test also bounds the array index below: 1496 to 1499 map to 0 to 3.
    if (header.code == UDN_DELTAPOS && header.idFrom >= 1496 && header.idFrom < 1500) {
        StepFloatEdit(*this, kVectorEdits[header.idFrom - 1496], static_cast<gui::SpinNotify&>(header).delta, 0.01, -1000000,
                      1000000);
        // A non-zero result for UDN_DELTAPOS refuses the control's own position change, so the
        // edit text alone holds the value.
        result = 1;
        return true;
    }
    return gui::Dialog::OnNotify(wParam, header, result);
}

void VectorDialog::OnOK()
{
    for (int i = 0; i < m_count; ++i) {
        double v = 0;
        // Text that does not parse leaves the component at its previous value.
        if (EditNumber(*this, kVectorEdits[i], v))
            m_value[i] = float(std::clamp(v, -1000000.0, 1000000.0));
    }
    gui::Dialog::OnOK();
}

// ---- 111 ----

ColorDialog::ColorDialog(std::string name, const float value[4]) : gui::Dialog(111, nullptr), m_name(std::move(name))
{
    RegisterAttribDialogTemplates();
    std::copy(value, value + 4, m_value);
}

bool ColorDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowText(m_name);
    // Truncates after scaling, so 0.5 gives 127, and clamps, so components outside 0..1 still fit
    // in a byte.
    auto byte = [](float f) { return uint32_t(std::clamp(int(f * 255.0f), 0, 255)); };
    // Red goes into the lowest byte, then green and blue, the order of a Windows COLORREF. OnOK
    // unpacks with the same shifts.
    if (auto* c = GetControl<gui::ColorButton>(1035))
        c->SetColor(byte(m_value[0]) | byte(m_value[1]) << 8 | byte(m_value[2]) << 16);
    SpinFor(*this, 1496, 1034, 0, 255);
    // The spin position and the text are set separately, and both start from the same alpha byte.
    if (auto* s = GetControl<gui::SpinCtrl>(1496))
        s->SetPos32(int(byte(m_value[3])));
    SetDlgItemText(1034, std::to_string(byte(m_value[3])));
    return true;
}

void ColorDialog::OnOK()
{
    if (auto* c = GetControl<gui::ColorButton>(1035)) {
        const uint32_t color = c->GetColor();
        // Component i sits at bit 8 * i: 0x00FF00 gives red 0, green 1 and blue 0.
        for (int i = 0; i < 3; ++i)
            m_value[i] = float(color >> (8 * i) & 0xFF) / 255.0f;
    }
    double alpha = 0;
    // Alpha is rounded and clamped before scaling back to 0..1; unreadable text keeps the old
    // alpha.
    if (EditNumber(*this, 1034, alpha))
        m_value[3] = float(std::clamp(int(std::lround(alpha)), 0, 255)) / 255.0f;
    gui::Dialog::OnOK();
}

// ---- 105 ----

TextureDialog::TextureDialog(std::string slotName, Record record)
    : gui::Dialog(105, nullptr), m_name(std::move(slotName)), m_record(std::move(record))
{
    RegisterAttribDialogTemplates();
}

bool TextureDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowText(m_name);
    auto* maps = GetControl<gui::ComboBox>(1050);
    for (const char* m : ExportMaterial::kMapNames)
        if (maps)
            maps->AddString(m);
    // A stored source is a map name or a path, optionally followed by a folder in angle brackets.
    // "wood.tga<env>" splits into "wood.tga" and "env". Without the closing bracket, everything
    // after "<" is taken as the folder.
    const size_t open = m_record.source.find('<');
    const std::string source = m_record.source.substr(0, open);
    if (open != std::string::npos) {
        const size_t close = m_record.source.find('>', open + 1);
        SetDlgItemText(1017, m_record.source.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    }
    // An empty source counts as a map, so a fresh record opens with "Map" chosen.
    const bool map = source.empty() || source.compare(0, 4, "max:") == 0;
    Check(*this, 1049, map);
    Check(*this, 1051, !map);
    if (maps) {
        // The name after "max:" is looked up in the list; a missing or unknown name selects the
        // first entry.
        const int at = map && source.size() > 4 ? maps->FindStringExact(-1, source.substr(4)) : -1;
        maps->SetCurSel(at >= 0 ? at : 0);
    }
    // The Browse button's caption is where the custom path lives while the dialog is open: set
    // here, replaced after a file is picked, and read back by OnOK.
    if (!map)
        SetDlgItemText(1038, source);
    // 255 is the stored value for default mipmaps, so typing 255 under "Custom" reopens as
    // "Default".
    Check(*this, 1052, m_record.mips == 255);
    Check(*this, 1053, m_record.mips != 255);
    SpinFor(*this, 1496, 1034, 0, 255);
    if (auto* s = GetControl<gui::SpinCtrl>(1496))
        s->SetPos32(m_record.mips);
    SetDlgItemText(1034, std::to_string(m_record.mips));
    // Bit 1 holds compression and bit 0 high colour; OnOK rebuilds the same two bits and drops any
    // others.
    Check(*this, 1012, (m_record.options & 2) != 0);
    Check(*this, 1013, (m_record.options & 1) != 0);
    return true;
}

bool TextureDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == 1038 && gui::HiWord(wParam) == BN_CLICKED) {
        gui::FileDialogRequest r;
        r.title = "Select bitmap:";
        // Labels and patterns alternate between bars, and a double bar ends the list.
        r.filter = "Window Bitmap (*.bmp)|*.bmp|DDS (*.dds)|*.dds|Targa Images (*.tga)|*.tga|Jpeg Images (*.jpg)|*.jpg|"
                   "All files (*.*)|*.*||";
        r.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_NONETWORKBUTTON | gui::OFN_HIDEREADONLY;
        // Cancelling the file dialog leaves the caption, and thus the current path, unchanged.
        if (gui::RunFileDialog(r) && !r.paths.empty())
            SetDlgItemText(1038, r.paths[0].substr(0, 511));
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void TextureDialog::OnOK()
{
    std::string source;
    if (Checked(*this, 1049)) {
        auto* maps = GetControl<gui::ComboBox>(1050);
        const int sel = maps ? maps->GetCurSel() : -1;
        source = "max:" + (sel >= 0 ? maps->GetLBText(sel) : std::string(ExportMaterial::kMapNames[0]));
    } else {
        source = GetDlgItemText(1038);
        // "Browse" is the caption from the template, so it means that no file has been picked and
        // must not be stored as a path.
        if (Ascii::EqualsNoCase(source, "browse"))
            source.clear();
    }
    // The folder is put back in angle brackets after the source, the form OnInitDialog and
    // SourceLabel take apart. An empty folder adds no brackets.
    const std::string folder = GetDlgItemText(1017).substr(0, 255);
    if (!folder.empty())
        source += "<" + folder + ">";
    m_record.source = source;
    m_record.options = (Checked(*this, 1012) ? 2 : 0) | (Checked(*this, 1013) ? 1 : 0);
    double mips = 255;
    // Both the default choice and unreadable text give 255; other input is rounded and clamped to
    // a byte.
    m_record.mips = Checked(*this, 1052) ? 255 : EditNumber(*this, 1034, mips) ? std::clamp(int(std::lround(mips)), 0, 255) : 255;
    gui::Dialog::OnOK();
}

// The whole text must be one finite number: "1.5" passes, "1.5x" fails. Empty text needs its own
// test because strtod stops at its terminator, just as after a complete number. `out` is written
// even on failure.
bool ParseNumberText(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(out);
}

// %g keeps six significant digits, so 0.1f shows as "0.1" instead of its longer exact value. Large
// values may use an exponent, which ParseNumberText reads back.
std::string FloatText(float f)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(f));
    return buf;
}

void StepFloatEdit(gui::Dialog& d, uint32_t edit, int delta, double step, double lo, double hi)
{
    double v = 0;
    // The return value is not needed: v holds whatever strtod could read, so stepping starts from
    // 2 for "2x" and from 0 for "abc".
    ParseNumberText(d.GetDlgItemText(edit), v);
    d.SetDlgItemText(edit, FloatText(float(std::clamp(v + step * delta, lo, hi))));
}

// Builds the short text shown for a stored source: the folder, then the file name without its
// path. "c:\art\wood.tga<env\>" becomes "env\wood.tga". No separator is added, so the folder must
// bring its own.
std::string SourceLabel(const std::string& stored)
{
    if (stored.empty())
        return "None";
    std::string s = stored.substr(0, 512);
    std::string folder;
    const size_t open = s.find('<');
    // The folder is cut out before the path is shortened; otherwise a backslash inside the
    // brackets would be taken for the last one of the path.
    if (open != std::string::npos) {
        const size_t close = s.find('>', open + 1);
        folder = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        s.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    // Map sources are names, not paths, so they keep their "max:" prefix and any backslash.
    if (s.compare(0, 4, "max:") != 0) {
        const size_t slash = s.find_last_of('\\');
        if (slash != std::string::npos)
            s = s.substr(slash + 1);
    }
    return folder + s;
}

}  // namespace Zint::ZintModel
