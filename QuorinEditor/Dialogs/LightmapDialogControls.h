// What the lightmap compiler's dialogs and pages share: check boxes by id, enabling a set of
// controls, numeric edits with their spin control, and the colour conversions of their colour buttons.
#pragma once

#include "Platform/ui/NumSpinCtrl.h"

#include <cstdint>
#include <initializer_list>

namespace Zint {

namespace gui {
class Dialog;
class Window;
}

bool IsChecked(const gui::Window& dialog, uint32_t id);
// Without a notification.
void SetChecked(gui::Window& dialog, uint32_t id, bool on);
void EnableItems(gui::Window& dialog, std::initializer_list<uint32_t> ids, bool enable);

// A numeric edit with a spin control at its right edge (id: the edit's plus kLightmapSpinIdOffset).
class SpinEdit {
public:
    // Creates the spin with its range and step and shows the value; whole numbers for an integer edit.
    void Create(gui::Dialog& dialog, uint32_t editId, double minimum, double maximum, double step, bool integer,
                double value);
    // The edit's text as a number, clamped to the range (the whole part for an integer edit); 0 when the
    // edit is missing or holds no number, before the clamp.
    double Value() const;
    int IntValue() const { return int(Value()); }
    // The edit and its spin.
    void Enable(bool enable);
    uint32_t EditId() const { return m_EditId; }

private:
    gui::Dialog* m_Dialog = nullptr;
    uint32_t m_EditId = 0;
    double m_Min = 0, m_Max = 0;
    bool m_Integer = false;
    CNumSpinCtrl m_Spin;
};

// Colours kept as three floats in 0..1 shown as a COLORREF (0x00BBGGRR): each channel the component
// times 255, truncated; read back as channel / 255.
uint32_t FloatsToColorRef(const float rgb[3]);
void ColorRefToFloats(uint32_t colorRef, float rgb[3]);

} // namespace Zint
