#include "ZintScript/ScriptApp.h"

#include "ZintScript/MainFrame.h"
#include "ZintScript/ScriptClipboard.h"
#include "ZintScript/ScriptDialogs.h"
#include "ZintScript/ScriptDoc.h"
#include "ZintScript/ScriptResources.h"
#include "ZintScript/ScriptView.h"

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <string_view>

namespace Zint::ZintScript {

namespace {
// Switches that take the next argument as their value.
bool TakesValue(std::string_view arg) { return arg == "-console" || arg == "-grab"; }
} // namespace

std::unique_ptr<gui::SingleDocTemplate> MakeScriptDocTemplate() {
    LoadScriptResources();
    return std::make_unique<gui::SingleDocTemplate>(
        res::IDR_MAINFRAME, [] { return std::make_unique<CScriptDoc>(); }, [] { return std::make_unique<CMainFrame>(); },
        [] { return std::make_unique<CScriptView>(); });
}

CZintScriptApp::CZintScriptApp(int argc, char** argv) : gui::App(kAppName) {
    for (int i = 0; i < argc; ++i) m_args.emplace_back(argv && argv[i] ? argv[i] : "");
    MapCommand(ID_APP_ABOUT, [] {
        CAboutDlg about;
        about.DoModal();
    });
}

CZintScriptApp::~CZintScriptApp() = default;

std::string CZintScriptApp::FileFromCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        if (TakesValue(a)) {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] != '-') return std::string(a);
    }
    return {};
}

bool CZintScriptApp::InitInstance() {
    if (!LoadScriptResources()) return false;
    // The profile and the recent files.
    SetRegistryKey(kProfileKey);
    LoadStdProfileSettings(4);
    AddDocTemplate(MakeScriptDocTemplate());
    // The file named on the command line, or a new document. (The file type is not registered
    // with a desktop.)
    std::vector<char*> argv;
    for (std::string& a : m_args) argv.push_back(a.data());
    CommandLineInfo info;
    info.fileName = FileFromCommandLine(static_cast<int>(argv.size()), argv.data());
    info.shell = info.fileName.empty() ? CommandLineInfo::FileNew : CommandLineInfo::FileOpen;
    if (!ProcessShellCommand(info)) return false;
    // A file that did not open leaves a new document, which the view has not shown yet.
    if (auto* view = dynamic_cast<CScriptView*>(GetDocTemplate()->GetView()); view && !view->HasTree()) view->OnInitialUpdate();
    const uint32_t format = gui::RegisterClipboardFormat(kClipboardFormatName);
    if (!format) gui::MessageBox("Warning: Failed to register clipboard", "Error", MB_OK | MB_ICONERROR);
    SetScriptClipboardFormat(format);
    GetMainWnd()->ShowWindow(SW_SHOWNORMAL);
    GetMainWnd()->UpdateWindow();
    return true;
}

int CZintScriptApp::ExitInstance() {
    SaveStdProfileSettings();
    return App::ExitInstance();
}

} // namespace Zint::ZintScript
