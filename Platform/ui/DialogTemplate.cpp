/*
 * Keeps two process-wide registries, dialog templates by id and control factories by class name,
 * and translates template entries into what a window needs. For each entry Dialog::Build asks
 * MakeControl for the object, ControlClassName and ControlKindStyle for its class and style bits,
 * and DialogUnitsToPixels for its place. The three functions that switch on ControlKind belong
 * together, so a new kind has to be considered in each. Templates and factories must be registered
 * before the dialog that uses them is built.
 */
#include "Platform/ui/DialogTemplate.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/TabCtrl.h"

#include <map>

namespace Zint::gui {

namespace {
// Kept until the process ends, for dialogs of static objects.
std::map<uint32_t, DialogTemplate>& Templates() {
    // Created on first use, so static initialisers in other files can register templates whatever
    // order they run in.
    static auto* map = new std::map<uint32_t, DialogTemplate>;
    return *map;
}
std::map<std::string, ControlFactory, std::less<>>& Factories() {
    static auto* map = new std::map<std::string, ControlFactory, std::less<>>;
    return *map;
}
// A dialog unit is a quarter of the base width across and an eighth of the base height down.
constexpr int kBaseX = 6, kBaseY = 13;
} // namespace

// Returns the first match if several controls share an id. The pointer is into the vector, so
// adding a control can invalidate it.
const DialogControl* DialogTemplate::Find(uint32_t controlId) const {
    for (const auto& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

// The returned reference lets the caller set exStyle, hidden or className, which have no parameter
// here. Use it before the next Add, since a growing vector moves its elements.
DialogControl& DialogTemplate::Add(uint32_t id, ControlKind kind, std::string_view text, const Rect& rect, uint32_t style) {
    DialogControl c;
    c.id = id;
    c.kind = kind;
    c.text = std::string(text);
    c.rect = rect;
    c.style = style;
    controls.push_back(std::move(c));
    return controls.back();
}

Rect DialogUnitsToPixels(const Rect& d) {
    auto x = [](int v) { return (v * kBaseX) / 4; };
    auto y = [](int v) { return (v * kBaseY) / 8; };
    // Integer division drops fractions: 50 x 14 units at the origin become 75 x 22 pixels. Each
    // edge is converted by itself, so controls that share an edge still meet, but the size can
    // vary by a pixel with position: the same 14 units from top 1 to 15 give 1 to 24, which is 23.
    return {x(d.left), y(d.top), x(d.right), y(d.bottom)};
}

// An estimate that counts bytes, not glyphs: "ABC" gives 18, and a multi-byte character counts
// once per byte.
int DialogFontTextWidth(std::string_view text) { return static_cast<int>(text.size()) * kBaseX; }
int DialogFontTextHeight() { return kBaseY; }

void RegisterDialogTemplate(DialogTemplate tmpl) {
    const uint32_t id = tmpl.id;
    // Registering an id again assigns into the existing map entry, so pointers from
    // FindDialogTemplate stay valid but see the new content.
    Templates()[id] = std::move(tmpl);
}

const DialogTemplate* FindDialogTemplate(uint32_t id) {
    auto it = Templates().find(id);
    // Map entries do not move, so the pointer holds until ClearDialogTemplates.
    return it == Templates().end() ? nullptr : &it->second;
}

std::vector<uint32_t> DialogTemplateIds() {
    std::vector<uint32_t> ids;
    for (const auto& entry : Templates()) ids.push_back(entry.first);
    return ids;
}

void ClearDialogTemplates() { Templates().clear(); }

void RegisterControlClass(std::string_view className, ControlFactory factory) {
    // A class name registered again gets the new factory.
    Factories()[std::string(className)] = std::move(factory);
}

std::string_view ControlClassName(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton: case ControlKind::DefPushButton: case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox: case ControlKind::RadioButton: case ControlKind::AutoRadioButton:
    case ControlKind::GroupBox: case ControlKind::ColorButton: return "Button";
    case ControlKind::Label: case ControlKind::ImageBox: return "Static";
    case ControlKind::Edit: return "Edit";
    case ControlKind::ScriptEdit: return "RichEdit";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::TabCtrl: return "SysTabControl32";
    case ControlKind::Spin: return "msctls_updown32";
    case ControlKind::Progress: return "msctls_progress32";
    case ControlKind::Slider: return "msctls_trackbar32";
    // Build takes the class name of a custom control from its template entry instead.
    case ControlKind::Custom: return "";
    }
    return "";
}

// Build combines these bits with the entry's own style, so a template can add to them but not
// remove them.
uint32_t ControlKindStyle(ControlKind kind) {
    switch (kind) {
    case ControlKind::DefPushButton: return BS_DEFPUSHBUTTON;
    case ControlKind::CheckBox: return BS_CHECKBOX;
    case ControlKind::AutoCheckBox: return BS_AUTOCHECKBOX;
    case ControlKind::RadioButton: return BS_RADIOBUTTON;
    case ControlKind::AutoRadioButton: return BS_AUTORADIOBUTTON;
    case ControlKind::GroupBox: return BS_GROUPBOX;
    case ControlKind::ScriptEdit: return ES_MULTILINE | ES_WANTRETURN;
    default: return 0;
    }
}

std::unique_ptr<Window> MakeControl(const DialogControl& c) {
    switch (c.kind) {
    case ControlKind::PushButton: case ControlKind::DefPushButton: case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox: case ControlKind::RadioButton: case ControlKind::AutoRadioButton:
        // These six kinds share one class; the bits from ControlKindStyle tell them apart.
        return std::make_unique<Button>();
    case ControlKind::GroupBox: return std::make_unique<GroupBox>();
    case ControlKind::Label: return std::make_unique<Static>();
    case ControlKind::ImageBox: return std::make_unique<ImageBox>();
    case ControlKind::Edit: return std::make_unique<Edit>();
    case ControlKind::ScriptEdit: return std::make_unique<ScriptEdit>();
    case ControlKind::ComboBox: return std::make_unique<ComboBox>();
    case ControlKind::ListBox: return std::make_unique<ListBox>();
    case ControlKind::TabCtrl: return std::make_unique<TabCtrl>();
    case ControlKind::Spin: return std::make_unique<SpinCtrl>();
    case ControlKind::Progress: return std::make_unique<ProgressBar>();
    case ControlKind::Slider: return std::make_unique<Slider>();
    case ControlKind::ColorButton: return std::make_unique<ColorButton>();
    case ControlKind::Custom: {
        auto it = Factories().find(c.className);
        // For an unregistered class the result is null, and Build leaves that control out.
        return it == Factories().end() ? nullptr : it->second();
    }
    }
    return nullptr;
}

} // namespace Zint::gui
