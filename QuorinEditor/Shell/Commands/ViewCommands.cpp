// View, camera and display commands: the display switches, the camera speed and snap offset, the
// standard views, the view reset and the location bookmarks.
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/ui/FrameWnd.h"
#include "World/World.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace Zint {

namespace {

// Asks for a number with the string dialog; false for Cancel or an empty text.
bool AskNumber(const char* prompt, const char* format, float value, float& out)
{
    // The current value is offered as the starting text. On false, out is not written, so callers
    // read their variable only after true.
    EditStringDlg dlg(nullptr);
    dlg.m_Prompt = prompt;
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    dlg.m_Text = text;
    if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
        return false;
    // A text that does not begin with a number reads as 0 and still counts as an answer.
    out = float(std::atof(dlg.m_Text.c_str()));
    return true;
}

void Toggle(ConVar& var) { var.SetBool(!var.GetBool()); }

} // namespace

void DocumentCommands::BindView()
{
    Run(32777, [] {
        Toggle(r_wireframe);
        // Repaints the whole main window, where the other display switches redraw just the editor
        // view. Either pointer may be null, and the setting has changed by then all the same.
        if (gui::App* app = gui::App::Get(); app && app->GetMainWnd())
            app->GetMainWnd()->Invalidate(true);
    });
    Update(32777, [](gui::CmdUI& ui) { ui.SetCheck(r_wireframe.GetBool()); });
    Run(32805, [] {
        Toggle(r_showselected);
        RedrawEditorView();
    });
    Update(32805, [](gui::CmdUI& ui) { ui.SetCheck(r_showselected.GetBool()); });
    Run(32866, [] {
        Toggle(r_noalbedo);
        RedrawEditorView();
    });
    Update(32866, [](gui::CmdUI& ui) { ui.SetCheck(r_noalbedo.GetBool()); });

    // Camera speed: no lower bound.
    for (const auto& [id, step] : {std::pair{32840u, 0.1f}, std::pair{32841u, -0.1f}}) {
        // A named copy, since a structured binding cannot be captured by a lambda before C++20.
        const float delta = step;
        Run(id, [delta] {
            r_camspeed.SetFloat(r_camspeed.GetFloat() + delta);
            // Reads the variable again, so the log shows the stored speed: 0.05 stepped down by
            // 0.1 logs -0.05.
            LogPrint("Camera speed changed to %f", double(r_camspeed.GetFloat()));
        });
    }
    Run(32842, [] {
        float value;
        if (AskNumber("Change Camera Speed", "%5.3f", r_camspeed.GetFloat(), value))
            r_camspeed.SetFloat(value);
    });
    Run(32865, [] {
        float value;
        if (AskNumber("Snap Offset", "%5.4f", r_snapoffset.GetFloat(), value))
            r_snapoffset.SetFloat(value);
    });

    // The seven standard views.
    for (int i = 0; i < 7; ++i) {
        // The ids 32843 to 32849 follow the order of kStandardViewNames, so reordering the names
        // would change what each command opens. Index 1, id 32844, is the top view.
        const uint32_t id = 32843 + uint32_t(i);
        const char* name = World::kStandardViewNames[i];
        Run(id, [this, name] {
            GetWorld().SetActiveViewByName(name);
            RedrawEditorView();
        });
        Update(id, [this, name](gui::CmdUI& ui) {
            const IRenderView* view = GetWorld().GetActiveView();
            // Nothing is checked without an active view. The case of the name does not matter, so
            // a view renamed from "Top" to "top" still counts.
            ui.SetCheck(view && strcasecmp(view->GetName(), name) == 0);
        });
    }
    Run(33057, [this] {
        // The redraw follows even when there is no view to reset.
        if (IRenderView* view = GetWorld().GetActiveView())
            view->ResetView();
        RedrawEditorView();
    });

    // Location bookmarks run as console lines (the World's position commands take them).
    for (int n = 1; n <= 10; ++n) {
        // Counting starts at 1 because 32777 itself is the wireframe switch. Saving takes 32778 to
        // 32787 and restoring 32788 to 32797, so the two ranges touch and neither can grow without
        // running into the other.
        Run(32777 + uint32_t(n), [n] {
            const std::string line = "pl_savepos location" + std::to_string(n);
            ExecuteCommand(line.c_str(), GetOutputDevice());
        });
        Run(32787 + uint32_t(n), [n] {
            const std::string line = "pl_restorepos location" + std::to_string(n);
            ExecuteCommand(line.c_str(), GetOutputDevice());
        });
    }

    // These ids are bound as missing, which leaves them greyed in the menus.
    for (uint32_t id : {33051u, 32892u, 32893u})
        Missing(id, "the cinematic cameras");
}

} // namespace Zint
