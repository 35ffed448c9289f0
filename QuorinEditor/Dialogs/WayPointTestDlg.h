// "Test waypoints" (dialog 301): the phases of the waypoint network test, then the test itself, and
// the command that runs both and shows the findings in the test result dialog.
#pragma once

#include "Dialogs/WayPointNetworkTest.h"
#include "Platform/ui/Dialog.h"

#include <array>
#include <memory>

namespace Zint {

class CTestResultDialog;

class CWayPointTestPropertiesDialog : public gui::Dialog {
public:
    static constexpr uint32_t kFirstPhaseId = 1172;   // phase n: 1171 + n

    explicit CWayPointTestPropertiesDialog(gui::Window* parent);
    ~CWayPointTestPropertiesDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;

    // Takes the level's waypoints and runs the enabled phases; false when one was stopped.
    bool RunChecks();
    // The consolidated findings in a result dialog, or null: nothing to show, or stopped (then
    // `stopped` is set).
    std::unique_ptr<CTestResultDialog> RunComplexTest(bool& stopped);
    const WayPointNetworkTest* GetTest() const { return m_Test.get(); }

    std::array<int, WayPointNetworkTest::kPhases> m_Phases{{1, 1, 1, 1, 1, 0}};

private:
    std::unique_ptr<WayPointNetworkTest> m_Test;
};

// The whole command: the phases asked for, the test, and the findings or "Test clear!".
void RunWayPointComplexTest();

} // namespace Zint
