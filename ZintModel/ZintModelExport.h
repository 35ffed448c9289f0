// The model exporter: the host's scene exporter for ".ZMF" files. DoExport runs one export from the
// scene enumeration through the options dialog (or the remembered options when prompts are
// suppressed) to the model file and the list of warnings. The host sees success for an export and
// for a cancelled dialog; a failed export answers 0, and LastResult tells the program and the tests
// what happened.
#pragma once

#include "Platform/modelhost/PlugIn.h"

#include <string>

namespace Zint::ZintModel {

enum class ExportResult { None, Exported, Cancelled, NothingToExport, Failed };
const char* ExportResultName(ExportResult r);

// What the plug-in's exporters answer alike (one extension, the author and notice, no about box,
// every option), and the result of the last export for the program and the tests.
class PlugInSceneExport : public Host::SceneExport {
public:
    int ExtCount() override { return 1; }
    const char* AuthorName() override { return "Zint tools"; }
    const char* CopyrightMessage() override { return "Part of the Quorin level tools"; }
    const char* OtherMessage1() override { return ""; }
    const char* OtherMessage2() override { return ""; }
    void ShowAbout(Host::HWND_HOST) override {}
    bool SupportsOptions(int, uint32_t) override { return true; }
    ExportResult LastResult() const { return m_result; }

protected:
    ExportResult m_result = ExportResult::None;
};

class ZintModelExporter : public PlugInSceneExport {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "ZintModel"; }
    const char* Ext(int) override { return "ZMF"; }
    const char* LongDesc() override { return "Zint 0.1 Model File"; }
    const char* ShortDesc() override { return "Zint Model"; }
    unsigned int Version() override { return 203; }
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;
};

// The hidden device the skin split asked for: none is needed here, the split runs without one.
void* CreateHiddenDevice();
void DestroyHiddenDevice();

}  // namespace Zint::ZintModel
