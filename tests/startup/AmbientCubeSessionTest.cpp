// A console session over the sample level: with one crate selected, "Calculate
// AmbientCube..." (32884) answered with Render bakes its ambient cube from the photon map as one undo
// step that the Undo command (57643) takes back; Cancel bakes nothing, and without a selected brush
// the command shows no dialog.
#include "BakeSession.h"

#include "Kernel/ConVarTable.h"
#include "Lightmaps/LightmapSettings.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/Brush.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

using namespace Zint;

namespace {

using Cube = std::array<float, 24>;

class AmbientCubeSession : public shelltest::BakeSession {
protected:
    static Cube CubeOf(WorldBrush& brush)
    {
        Cube cube;
        std::memcpy(cube.data(), &brush.AmbientCube()[0][0], sizeof(float) * 24);
        return cube;
    }
};

TEST_F(AmbientCubeSession, RenderBakesTheSelectedBrushsCubeAndUndoBringsItBack)
{
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    for (const char* line : {"con setv l_bakeseed 1", "con lightmap_settings SunPhotons 3000",
                             "con lightmap_settings AcubeSamples 8", "con lightmap_settings Photons 100"})
        Line(line);
    WorldBrush* crate = AsBrush(GetWorld().FindObject(OBJ_CLASSID_BRUSH, 0, ~0u, "Crate02"));
    ASSERT_NE(crate, nullptr);
    const Cube before = CubeOf(*crate);
    const bool direct = GetRenderSettings().DirectIllum, indirect = GetRenderSettings().IndirectIllum;

    // Nothing selected: no dialog, so no answer is taken and nothing changes.
    GetWorld().GetSelectionManager().Reset(true);
    const int steps = GetUndoCount();
    Line("cmd 32884");
    EXPECT_EQ(GetUndoCount(), steps);

    auto& selection = static_cast<SelectionManager&>(GetWorld().GetSelectionManager());
    selection.SetRecordUndo(false);
    selection.SelectSingle(crate);
    Line("answer cancel");
    Line("cmd 32884");
    EXPECT_EQ(CubeOf(*crate), before) << "Cancel bakes nothing";

    Line("answer OK");   // Render, the compiler dialog's OK button
    Line("cmd 32884");
    const Cube baked = CubeOf(*crate);
    EXPECT_NE(baked, before);
    for (float value : {baked[0], baked[1], baked[2], baked[12], baked[13], baked[14]})
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value;
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Change AmbientCube");
    EXPECT_EQ(GetRenderSettings().DirectIllum, direct) << "given back after the bake";
    EXPECT_EQ(GetRenderSettings().IndirectIllum, indirect);

    Line("cmd 57643");
    EXPECT_EQ(CubeOf(*crate), before);
}

} // namespace
