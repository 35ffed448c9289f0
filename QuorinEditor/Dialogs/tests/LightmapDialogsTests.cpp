// The lightmap compiler's dialogs in the shell: the lightmap properties over one description, the
// compiler dialog with its pages as the bake commands show it, and the ambient cube page.
#include "CommandsFixture.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/LightmapProperties.h"
#include "Dialogs/SelectObjectsDlg.h"

#include "Kernel/PathAlias.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/PostFilters.h"
#include "Lightmaps/tests/LightmapModels.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/win32/MessageBox.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/LightObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

class LightmapDialogsTest : public cmdtest::CommandsTest {
protected:
    void SetUp() override
    {
        cmdtest::CommandsTest::SetUp();
        RegisterLightmapDialogTemplates();
        SetPathID("editor", (dir.string() + "/editor/").c_str());
    }
    void TearDown() override
    {
        SetPathID("editor", nullptr);
        cmdtest::CommandsTest::TearDown();
    }
    LightObject* Light(const char* name)
    {
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_LIGHT, LIGHT_POINT);
        auto* light = dynamic_cast<LightObject*>(object.get());
        EXPECT_NE(light, nullptr);
        if (!light)
            return nullptr;
        light->SetName(name);
        EXPECT_TRUE(GetWorld().AttachObject(light));
        object.release();
        return light;
    }
    // Runs the properties dialog modally with the answer, which closes it with its result.
    void RunProperties(LightmapDesc& desc, ZmfModelContext* instance, std::function<int(gui::Dialog&)> answer)
    {
        Answers().AnswerDialog(IDD_LIGHTMAP_PROPERTIES, std::move(answer));
        LightmapProperties dialog(&desc, instance);
        dialog.DoModal();
    }
    static void Type(gui::Dialog& d, uint32_t id, const char* text) { d.SetDlgItemText(id, text); }
    static void Click(gui::Dialog& d, uint32_t id)
    {
        if (auto* button = d.GetControl<gui::Button>(id))
            button->Click();
    }
    static bool Enabled(gui::Dialog& d, uint32_t id) { return d.GetDlgItem(id) && d.GetDlgItem(id)->IsWindowEnabled(); }
    static bool Checked(gui::Dialog& d, uint32_t id)
    {
        auto* box = d.GetControl<gui::Button>(id);
        return box && box->GetCheck() != 0;
    }
};

using P = LightmapProperties;

// ---- lightmap properties ----

TEST_F(LightmapDialogsTest, PropertiesShowTheDescriptionAndWriteItBackAfterOkAndEscape)
{
    LightmapDesc desc;
    desc.m_Width = desc.m_Height = 4096;   // no size of the list
    desc.m_Gamma = 1.5f;
    desc.m_HsvShift[0] = 0.0005f;          // inside the tolerance: HSV is off
    desc.m_Ambient = 0x01102030u;
    desc.m_Border = 3;
    desc.m_MaskArea = 0.5f;
    desc.m_Background = 0x00405060u;
    struct Shown {
        int size = -2;
        bool gamma = false, gammaEdit = false, exposureEdit = true, hsv = true, hueEdit = true, ambient = false;
        std::string gammaText, border, light;
        uint32_t ambientColor = 0, background = 0;
    } shown;
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        shown.size = d.GetControl<gui::ComboBox>(P::kSize)->GetCurSel();
        shown.gamma = Checked(d, P::kGammaCheck);
        shown.gammaEdit = Enabled(d, P::kGamma);
        shown.exposureEdit = Enabled(d, P::kExposure);
        shown.hsv = Checked(d, P::kHsvCheck);
        shown.hueEdit = Enabled(d, P::kHue);
        shown.ambient = Checked(d, P::kAmbient);
        shown.gammaText = d.GetDlgItemText(P::kGamma);
        shown.border = d.GetDlgItemText(P::kBorder);
        shown.light = d.GetDlgItemText(P::kLight);
        shown.ambientColor = d.GetControl<gui::ColorButton>(P::kAmbientColor)->GetColor();
        shown.background = d.GetControl<gui::ColorButton>(P::kBackground)->GetColor();
        // Ambient off keeps its colour; gamma off stores 0; exposure on with a value; the border past
        // its range is clamped.
        Click(d, P::kAmbient);
        Click(d, P::kGammaCheck);
        Click(d, P::kExposureCheck);
        Type(d, P::kExposure, "3.25");
        Type(d, P::kBorder, "40");
        Type(d, P::kMaskArea, "0.25");
        Answers().AnswerColor(0x00112233u);
        d.GetControl<gui::ColorButton>(P::kBackground)->Click();
        return int(IDCANCEL);
    });
    EXPECT_EQ(shown.size, -1);
    EXPECT_TRUE(shown.gamma);
    EXPECT_TRUE(shown.gammaEdit);
    EXPECT_FALSE(shown.exposureEdit);
    EXPECT_FALSE(shown.hsv);
    EXPECT_FALSE(shown.hueEdit);
    EXPECT_TRUE(shown.ambient);
    EXPECT_EQ(shown.gammaText, "1.5");
    EXPECT_EQ(shown.border, "3");
    EXPECT_EQ(shown.light, "None");
    EXPECT_EQ(shown.ambientColor, 0x302010u) << "the ambient colour as a COLORREF, its enable byte dropped";
    EXPECT_EQ(shown.background, 0x00405060u);

    EXPECT_EQ(desc.m_Width, 256) << "no size chosen";
    EXPECT_EQ(desc.m_Height, 256);
    EXPECT_EQ(desc.m_Ambient, 0x00102030u) << "the colour kept, its enable byte 0";
    EXPECT_EQ(desc.m_Gamma, 0.0f);
    EXPECT_FLOAT_EQ(desc.m_Exposure, 3.25f);
    EXPECT_EQ(desc.m_HsvShift[0], 0.0f);
    EXPECT_EQ(desc.m_Border, 16);
    EXPECT_FLOAT_EQ(desc.m_MaskArea, 0.25f);
    EXPECT_EQ(desc.m_Background, 0x00112233u);

    // Reopened: gamma unchecked with its edit disabled; a size and HSV chosen, closed with OK.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        EXPECT_FALSE(Checked(d, P::kGammaCheck));
        EXPECT_FALSE(Enabled(d, P::kGamma));
        EXPECT_EQ(d.GetControl<gui::ComboBox>(P::kSize)->GetCurSel(), 4) << "256";
        d.GetControl<gui::ComboBox>(P::kSize)->SelectByUser(2);
        Click(d, P::kHsvCheck);
        EXPECT_TRUE(Enabled(d, P::kSaturation));
        Type(d, P::kHue, "0.5");
        Type(d, P::kSaturation, "-9");
        Type(d, P::kValue, "4");
        Click(d, P::kUseMaterial);
        return int(IDOK);
    });
    EXPECT_EQ(desc.m_Width, 64);
    EXPECT_EQ(desc.m_Height, 64);
    EXPECT_FLOAT_EQ(desc.m_HsvShift[0], 0.5f);
    EXPECT_FLOAT_EQ(desc.m_HsvShift[1], -3.0f) << "clamped to the saturation's range";
    EXPECT_FLOAT_EQ(desc.m_HsvShift[2], 4.0f);
    EXPECT_EQ(desc.m_UseMaterial, 1);
}

TEST_F(LightmapDialogsTest, TheShadowMaskLightComesFromTheChooserAndGoesWithTheOcclusionMap)
{
    LightObject* lamp = Light("Lamp01");
    LightObject* other = Light("Other");
    ASSERT_TRUE(lamp && other);
    LightmapDesc desc;
    desc.m_Type = LIGHTMAP_SHADOW_MASK;
    desc.m_ShadowMaskLight.SetTarget(other);

    // A cancelled choice keeps the light; a chosen one replaces it at once.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(P::kLight), "Other");
        EXPECT_TRUE(Enabled(d, P::kLight));
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, int(IDCANCEL));
        Click(d, P::kLight);
        EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), other);
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [](gui::Dialog& chooser) {
            auto& s = static_cast<SelectObjectsDlg&>(chooser);
            EXPECT_EQ(s.GetList()->GetCount(), 2) << "lights only";
            s.SetDlgItemText(SelectObjectsDlg::kFilterId, "Lamp");
            s.OnFilterChanged();
            return int(IDOK);
        });
        Click(d, P::kLight);
        EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), lamp);
        EXPECT_EQ(d.GetDlgItemText(P::kLight), "Lamp01");
        return int(IDOK);
    });
    EXPECT_EQ(desc.m_Type, LIGHTMAP_SHADOW_MASK);
    EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), lamp);

    // Back to the occlusion map: the light goes at the click, even when the dialog is then escaped.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        Click(d, P::kOcclusionMap);
        EXPECT_EQ(desc.m_Type, LIGHTMAP_OCCLUSION_MAP);
        EXPECT_TRUE(desc.m_ShadowMaskLight.IsEmpty());
        EXPECT_EQ(d.GetDlgItemText(P::kLight), "None");
        EXPECT_FALSE(Enabled(d, P::kLight));
        return int(IDCANCEL);
    });
    EXPECT_TRUE(desc.m_ShadowMaskLight.IsEmpty());
}

TEST_F(LightmapDialogsTest, UpdateNeedsAModelInstanceAndRewritesTheTgaFromThePostFilterImage)
{
    ASSERT_TRUE(Zint::Test::WriteFileBytes((dir / "Models" / "floor.zmf").string(),
                                          Zint::Test::WriteZmf(Zint::Test::FloorModel(true))));
    auto* floor = dynamic_cast<WorldBrush*>(
        GetWorld().CreateBrush("game:Models/floor.zmf", {0, 0, 0}, {4, 1, 4}, Quaternion(), 0));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->GetModelContext(), nullptr);
    LightmapDesc& desc = *GetWorld().GetOrCreateLightmap("Floor");
    desc.m_Width = desc.m_Height = 16;
    desc.m_PostfilterUpdate = 1;

    // From the terrain page (no instance) Update stays disabled, whatever "Postfilter Update" says.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        EXPECT_TRUE(Checked(d, P::kPostfilterUpdate));
        EXPECT_FALSE(Enabled(d, P::kUpdate));
        return int(IDOK);
    });

    // The unfiltered image of a bake, mid grey.
    const std::string folder = GetLightmapFolder(GetWorld());
    fs::create_directories(dir / "editor" / "Lightmaps" / GetWorld().GetMissionName());
    LightmapTexture grey;
    ASSERT_TRUE(grey.Create(16, 16, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            grey.SetPixel(x, y, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(SavePostFilterImage(grey, nullptr, folder + "Floor.pfilter"));
    const std::string tga = folder + "Floor.tga";

    RunProperties(desc, floor->GetModelContext(), [&](gui::Dialog& d) {
        EXPECT_TRUE(Enabled(d, P::kUpdate));
        Click(d, P::kPostfilterUpdate);
        EXPECT_EQ(desc.m_PostfilterUpdate, 0) << "at the click";
        EXPECT_FALSE(Enabled(d, P::kUpdate));
        Click(d, P::kPostfilterUpdate);
        Click(d, P::kAmbient);
        Answers().AnswerColor(0x00000040u);   // red 64 added
        d.GetControl<gui::ColorButton>(P::kAmbientColor)->Click();
        Click(d, P::kUpdate);
        EXPECT_EQ(desc.m_Ambient, 0x01400000u) << "the post filters are written at Update";
        return int(IDOK);
    });
    LightmapTexture written;
    ASSERT_TRUE(written.Load(tga.c_str()));
    const Vector3& lumel = written.GetPixel(8, 8);
    EXPECT_NEAR(lumel.x * 255.0f, 127.0f + 64.0f, 2.0f) << "grey with the ambient red added";
    EXPECT_NEAR(lumel.y * 255.0f, 127.0f, 2.0f);
}

} // namespace
