// A terrain view control in a test view, on a terrain of the test's own: the control's picker gives
// `point` while `over` holds. The test's SetUp makes the terrain and calls UseTestTerrain.
#pragma once

#include "TestViewHost.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <gtest/gtest.h>

namespace Zint::Test {

template <class Control>
class TerrainControlTest : public ::testing::Test {
protected:
    void UseTestTerrain()
    {
        control.SetTerrain(&terrain);
        control.SetPicker([this](Vector3& hit) {
            if (!over)
                return false;
            hit = point;
            return true;
        });
    }
    void TearDown() override
    {
        control.Detach();
        ClearUndoHistory();
        g_TerrainNeedsRebuild = false;
    }

    ScopedCollect log;
    TestViewHost host;
    Terrain terrain;
    Control control;
    Vector3 point;
    bool over = true;
};

} // namespace Zint::Test
