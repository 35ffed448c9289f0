// The script editor's application: the profile and recent files, the single-document template of
// the main frame, the document and the tree view, the file named on the command line, and the
// clipboard format the view copies under.
#pragma once

#include "Platform/ui/App.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintScript {

// The profile key (the application's entry is its title).
inline constexpr const char* kProfileKey = "Local AppWizard-Generated Applications";
inline constexpr const char* kAppName = "ZintScript";

class CZintScriptApp : public gui::App {
public:
    CZintScriptApp(int argc, char** argv);
    ~CZintScriptApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // The document named on the command line: the first argument that is not a switch or a
    // switch's value.
    static std::string FileFromCommandLine(int argc, char** argv);

private:
    std::vector<std::string> m_args;
};

std::unique_ptr<gui::SingleDocTemplate> MakeScriptDocTemplate();

} // namespace Zint::ZintScript
