// The "Change AmbientCube..." dialog: edits the six ambient cube colours (+X, -X, +Y, -Y, +Z, -Z) of
// every selected brush at once with live feedback, recorded as one undo step; Cancel puts the colours
// back. This is the dialog's logic; the window binds its six colour buttons and three push buttons to
// it and answers its prompts.
#pragma once

#include "Undo/UndoInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ISelectionManager;
class WorldBrush;

// A colour as the colour buttons hold it: 0x00BBGGRR.
using ColorRef = uint32_t;

// The face colour (red, green, blue, alpha) of a button colour, and back (each channel times 255, cut).
void ColorRefToFace(ColorRef color, float face[4]);
ColorRef FaceToColorRef(const float face[4]);

// The prompts the dialog opens: a text prompt and the system colour dialog. False: cancelled.
class IAmbientCubePrompts {
public:
    virtual ~IAmbientCubePrompts() = default;
    virtual bool PromptText(const char* title, const char* defaultText, std::string& text) = 0;
    virtual bool ChooseColor(ColorRef initial, ColorRef& chosen) = 0;
};

class SetAmbientUndo : public IUndoInterface {
public:
    struct Entry {
        WorldBrush* brush = nullptr;
        float oldCube[24] = {};
        float newCube[24] = {};
    };
    const char* GetName() override { return "Change AmbientCube"; }
    void Undo() override;
    void Redo() override;
    std::vector<Entry> m_Entries;
};

class AmbientCubeColor {
public:
    static constexpr int kDialogId = 264;
    static constexpr int kFirstColorButton = 1006;   // + face index
    static constexpr int kBrightnessButton = 1013;
    static constexpr int kSaturationButton = 1014;
    static constexpr int kChangeAllButton = 1015;

    AmbientCubeColor(ISelectionManager& selection, IAmbientCubePrompts& prompts);

    // The menu command: nothing without a selected brush; otherwise `modal` runs the dialog (true for OK)
    // between BeginUndo and Apply or CancelUndo.
    static void Run(ISelectionManager& selection, IAmbientCubePrompts& prompts,
                    const std::function<bool(AmbientCubeColor& dialog)>& modal);
    // Opens the pending record with every selected brush's cube; false when no brush is selected.
    static bool BeginUndo(ISelectionManager& selection);
    static void CancelUndo();
    static void Apply();
    static bool IsPending() { return s_acubeUndo != nullptr; }

    // The buttons take the first selected brush's faces.
    void InitDialog();
    ColorRef GetButton(int face) const { return m_Buttons[face]; }
    // A colour button reported a change: face k of every selected brush takes it.
    void OnColorChanged(int face, ColorRef color);
    void OnBrightness();
    void OnSaturation();
    void OnChangeAll();

private:
    // Every selected brush's six faces from the buttons.
    void ApplyButtons();
    template <typename F>
    void ForEachBrush(F&& f) const;

    ISelectionManager& m_Selection;
    IAmbientCubePrompts& m_Prompts;
    ColorRef m_Buttons[6] = {};

    static std::unique_ptr<SetAmbientUndo> s_acubeUndo;
};

} // namespace Zint
