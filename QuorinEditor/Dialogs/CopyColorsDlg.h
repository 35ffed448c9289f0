// "Copy colors:": six colour slots that live for the run of the editor. "Copy" takes the colours of
// the first selected brush (its six ambient-cube faces), light (its colour and second colour) or
// visibility area (its ambient colour); the slot's colour button edits its first colour; "Paste" gives
// the slot to every selected brush, light and visibility area as one undo step ("Paste Color").
#pragma once

#include "Platform/ui/Dialog.h"
#include "Undo/UndoInterface.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class World;

enum ColorSlotKind : int { COLOR_SLOT_CUSTOM = 0, COLOR_SLOT_BRUSH = 1, COLOR_SLOT_LIGHT = 2, COLOR_SLOT_VISAREA = 3 };

struct ColorSlot {
    uint32_t colours[8] = {};   // 0x00BBGGRR: a brush fills six, a light two, an area one
    int kind = COLOR_SLOT_CUSTOM;
    std::string sourceName;
};

inline constexpr int kColorSlotCount = 6;
// The process-wide slots, all zero at start.
std::array<ColorSlot, kColorSlotCount>& GetColorSlots();

// "ACube:<name> ", "<name> ", "Ambient:<name> " or "Custom ".
std::string ColorSlotLabel(const ColorSlot& slot);
// The first selected brush, visibility area or light fills the slot; false (slot unchanged) when none.
bool CopyColorsToSlot(World& world, ColorSlot& slot);
// The slot's first colour edited by hand; a slot of another kind becomes custom.
void SetSlotFirstColor(ColorSlot& slot, uint32_t colorRef);
// Pastes the slot onto the selected brushes, lights and visibility areas as one undo step; false and
// nothing pushed when none is selected.
bool PasteColorSlot(World& world, const ColorSlot& slot);

class PasteColorUndo : public IUndoInterface {
public:
    struct Target {
        ObjectClass* object = nullptr;
        uint32_t previous[8] = {};   // 0xAARRGGBB
    };

    PasteColorUndo(World& world, const ColorSlot& slot);
    const char* GetName() override { return "Paste Color"; }
    void Undo() override;
    void Redo() override;

    uint32_t m_Pasted[8] = {};   // 0xAARRGGBB, alpha 255
    int m_Kind = COLOR_SLOT_CUSTOM;
    std::vector<Target> m_Targets;

private:
    World& m_World;
};

class CopyColorsDlg : public gui::Dialog {
public:
    // Per row, top to bottom.
    static constexpr uint32_t kLabels[kColorSlotCount] = {1207, 1206, 1205, 1204, 1202, 1203};
    static constexpr uint32_t kFirstColor = 1006, kFirstPaste = 1214, kFirstCopy = 1208;

    CopyColorsDlg(World& world, gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    void ShowSlot(int row);
    World& m_World;
};

} // namespace Zint
