// The QuorinEditor program: the window where a display is there, else the headless run.
#include "EditorApp.h"
#include "EditorWindow.h"

#include <exception>

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

int main(int argc, char** argv)
{
    Zint::CQuorinEditorApp app;
    int code = 0;
    try {
        // "-headless", "-console" or no window system: the run without a window.
        if (!app.InitInstance(argc, argv))
            code = 1;
        else if (Zint::EditorWantsWindow(argc, argv))
            code = Zint::RunEditorWindow(app, argc, argv, Zint::ParseEditorWindowArgs(argc, argv));
        else
            code = app.Run();
    } catch (const std::exception& e) {
        Zint::LogPrint("%s", e.what());
        Zint::MessageBoxA(nullptr, e.what(), "Error", Zint::MB_ICONERROR | Zint::MB_SYSTEMMODAL);
        code = 0;
    }
    const int exitCode = app.ExitInstance();
    return code != 0 ? code : exitCode;
}
