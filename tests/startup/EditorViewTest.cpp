// The view's display flags and bone palette size.
#include "Shell/EditorView.h"

#include <gtest/gtest.h>

namespace {

// Checks the display flags for each view mode, where modes outside 1 and 2 give the flags of mode
// 0, and the bone count for a number of shader registers.
TEST(EditorView, DisplayFlagsAndBonesPalette)
{
    EXPECT_EQ(Zint::EditorViewDisplayFlags(0), 0x492u);
    EXPECT_EQ(Zint::EditorViewDisplayFlags(1), 0x4B2u);
    EXPECT_EQ(Zint::EditorViewDisplayFlags(2), 0x4D2u);
    EXPECT_EQ(Zint::EditorViewDisplayFlags(3), 0x492u);
    EXPECT_EQ(Zint::EditorViewDisplayFlags(-1), 0x492u);

    // 255 registers give (255 - 24) / 3 = 77 bones, yet 256 give fewer; 0 registers give 0 without
    // wrapping round.
    const struct {
        uint32_t registers, bones;
    } palettes[] = {{256, 69}, {255, 77}, {96, 24}, {24, 0}, {0, 0}};
    for (const auto& p : palettes)
        EXPECT_EQ(Zint::EditorBonesPaletteSize(p.registers), p.bones) << p.registers;
}

} // namespace
