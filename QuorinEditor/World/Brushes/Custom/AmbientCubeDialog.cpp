/*
 * Edits the ambient cube colours of the selected brushes in place, while one static pending record
 * keeps the colours to go back to. Run opens that record, fills the six button colours from the
 * first selected brush and hands control to the modal callback. Each edit changes the button
 * colours, writes them straight into the brushes and asks for a redraw. At the end the record
 * either takes the final colours and goes to the undo system, or is played back and dropped, so
 * BeginUndo has to come before the first edit.
 */
#include "World/Brushes/Custom/AmbientCubeDialog.h"

#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "math/Color.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Zint {

std::unique_ptr<SetAmbientUndo> AmbientCubeColor::s_acubeUndo;

namespace {

// The reference to an array keeps its size, so sizeof is all 24 floats, the length of oldCube and
// newCube; a plain pointer parameter would copy only a pointer's worth.
void CopyCube(float (&cube)[6][4], float* out) { std::memcpy(out, &cube[0][0], sizeof cube); }
void WriteCube(float (&cube)[6][4], const float* in) { std::memcpy(&cube[0][0], in, sizeof cube); }

} // namespace

void ColorRefToFace(ColorRef color, float face[4])
{
    face[0] = float(color & 0xFF) / 255.0f;
    face[1] = float((color >> 8) & 0xFF) / 255.0f;
    face[2] = float((color >> 16) & 0xFF) / 255.0f;
    // A button colour carries no alpha, so a face written from a button always ends with alpha 1.
    face[3] = 1.0f;
}

ColorRef FaceToColorRef(const float face[4])
{
    auto channel = [](float v) { return uint32_t(std::clamp(int(v * 255.0f), 0, 255)); };
    return channel(face[0]) | channel(face[1]) << 8 | channel(face[2]) << 16;
}

// ---- the undo record ----

void SetAmbientUndo::Undo()
{
    for (Entry& e : m_Entries)
        WriteCube(e.brush->AmbientCube(), e.oldCube);
    RequestWorldRedraw();
}

// newCube is filled only by Apply, so this is meaningful only for a record that has been applied.
void SetAmbientUndo::Redo()
{
    for (Entry& e : m_Entries)
        WriteCube(e.brush->AmbientCube(), e.newCube);
    RequestWorldRedraw();
}

// ---- the dialog ----

AmbientCubeColor::AmbientCubeColor(ISelectionManager& selection, IAmbientCubePrompts& prompts)
    : m_Selection(selection), m_Prompts(prompts)
{
}

template <typename F>
void AmbientCubeColor::ForEachBrush(F&& f) const
{
    // The selection is read afresh on each call, while the record lists the brushes found by
    // BeginUndo. It must stay the same while the dialog is open, or edits reach brushes that
    // cannot be restored.
    for (int i = 0; i < m_Selection.GetNumSelected(); ++i)
        if (WorldBrush* brush = AsBrush(m_Selection.GetSelected(i)))
            f(*brush);
}

void AmbientCubeColor::Run(ISelectionManager& selection, IAmbientCubePrompts& prompts,
                           const std::function<bool(AmbientCubeColor& dialog)>& modal)
{
    if (!BeginUndo(selection))
        return;
    AmbientCubeColor dialog(selection, prompts);
    dialog.InitDialog();
    // An empty callback counts as Cancel.
    if (modal && modal(dialog))
        Apply();
    else
        CancelUndo();
}

bool AmbientCubeColor::BeginUndo(ISelectionManager& selection)
{
    ZINT_ASSERT_TEXT(s_acubeUndo == nullptr, "s_acubeUndo==NULL");
    auto record = std::make_unique<SetAmbientUndo>();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (WorldBrush* brush = AsBrush(selection.GetSelected(i))) {
            SetAmbientUndo::Entry& e = record->m_Entries.emplace_back();
            e.brush = brush;
            CopyCube(brush->AmbientCube(), e.oldCube);
        }
    // Without a brush the record is dropped here and s_acubeUndo stays null, so IsPending remains
    // false.
    if (record->m_Entries.empty())
        return false;
    s_acubeUndo = std::move(record);
    return true;
}

void AmbientCubeColor::CancelUndo()
{
    if (!s_acubeUndo)
        return;
    s_acubeUndo->Undo();
    s_acubeUndo.reset();
}

void AmbientCubeColor::Apply()
{
    if (!s_acubeUndo)
        return;
    for (SetAmbientUndo::Entry& e : s_acubeUndo->m_Entries)
        CopyCube(e.brush->AmbientCube(), e.newCube);
    // release leaves s_acubeUndo null, which the assert in the next BeginUndo relies on.
    PushUndo(s_acubeUndo.release());
}

void AmbientCubeColor::InitDialog()
{
    WorldBrush* first = nullptr;
    ForEachBrush([&](WorldBrush& brush) {
        if (!first)
            first = &brush;
    });
    if (!ZINT_CHECK_TEXT(first != nullptr, "brush"))
        return;
    for (int k = 0; k < 6; ++k)
        m_Buttons[k] = FaceToColorRef(first->AmbientCube()[k]);
}

void AmbientCubeColor::OnColorChanged(int face, ColorRef color)
{
    if (face < 0 || face > 5)
        return;
    m_Buttons[face] = color;
    float value[4];
    ColorRefToFace(color, value);
    // Only this face is written, so brushes that differ on the other five keep their differences;
    // ApplyButtons makes all six alike.
    ForEachBrush([&](WorldBrush& brush) { std::memcpy(brush.AmbientCube()[face], value, sizeof value); });
    RequestWorldRedraw();
}

void AmbientCubeColor::ApplyButtons()
{
    ForEachBrush([&](WorldBrush& brush) {
        for (int k = 0; k < 6; ++k)
            ColorRefToFace(m_Buttons[k], brush.AmbientCube()[k]);
    });
    RequestWorldRedraw();
}

void AmbientCubeColor::OnBrightness()
{
    std::string text = "0";
    if (!m_Prompts.PromptText("Define Brightness:", "0", text) || text.empty())
        return;
    const float v = float(std::atof(text.c_str()));
    for (ColorRef& button : m_Buttons) {
        float face[4];
        ColorRefToFace(button, face);
        // The number is a plain factor: 0.5 turns channel 255 into 127, and 1.5 takes 200 to the
        // limit of 255. Text that is not a number reads as 0 and gives black.
        for (int c = 0; c < 3; ++c)
            face[c] = std::clamp(face[c] * v, 0.0f, 1.0f);
        button = FaceToColorRef(face);
    }
    ApplyButtons();
}

void AmbientCubeColor::OnSaturation()
{
    std::string text = "0";
    if (!m_Prompts.PromptText("Define Saturation:", "0", text) || text.empty())
        return;
    const float v = float(std::atof(text.c_str()));
    for (ColorRef& button : m_Buttons) {
        float h, s, value;
        RgbToHsv(float(button & 0xFF), float((button >> 8) & 0xFF), float((button >> 16) & 0xFF), h, s, value);
        // The number is a relative change, not a factor: 0 keeps the saturation, -1 gives grey,
        // and 0.5 raises 0.4 to 0.6.
        s = std::clamp(s * (1.0f + v), 0.0f, 1.0f);
        value = std::min(value, 255.0f);
        uint8_t r, g, b;
        HsvToRgb(h, s, value, r, g, b);
        button = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    }
    ApplyButtons();
}

void AmbientCubeColor::OnChangeAll()
{
    ColorRef chosen = 0;
    if (!m_Prompts.ChooseColor(m_Buttons[0], chosen))
        return;
    for (ColorRef& button : m_Buttons)
        button = chosen;
    ApplyButtons();
}

} // namespace Zint
