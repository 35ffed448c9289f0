/*
 * Runs each test against a freshly reset exporter plug-in and carries a scene from text to a model
 * file and back. SetUp resets the module state before it loads the plug-in, and TearDown resets it
 * again. A test gets a scene from Scene, passes it to Export and then looks at the file with
 * ReadModel and at the messages with HasWarning. Export keeps its own copy of the messages, which
 * lasts until the next Export.
 */
#include "ExportFixture.h"

#include "ZintModel/PlugIn.h"
#include "ZintModel/ZmfNode.h"

#include "Platform/win32/tests/TempFolder.h"

#include <algorithm>

namespace Zint::ZintModel::Test {

void ResetPlugin()
{
    ResetModuleSettings();
    CloseErrorList();
    ClearMessageList();
    CloseExportLog();
    ClearExportFatal();
    SetWarningCollection(true);
    Sampling() = SamplingSettings();
    SetOutputFolder("");
    Host::SetFrameRate(30);
}

void ExportTest::SetUp()
{
    UiTest::SetUp();
    ResetPlugin();
    // Attaches by hand: reason 1 is DLL_PROCESS_ATTACH, and the fixture's address is passed as the
    // module handle.
    DllMain(this, 1, nullptr);
    Host::ClassDirectory::Get().LoadPlugin(ZintModelPlugin());
}

void ExportTest::TearDown()
{
    // Comes before the UI teardown, since the reset may still have an error list dialog to close.
    ResetPlugin();
    UiTest::TearDown();
}

std::unique_ptr<Host::HostScene> ExportTest::Scene(const std::string& text)
{
    auto scene = std::make_unique<Host::HostScene>();
    std::string error;
    EXPECT_TRUE(Host::LoadSceneText(text, "test.zscene", *scene, error)) << error;
    return scene;
}

ExportResult ExportTest::Export(Host::HostScene& scene, const std::string& path, bool suppressPrompts, uint32_t options,
                                int* hostAnswer)
{
    Host::Interface ip(scene);
    ip.SetDir(Host::APP_PLUGCFG_DIR, TempDir());
    ip.SetProgressSink(m_progress);
    Host::ExpInterface ei(&scene);
    ZintModelExporter exporter;
    const int answer = exporter.DoExport(path.c_str(), &ei, &ip, suppressPrompts, options);
    if (hostAnswer)
        *hostAnswer = answer;
    // Cleared first, so an export that opens no list does not show the warnings of the one before.
    m_warnings.clear();
    if (ErrorListDialog* list = GetErrorListDialog())
        m_warnings = list->Lines();
    // Only after the lines are copied, because closing ends the dialog they are read from.
    CloseErrorList();
    return exporter.LastResult();
}

std::vector<std::string> ExportTest::Warnings() const { return m_warnings; }

bool ExportTest::HasWarning(const std::string& text) const
{
    return std::find(m_warnings.begin(), m_warnings.end(), text) != m_warnings.end();
}

bool ExportTest::ReadModel(const std::string& path, ZmfModelData& out)
{
    const std::string bytes = FileBytes(path);
    // FileBytes gives "" for a file that does not open, so a missing file and an empty one both
    // count as unreadable.
    return !bytes.empty() && ZmfReadModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.c_str(), out, false);
}

std::string FileBytes(const std::string& path) { return Zint::Test::ReadFileBytes(path); }

}  // namespace Zint::ZintModel::Test
