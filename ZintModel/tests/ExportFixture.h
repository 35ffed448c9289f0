// The model exporter's tests: a fixture with the plug-in loaded, its module state reset, a scratch
// folder and the scripted prompter of the UI layer; scenes from the text form; exports through the
// exporter as the host runs it; model files read back with the editor's own reader.
#pragma once

#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/TrackExport.h"
#include "ZintModel/ZintModelExport.h"

#include "MeshSystem/ZmfReader.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintModel::Test {

// Puts the plug-in back to its state at load.
void ResetPlugin();

class ExportTest : public gui::uitest::UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A scene from the text form (a failure to read fails the test).
    std::unique_ptr<Host::HostScene> Scene(const std::string& text);
    // One export as the host runs it; prompts suppressed unless the test answers dialog 101.
    ExportResult Export(Host::HostScene& scene, const std::string& path, bool suppressPrompts = true, uint32_t options = 0,
                        int* hostAnswer = nullptr);
    std::string Path(const std::string& name) const { return TempDir() + "/" + name; }
    // The warnings of the last export (the list dialog's lines).
    std::vector<std::string> Warnings() const;
    bool HasWarning(const std::string& text) const;
    // The file read back by the editor's model reader; false when it does not read.
    bool ReadModel(const std::string& path, ZmfModelData& out);

    std::vector<std::string> m_warnings;
    Host::IProgressSink* m_progress = nullptr;   // the host's progress bar in the exports, when set
};

// Bytes of a file ("" when it does not open).
std::string FileBytes(const std::string& path);

}  // namespace Zint::ZintModel::Test
