/*
 * Moves colours between selected objects and a small set of process-wide slots, through a modal
 * dialog. Copying reads the first suitable object into a slot as COLORREF values and notes the
 * kind of object they came from. Pasting builds an undo record that converts the slot to ARGB and
 * captures the present colours of the suitable selected objects; its Redo and Undo then do the
 * writing. The slot's kind decides how many of its colours a paste uses, so kind and colours have
 * to change together. The dialog only maps control ids to slot rows and redraws a row after its
 * slot may have changed.
 */
#include "Dialogs/CopyColorsDlg.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Shell/EditorView.h"

#include "Kernel/ColorRef.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Tools/ObjectEdit.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"
#include "math/Color.h"

#include <memory>

namespace Zint {

namespace {

uint32_t FaceToArgb(const float face[4]) { return ColorToArgb(ColorF{face[0], face[1], face[2], face[3]}); }
uint32_t SpecularArgb(const LightObject& light)
{
    return ColorToArgb(ColorF{light.m_Specular[0], light.m_Specular[1], light.m_Specular[2], light.m_Specular[3]});
}

// Undoes the packing byte by byte, red in bits 16 to 23 and alpha on top, scaling 0..255 to 0..1:
// 0xFF8000FF gives red 128/255 (about 0.502), green 0, blue 1 and alpha 1.
void ArgbToFace(uint32_t argb, float face[4])
{
    face[0] = float((argb >> 16) & 0xFF) / 255.0f;
    face[1] = float((argb >> 8) & 0xFF) / 255.0f;
    face[2] = float(argb & 0xFF) / 255.0f;
    face[3] = float(argb >> 24) / 255.0f;
}

// Both the class id and the C++ type must fit, so the dynamic_cast chains in copy and paste find a
// branch for whatever passes here.
bool IsColorTarget(const ObjectClass* o)
{
    switch (o->GetClassID()) {
    case OBJ_CLASSID_BRUSH: return dynamic_cast<const WorldBrush*>(o) != nullptr;
    case OBJ_CLASSID_VISAREA: return dynamic_cast<const VisAreaObject*>(o) != nullptr;
    case OBJ_CLASSID_LIGHT: return dynamic_cast<const LightObject*>(o) != nullptr;
    default: return false;
    }
}

void Refresh(World& world)
{
    world.GetSelectionManager().NotifyListeners();
    RedrawEditorView();
}

} // namespace

// Hands out a reference to a function-local static, so edits made through it outlast the dialog
// and show again when it is next opened.
std::array<ColorSlot, kColorSlotCount>& GetColorSlots()
{
    static std::array<ColorSlot, kColorSlotCount> s_Slots;
    return s_Slots;
}

std::string ColorSlotLabel(const ColorSlot& slot)
{
    switch (slot.kind) {
    case COLOR_SLOT_BRUSH: return "ACube:" + slot.sourceName + " ";
    case COLOR_SLOT_LIGHT: return slot.sourceName + " ";
    case COLOR_SLOT_VISAREA: return "Ambient:" + slot.sourceName + " ";
    default: return "Custom ";
    }
}

// Stops at the first suitable object. Only the entries that object has are written; a light copied
// over a brush slot leaves entries 2 to 5 as they were, and the new kind keeps a paste from using
// them.
bool CopyColorsToSlot(World& world, ColorSlot& slot)
{
    for (ObjectClass* o : SelectedObjects(world.GetSelectionManager())) {
        if (!IsColorTarget(o))
            continue;
        // Every slot colour is a COLORREF, whatever the object keeps.
        if (auto* brush = dynamic_cast<WorldBrush*>(o)) {
            for (int j = 0; j < 6; ++j)
                slot.colours[j] = ArgbToColorRef(FaceToArgb(brush->AmbientCube()[j]));
            slot.kind = COLOR_SLOT_BRUSH;
        } else if (auto* area = dynamic_cast<VisAreaObject*>(o)) {
            slot.colours[0] = ArgbToColorRef(area->GetAmbient());
            slot.kind = COLOR_SLOT_VISAREA;
        } else if (auto* light = dynamic_cast<LightObject*>(o)) {
            slot.colours[0] = ArgbToColorRef(light->GetColor());
            slot.colours[1] = ArgbToColorRef(SpecularArgb(*light));
            slot.kind = COLOR_SLOT_LIGHT;
        }
        slot.sourceName = o->GetName();
        return true;
    }
    return false;
}

void SetSlotFirstColor(ColorSlot& slot, uint32_t colorRef)
{
    // Confirming the colour already there must not change the kind, or a brush slot would lose its
    // six separate faces. The top byte is ignored in the comparison. After a real change, a paste
    // spreads entry 0 over each brush face.
    if ((colorRef & 0xFFFFFF) == (slot.colours[0] & 0xFFFFFF))
        return;
    slot.colours[0] = colorRef & 0xFFFFFF;
    slot.kind = COLOR_SLOT_CUSTOM;
}

bool PasteColorSlot(World& world, const ColorSlot& slot)
{
    // The constructor only gathers targets and old colours. With no target the unique_ptr frees
    // the record; otherwise release() hands it on.
    auto undo = std::make_unique<PasteColorUndo>(world, slot);
    if (undo->m_Targets.empty())
        return false;
    DoAndPushUndo(undo.release());
    return true;
}

// ---- PasteColorUndo ----

PasteColorUndo::PasteColorUndo(World& world, const ColorSlot& slot) : m_Kind(slot.kind), m_World(world)
{
    // All eight entries are converted whatever the kind, and Redo picks what the kind allows. Pure
    // red, 0x000000FF as a COLORREF, becomes 0xFFFF0000.
    for (int i = 0; i < 8; ++i)
        m_Pasted[i] = ColorRefToArgb(slot.colours[i], 255);
    for (ObjectClass* o : SelectedObjects(world.GetSelectionManager())) {
        if (!IsColorTarget(o))
            continue;
        Target t;
        t.object = o;
        if (auto* brush = dynamic_cast<WorldBrush*>(o)) {
            // The top byte is cleared, so Undo writes 0 into the fourth component, the same value
            // Redo puts there.
            for (int j = 0; j < 6; ++j)
                t.previous[j] = FaceToArgb(brush->AmbientCube()[j]) & 0x00FFFFFFu;
        } else if (auto* area = dynamic_cast<VisAreaObject*>(o)) {
            t.previous[0] = area->GetAmbient();
        } else if (auto* light = dynamic_cast<LightObject*>(o)) {
            t.previous[0] = light->GetColor();
            t.previous[1] = SpecularArgb(*light);
        }
        m_Targets.push_back(t);
    }
}

void PasteColorUndo::Redo()
{
    for (Target& t : m_Targets) {
        if (auto* brush = dynamic_cast<WorldBrush*>(t.object)) {
            for (int j = 0; j < 6; ++j) {
                // A brush slot goes face to face; another kind has one colour to give, so entry 0
                // goes to all six faces.
                ArgbToFace(m_Pasted[m_Kind == COLOR_SLOT_BRUSH ? j : 0], brush->AmbientCube()[j]);
                // The pasted alpha of 255 has just set this component to 1, so it has to be zeroed
                // after ArgbToFace.
                brush->AmbientCube()[j][3] = 0.0f;
            }
        } else if (auto* area = dynamic_cast<VisAreaObject*>(t.object)) {
            area->SetAmbient(m_Pasted[0] | 0xFF000000u);
        } else if (auto* light = dynamic_cast<LightObject*>(t.object)) {
            // Only a light slot carries a second colour; for other kinds a null pointer is passed
            // in its place.
            light->PasteColor(&m_Pasted[0], m_Kind == COLOR_SLOT_LIGHT ? &m_Pasted[1] : nullptr);
        }
    }
    Refresh(m_World);
}

void PasteColorUndo::Undo()
{
    for (Target& t : m_Targets) {
        if (auto* brush = dynamic_cast<WorldBrush*>(t.object)) {
            for (int j = 0; j < 6; ++j)
                ArgbToFace(t.previous[j], brush->AmbientCube()[j]);
        } else if (auto* area = dynamic_cast<VisAreaObject*>(t.object)) {
            area->SetAmbient(t.previous[0]);
        } else if (auto* light = dynamic_cast<LightObject*>(t.object)) {
            // Unlike Redo, both colours are passed whatever the slot's kind, since the constructor
            // saved both for each light.
            light->PasteColor(&t.previous[0], &t.previous[1]);
        }
    }
    Refresh(m_World);
}

// ---- CopyColorsDlg ----

CopyColorsDlg::CopyColorsDlg(World& world, gui::Window* parent) : gui::Dialog(IDD_COPY_COLORS, parent), m_World(world)
{
    RegisterEditorDialogTemplates();
}

bool CopyColorsDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    for (int row = 0; row < kColorSlotCount; ++row)
        ShowSlot(row);
    return true;
}

// Colour buttons have consecutive ids but labels do not, hence the table: row 2 is button 1008 and
// label 1205.
void CopyColorsDlg::ShowSlot(int row)
{
    const ColorSlot& slot = GetColorSlots()[size_t(row)];
    if (auto* button = GetControl<gui::ColorButton>(kFirstColor + uint32_t(row))) {
        button->SetColor(slot.colours[0]);
        button->Invalidate(true);
    }
    SetDlgItemText(kLabels[row], ColorSlotLabel(slot));
}

bool CopyColorsDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word is the control id and the high word the notification. Each row's id is a base
    // plus the row: colours 1006 to 1011, copies 1208 to 1213, pastes 1214 to 1219.
    const uint32_t id = uint32_t(wParam & 0xFFFF), code = uint32_t((wParam >> 16) & 0xFFFF);
    auto& slots = GetColorSlots();
    if (id >= kFirstColor && id < kFirstColor + kColorSlotCount) {
        if (code == gui::CPN_SELCHANGE || code == gui::CPN_SELENDOK) {
            const int row = int(id - kFirstColor);
            if (auto* button = GetControl<gui::ColorButton>(id))
                SetSlotFirstColor(slots[size_t(row)], button->GetColor());
            // The whole row is redrawn because a new colour also turns the label to "Custom ".
            ShowSlot(row);
        }
        return true;
    }
    if (code == BN_CLICKED && id >= kFirstCopy && id < kFirstCopy + kColorSlotCount) {
        const int row = int(id - kFirstCopy);
        CopyColorsToSlot(m_World, slots[size_t(row)]);
        ShowSlot(row);
        return true;
    }
    if (code == BN_CLICKED && id >= kFirstPaste && id < kFirstPaste + kColorSlotCount) {
        // The result is not looked at: the dialog closes with IDOK even when nothing suitable was
        // selected.
        PasteColorSlot(m_World, slots[size_t(id - kFirstPaste)]);
        EndDialog(IDOK);
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

} // namespace Zint
