/*
 * Takes the phase switches from a dialog, runs the waypoint test with them and turns its findings
 * into a result dialog. RunChecks makes the test that RunComplexTest reads, so it has to come
 * first. A run can end in findings, in none, or in a stop, and the command answers each of these
 * differently.
 */
#include "Dialogs/WayPointTestDlg.h"

#include "Dialogs/AIToolTemplates.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/Prompt.h"
#include "World/AI/Generators/AIGenerationManager.h"

namespace Zint {

CWayPointTestPropertiesDialog::CWayPointTestPropertiesDialog(gui::Window* parent) : gui::Dialog(IDD_WAYPOINT_TEST, parent)
{
    RegisterAIToolTemplates();
}

CWayPointTestPropertiesDialog::~CWayPointTestPropertiesDialog() = default;

void CWayPointTestPropertiesDialog::DoDataExchange(gui::DataExchange& dx)
{
    for (int i = 0; i < WayPointNetworkTest::kPhases; ++i)
        gui::DDX_Check(dx, kFirstPhaseId + uint32_t(i), m_Phases[size_t(i)]);
}

bool CWayPointTestPropertiesDialog::RunChecks()
{
    m_Test = std::make_unique<WayPointNetworkTest>(GetAIGenerationManager());
    // Copied before the run, because the test reads its own switches and not the dialog's.
    m_Test->m_Phases = m_Phases;
    return m_Test->RunChecks();
}

std::unique_ptr<CTestResultDialog> CWayPointTestPropertiesDialog::RunComplexTest(bool& stopped)
{
    if (!m_Test)
        return nullptr;
    if (!m_Test->Consolidate()) {
        stopped = true;
        return nullptr;
    }
    std::unique_ptr<CTestResultDialog> result;
    for (const TestResultEntry& entry : m_Test->GetResults()) {
        if (entry.objects.empty())
            continue;
        // Made at the first finding that has objects, so a null result with stopped unset means a
        // clear test.
        if (!result)
            result = std::make_unique<CTestResultDialog>(nullptr);
        const std::vector<ObjectClass*> objects = m_Test->GetObjects(entry);
        result->AddResults(objects.data(), objects.size(), entry.message, entry.error ? 1 : 0);
    }
    return result;
}

void RunWayPointComplexTest()
{
    auto dialog = std::make_unique<CWayPointTestPropertiesDialog>(nullptr);
    if (dialog->DoModal() != IDOK || !dialog->RunChecks())
        return;
    bool stopped = false;
    std::unique_ptr<CTestResultDialog> result = dialog->RunComplexTest(stopped);
    // The result has its findings by now, so the properties dialog and its test can go before it
    // is shown.
    dialog.reset();
    if (result)
        CTestResultDialog::Show(std::move(result));
    else if (!stopped)
        gui::MessageBox("Test clear!              \nWarnings: 0\nErrors: 0", "QuorinEditor:", MB_OK);
}

} // namespace Zint
