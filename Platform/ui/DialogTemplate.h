#pragma once
// Dialog templates as data: id, caption, size in dialog units, font, style and the controls with
// their id, kind, text, rectangle and styles. Templates are registered once (from the resource file
// or a C++ table) and looked up by id when a dialog is created.
#include "Platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

class Window;

enum class ControlKind : uint8_t {
    PushButton, DefPushButton, CheckBox, AutoCheckBox, RadioButton, AutoRadioButton, GroupBox,
    Label, Edit, ComboBox, ListBox, TabCtrl, Spin, Progress, ScriptEdit, ImageBox, Slider, ColorButton,
    Custom, // created by the factory registered for `className`
};

struct DialogControl {
    uint32_t id = 0;
    ControlKind kind = ControlKind::Label;
    std::string text;
    Rect rect;           // dialog units: left, top, right, bottom
    uint32_t style = 0;  // besides WS_CHILD | WS_VISIBLE, which every control gets unless hidden
    uint32_t exStyle = 0;
    bool hidden = false;
    std::string className;
};

struct DialogTemplate {
    uint32_t id = 0;
    std::string caption;
    Rect rect;           // dialog units
    std::string font = "MS Sans Serif";
    int pointSize = 8;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::vector<DialogControl> controls;
    const DialogControl* Find(uint32_t controlId) const;
    // Appends a control; `rect` in dialog units.
    DialogControl& Add(uint32_t id, ControlKind kind, std::string_view text, const Rect& rect, uint32_t style = 0);
};

// Dialog units to pixels with the base units of the 8-point dialog font (6 x 13 pixels).
Rect DialogUnitsToPixels(const Rect& dlu);
// The size of a single-line text in that font, an average character wide per character.
int DialogFontTextWidth(std::string_view text);
int DialogFontTextHeight();

// The registry of templates by id; a later registration of an id replaces the earlier one.
void RegisterDialogTemplate(DialogTemplate tmpl);
const DialogTemplate* FindDialogTemplate(uint32_t id);
// The ids of the templates registered, in order.
std::vector<uint32_t> DialogTemplateIds();
void ClearDialogTemplates();

// Factories for custom control classes named in templates (the property grid, a spin kit, ...).
using ControlFactory = std::function<std::unique_ptr<Window>()>;
void RegisterControlClass(std::string_view className, ControlFactory factory);
// A new, not yet created control object for a template entry (null for an unknown custom class).
std::unique_ptr<Window> MakeControl(const DialogControl& control);
// The window class name and the style bits a kind adds.
std::string_view ControlClassName(ControlKind kind);
uint32_t ControlKindStyle(ControlKind kind);

} // namespace Zint::gui
