// The QuorinEditor program.
#include "EditorApp.h"

#include <exception>

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

int main(int argc, char** argv)
{
    Zint::CQuorinEditorApp app;
    int code = 0;
    try {
        if (app.InitInstance(argc, argv))
            code = app.Run();
        else
            code = 1;
    } catch (const std::exception& e) {
        Zint::LogPrint("%s", e.what());
        Zint::MessageBoxA(nullptr, e.what(), "Error", Zint::MB_ICONERROR | Zint::MB_SYSTEMMODAL);
        code = 0;
    }
    const int exitCode = app.ExitInstance();
    return code != 0 ? code : exitCode;
}
