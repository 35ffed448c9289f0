// The material editor window (Tools > Material Editor...) open on a brush's material while the level
// goes: the window lets go of the model's skins and materials before they are freed with it.
#include "CommandsFixture.h"

#include "Dialogs/MaterialDialogs.h"
#include "Panels/MatEditorRollouts.h"

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

TEST_F(CommandsTest, MaterialEditorLetsGoOfTheMaterialWhenTheLevelGoes)
{
    WriteModel("skinned.zmf", 1, 1);
    WorldBrush* crate = PlaceBrush("skinned", {0, 0, 0});
    ASSERT_NE(crate, nullptr);
    Select({crate});
    ASSERT_TRUE(Run(32938));
    MaterialDialog* dialog = GetMaterialDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetMaterial(), nullptr) << "the fixture model has a material";
    ASSERT_NE(dialog->GetParamRollout(), nullptr);
    ASSERT_NE(dialog->GetTextureRollout(), nullptr);

    // File > New clears the level: the crate and its model go.
    ASSERT_TRUE(Doc()->NewLevel("Next", 1000.0f, 1000.0f, -100.0f, 100.0f, 50.0f));
    ASSERT_EQ(GetMaterialDialog(), dialog) << "the window stays open";
    EXPECT_EQ(dialog->GetModel(), nullptr);
    EXPECT_EQ(dialog->GetSkin(), nullptr);
    EXPECT_EQ(dialog->GetMaterial(), nullptr);
    EXPECT_EQ(dialog->GetParamRollout()->GetMaterial(), nullptr);
    EXPECT_EQ(dialog->GetTextureRollout()->GetMaterial(), nullptr);

    // A brush of the new level shows again.
    WorldBrush* next = PlaceBrush("skinned", {5, 0, 0});
    ASSERT_NE(next, nullptr);
    Select({next});
    EXPECT_NE(dialog->GetMaterial(), nullptr);
    EXPECT_EQ(dialog->GetParamRollout()->GetMaterial(), dialog->GetMaterial());
    ASSERT_TRUE(Run(32938));
    EXPECT_EQ(GetMaterialDialog(), nullptr) << "the command closes the window again";
}

} // namespace
