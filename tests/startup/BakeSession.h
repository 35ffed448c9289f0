// Console sessions that bake: console lines go to the console bar, and the lightmap and render settings
// and the bake seed a session changes are given back when it ends.
#pragma once

#include "ConsoleSession.h"

#include "Kernel/ConVarTable.h"
#include "Lightmaps/LightmapSettings.h"

namespace Zint::shelltest {

class BakeSession : public ConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override { SendConsoleLinesToTheBar(frontEnd); }
    void SetUp() override
    {
        ConsoleSession::SetUp();
        m_Lightmap = GetLightmapSettings();
        m_Render = GetRenderSettings();
        m_Seed = l_bakeseed.GetInt();
    }
    void TearDown() override
    {
        GetLightmapSettings() = m_Lightmap;
        GetRenderSettings() = m_Render;
        l_bakeseed.SetInt(m_Seed);
        ConsoleSession::TearDown();
    }

    LightmapSettings m_Lightmap;
    Settings m_Render;
    int m_Seed = 0;
};

} // namespace Zint::shelltest
