// The brushes' custom-parameter commands: the "Change AmbientCube..." dialog over the selected
// brushes and the console command that converts a selected brush's cloth parameters.
#include "Shell/Commands/CommandTable.h"
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/ConCommand.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Prompt.h"
#include "World/Brushes/Custom/AmbientCubeDialog.h"
#include "World/Brushes/Custom/ClothParams.h"
#include "World/World.h"

#include <cstdio>

namespace Zint {

namespace {

// The dialog's questions as the shell's one-line text dialog: its prompt is the question, its text the
// answer. A colour is typed as three channels 0 to 255 ("R G B").
class ShellAmbientCubePrompts : public IAmbientCubePrompts {
public:
    bool PromptText(const char* title, const char* defaultText, std::string& text) override
    {
        // The answer starts as the default text, so the string is overwritten even if the question
        // is cancelled.
        text = defaultText ? defaultText : "";
        return AskString(title ? title : "", text, nullptr);
    }
    bool ChooseColor(ColorRef initial, ColorRef& chosen) override
    {
        char start[32];
        // A ColorRef keeps red in its lowest byte: 0x0080FF40 is shown as "64 255 128". The
        // longest text, "255 255 255", fits the buffer easily.
        std::snprintf(start, sizeof start, "%u %u %u", initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
        std::string text;
        if (!PromptText("Color (R G B):", start, text))
            return false;
        int r = 0, g = 0, b = 0;
        char extra = 0;
        // The trailing %c catches anything left after the third number, so "1 2 3 4" converts four
        // items and is refused, while spaces at the end are accepted. On refusal the caller's
        // colour is not written.
        if (std::sscanf(text.c_str(), "%d %d %d %c", &r, &g, &b, &extra) != 3 || r < 0 || r > 255 || g < 0 ||
            g > 255 || b < 0 || b > 255)
            return false;
        chosen = ColorRef(r) | ColorRef(g) << 8 | ColorRef(b) << 16;
        return true;
    }
};

// The window of the dialog: its buttons call the dialog's logic.
class AmbientCubeWindow : public gui::Dialog {
public:
    AmbientCubeWindow(AmbientCubeColor& logic, IAmbientCubePrompts& prompts)
        : gui::Dialog(AmbientCubeColor::kDialogId, nullptr), m_Logic(logic), m_Prompts(prompts)
    {
    }
    // Handles the face, brightness, saturation and change-all buttons; other ids, such as OK and
    // Cancel, go to the base dialog and return without a redraw.
    bool OnCommand(uint64_t wParam, int64_t lParam) override
    {
        // The low 16 bits of wParam hold the control id; the notification code above them is
        // dropped.
        const int id = int(wParam & 0xFFFF);
        if (id >= AmbientCubeColor::kFirstColorButton && id < AmbientCubeColor::kFirstColorButton + 6) {
            // The button id gives the face by subtraction, 0 to 5, so the six colour buttons must
            // keep consecutive ids in face order.
            const int face = id - AmbientCubeColor::kFirstColorButton;
            ColorRef chosen = 0;
            if (m_Prompts.ChooseColor(m_Logic.GetButton(face), chosen))
                m_Logic.OnColorChanged(face, chosen);
        } else if (id == AmbientCubeColor::kBrightnessButton) {
            m_Logic.OnBrightness();
        } else if (id == AmbientCubeColor::kSaturationButton) {
            m_Logic.OnSaturation();
        } else if (id == AmbientCubeColor::kChangeAllButton) {
            m_Logic.OnChangeAll();
        } else {
            return gui::Dialog::OnCommand(wParam, lParam);
        }
        RedrawEditorView();
        return true;
    }

private:
    // Both are references to objects of the caller, which have to outlive the modal dialog.
    AmbientCubeColor& m_Logic;
    IAmbientCubePrompts& m_Prompts;
};

void ConvertCloth(ParseArgs&, OutputDevice*, int) { ConvertSelectedCloth(); }

ConCommand s_convertCloth("convert_cloth", ConvertCloth, "Convert actor cloth");

} // namespace

const char* AmbientCubeDialogResource()
{
    // The dialog as resource text, parsed when the document's command resources are added. Ids
    // 1006 to 1011 are the faces in the order +X, -X, +Y, -Y, +Z, -Z, which is the order OnCommand
    // counts in. Buttons 1 and 2 are the standard IDOK and IDCANCEL.
    return "DIALOG 264 0 0 200 120\n"
           "  CAPTION \"Change AmbientCube\"\n"
           "  FONT 8 \"MS Sans Serif\"\n"
           "  CONTROL PUSHBUTTON 1006 \"+X\" 7 7 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1007 \"-X\" 51 7 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1008 \"+Y\" 7 25 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1009 \"-Y\" 51 25 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1010 \"+Z\" 7 43 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1011 \"-Z\" 51 43 40 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1013 \"Brightness\" 110 7 80 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1014 \"Saturation\" 110 25 80 14 0x10000\n"
           "  CONTROL PUSHBUTTON 1015 \"Change All\" 110 43 80 14 0x10000\n"
           "  CONTROL DEFPUSHBUTTON 1 \"OK\" 86 99 50 14 0x10000\n"
           "  CONTROL PUSHBUTTON 2 \"Cancel\" 140 99 50 14 0x10000\n"
           "END\n";
}

void DocumentCommands::BindBrushCustoms()
{
    Run(32883, [this] {
        ShellAmbientCubePrompts prompts;
        // The callback shows the window over the logic object it is given and reports whether it
        // was closed with OK. It holds the prompts by reference, so it must not be kept beyond
        // this handler.
        AmbientCubeColor::Run(GetWorld().GetSelectionManager(), prompts, [&](AmbientCubeColor& logic) {
            AmbientCubeWindow window(logic, prompts);
            return window.DoModal() == IDOK;
        });
        // Redraws after OK and Cancel alike, since the buttons already redraw the view while the
        // dialog is open.
        RedrawEditorView();
    });
    // The command needs a selection to work on, so it is greyed out while nothing is selected.
    Update(32883, [this](gui::CmdUI& ui) { ui.Enable(GetWorld().GetSelectionManager().GetNumSelected() > 0); });
}

} // namespace Zint
