// The lightmap compiler's dialogs in the shell: the lightmap properties over one description, the
// compiler dialog with its pages as the bake commands show it, and the ambient cube page.
#include "CommandsFixture.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/LightmapProperties.h"
#include "Dialogs/LightmapRenderDlg.h"
#include "Dialogs/LightmapRollouts.h"
#include "Panels/AmbientCubeBrushRollout.h"
#include "Dialogs/SelectObjectsDlg.h"

#include "Kernel/PathAlias.h"

#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/PostFilters.h"
#include "Lightmaps/tests/LightmapModels.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/win32/MessageBox.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Terrain/Terrain.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

// Runs the lightmap dialogs inside the command tests' shell. The lightmap, render and terrain bake
// settings are shared objects reached by reference, so SetUp copies them and TearDown puts the
// copies back; otherwise one test's edits would reach the next. RunProperties and RunCompiler
// queue the user's part first and then open the dialog, which returns once that part has run.
class LightmapDialogsTest : public cmdtest::CommandsTest {
protected:
    void SetUp() override
    {
        cmdtest::CommandsTest::SetUp();
        RegisterLightmapDialogTemplates();
        // Points the "editor" path into the test's own folder, where the update test expects its
        // lightmap files. TearDown clears the path again.
        SetPathID("editor", (dir.string() + "/editor/").c_str());
        // This must come before the copies below, so that the copy of the render settings holds
        // initialised values.
        if (!IsRenderSettingsInitialised())
            InitRenderSettings();   // as the compiler dialog does when it opens
        m_Lightmap = GetLightmapSettings();
        m_Render = GetRenderSettings();
        m_Terrain = GetTerrainBakeOptions();
    }
    void TearDown() override
    {
        // Assigning through the returned references changes the shared objects in place.
        GetLightmapSettings() = m_Lightmap;
        GetRenderSettings() = m_Render;
        GetTerrainBakeOptions() = m_Terrain;
        SetPathID("editor", nullptr);
        cmdtest::CommandsTest::TearDown();
    }
    LightObject* Light(const char* name)
    {
        // The object belongs to the unique_ptr until the world has it, so the early return for a
        // wrong type still frees it. After AttachObject it is released, because the world owns it
        // from then on.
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
        // The answer is queued before DoModal, which does not return until the dialog is closed. A
        // null instance stands for the terrain page, which has no model.
        Answers().AnswerDialog(IDD_LIGHTMAP_PROPERTIES, std::move(answer));
        LightmapProperties dialog(&desc, instance);
        dialog.DoModal();
    }
    static void Type(gui::Dialog& d, uint32_t id, const char* text) { d.SetDlgItemText(id, text); }
    static void Click(gui::Dialog& d, uint32_t id)
    {
        // A missing control is passed over without a failure here, so the expectation after the
        // click has to show that it took effect.
        if (auto* button = d.GetControl<gui::Button>(id))
            button->Click();
    }
    // Shows the compiler dialog as the command does; `work` runs on it while it is open, then the
    // button closes it. The caption and the page titles in their order.
    struct Shown {
        // What one run of the compiler dialog left behind. `shown` stays false when the command
        // opens no dialog, and `rendered` is the command's own result.
        bool shown = false, rendered = false;
        std::string caption;
        std::vector<std::string> pages;
    };
    Shown RunCompiler(unsigned command, std::function<void(LightmapRenderDlg&)> work, int button)
    {
        Shown out;
        // The lambda fills `out` by reference while the command is running. The cast relies on the
        // template id, which belongs to the compiler dialog.
        Answers().AnswerDialog(IDD_LIGHTMAP_RENDER, [&](gui::Dialog& d) {
            auto& dialog = static_cast<LightmapRenderDlg&>(d);
            out.shown = true;
            out.caption = dialog.GetWindowText();
            for (int i = 0; i < dialog.GetPages().Count(); ++i)
                out.pages.push_back(dialog.GetPages().Get(i)->GetTitle());
            if (work)
                work(dialog);
            return button;
        });
        out.rendered = ShowLightmapCompilerDialog(command);
        return out;
    }
    static RolloutPanel* Page(LightmapRenderDlg& d, const std::string& title)
    {
        for (int i = 0; i < d.GetPages().Count(); ++i)
            if (d.GetPages().Get(i)->GetTitle() == title)
                return d.GetPages().Get(i);
        // Records a failure without stopping the test, so callers still have to deal with null.
        ADD_FAILURE() << "no page " << title;
        return nullptr;
    }
    // A control that does not exist counts as not enabled.
    static bool Enabled(gui::Dialog& d, uint32_t id) { return d.GetDlgItem(id) && d.GetDlgItem(id)->IsWindowEnabled(); }
    static bool Checked(gui::Dialog& d, uint32_t id)
    {
        auto* box = d.GetControl<gui::Button>(id);
        return box && box->GetCheck() != 0;
    }

    // The settings as SetUp found them. The page test also goes back to them before each of its
    // runs.
    LightmapSettings m_Lightmap;
    Settings m_Render;
    TerrainBakeOptions m_Terrain;
};

using P = LightmapProperties;

// ---- lightmap properties ----

TEST_F(LightmapDialogsTest, PropertiesShowTheDescriptionAndWriteItBackAfterOkAndEscape)
{
    LightmapDesc desc;
    // Shows what an unlisted size does: nothing is selected in the size list, and closing without
    // a choice writes 256 for both sides.
    desc.m_Width = desc.m_Height = 4096;   // no size of the list
    desc.m_Gamma = 1.5f;
    desc.m_HsvShift[0] = 0.0005f;          // inside the tolerance: HSV is off
    // The high byte is the enable byte and the rest is 0xRRGGBB: on, with red 0x10, green 0x20 and
    // blue 0x30.
    desc.m_Ambient = 0x01102030u;
    desc.m_Border = 3;
    desc.m_MaskArea = 0.5f;
    desc.m_Background = 0x00405060u;
    // The starting values differ from the expected ones, for example size -2 against -1 and hsv
    // true against false, so an answer that did not run would fail the checks.
    struct Shown {
        int size = -2;
        bool gamma = false, gammaEdit = false, exposureEdit = true, hsv = true, hueEdit = true, ambient = false;
        std::string gammaText, border, light;
        uint32_t ambientColor = 0, background = 0;
    } shown;
    // The state is read first and the edits follow, because the clicks change both the check boxes
    // and which edits are enabled.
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
        // The colour is queued before the button is clicked, since the click opens the colour
        // dialog at once.
        Answers().AnswerColor(0x00112233u);
        d.GetControl<gui::ColorButton>(P::kBackground)->Click();
        // The dialog is left by Cancel, yet the description must hold the edits: this dialog
        // writes its values back however it is closed.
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
    // A COLORREF has red in its lowest byte, so the stored 0x102030 becomes 0x302010. The
    // background below keeps its value both ways, because it is stored in COLORREF order already.
    EXPECT_EQ(shown.ambientColor, 0x302010u) << "the ambient colour as a COLORREF, its enable byte dropped";
    EXPECT_EQ(shown.background, 0x00405060u);

    EXPECT_EQ(desc.m_Width, 256) << "no size chosen";
    EXPECT_EQ(desc.m_Height, 256);
    EXPECT_EQ(desc.m_Ambient, 0x00102030u) << "the colour kept, its enable byte 0";
    EXPECT_EQ(desc.m_Gamma, 0.0f);
    EXPECT_FLOAT_EQ(desc.m_Exposure, 3.25f);
    // The shift of 0.0005 counted as off when the dialog opened, and an HSV that is off is stored
    // as 0.
    EXPECT_EQ(desc.m_HsvShift[0], 0.0f);
    // The typed 40 is cut to the upper limit, 16.
    EXPECT_EQ(desc.m_Border, 16);
    EXPECT_FLOAT_EQ(desc.m_MaskArea, 0.25f);
    EXPECT_EQ(desc.m_Background, 0x00112233u);

    // Reopened: gamma unchecked with its edit disabled; a size and HSV chosen, closed with OK.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        EXPECT_FALSE(Checked(d, P::kGammaCheck));
        EXPECT_FALSE(Enabled(d, P::kGamma));
        EXPECT_EQ(d.GetControl<gui::ComboBox>(P::kSize)->GetCurSel(), 4) << "256";
        // The indexes used in these tests fit 16 << index: 2 gives 64, 4 gives 256 and 6 gives
        // 1024.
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
    // The typed -9 is below the lower limit of -3, while the value 4 on the next line is kept as
    // typed.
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
    // The light button is enabled for a shadow mask. With the occlusion map it is disabled, as the
    // second run shows.
    desc.m_Type = LIGHTMAP_SHADOW_MASK;
    desc.m_ShadowMaskLight.SetTarget(other);

    // A cancelled choice keeps the light; a chosen one replaces it at once.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(P::kLight), "Other");
        EXPECT_TRUE(Enabled(d, P::kLight));
        // Each click on the light button uses one queued answer, so the chooser is answered anew
        // before the second click.
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, int(IDCANCEL));
        Click(d, P::kLight);
        EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), other);
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [](gui::Dialog& chooser) {
            auto& s = static_cast<SelectObjectsDlg&>(chooser);
            EXPECT_EQ(s.GetList()->GetCount(), 2) << "lights only";
            // The filter leaves Lamp01 and drops Other. The handler is called directly after the
            // text is set, and OK then takes the light that is left without a row being selected.
            s.SetDlgItemText(SelectObjectsDlg::kFilterId, "Lamp");
            s.OnFilterChanged();
            return int(IDOK);
        });
        Click(d, P::kLight);
        // Checked while the dialog is still open: the chosen light is stored at once, not at
        // closing.
        EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), lamp);
        EXPECT_EQ(d.GetDlgItemText(P::kLight), "Lamp01");
        return int(IDOK);
    });
    EXPECT_EQ(desc.m_Type, LIGHTMAP_SHADOW_MASK);
    EXPECT_EQ(desc.m_ShadowMaskLight.GetPtr(), lamp);

    // Back to the occlusion map: the light goes at the click, even when the dialog is then escaped.
    RunProperties(desc, nullptr, [&](gui::Dialog& d) {
        // The click changes the type and clears the light in the description itself, so the Cancel
        // below has nothing to bring back.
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
    // The model has to be on disk before CreateBrush loads it by its "game:" path.
    ASSERT_TRUE(Zint::Test::WriteFileBytes((dir / "Models" / "floor.zmf").string(),
                                          Zint::Test::WriteZmf(Zint::Test::FloorModel(true))));
    auto* floor = dynamic_cast<WorldBrush*>(
        GetWorld().CreateBrush("game:Models/floor.zmf", {0, 0, 0}, {4, 1, 4}, Quaternion(), 0));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->GetModelContext(), nullptr);
    // The name matters: the post filter image and the texture below are looked up as "Floor" plus
    // their extension.
    LightmapDesc& desc = *GetWorld().GetOrCreateLightmap("Floor");
    // The same size as the grey image written below.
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
    // The folder is made by hand because no bake has run here that could have created it.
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
        // The switch is turned off and on again: Update follows it at each click, and it has to be
        // enabled for the click further down.
        Click(d, P::kPostfilterUpdate);
        EXPECT_EQ(desc.m_PostfilterUpdate, 0) << "at the click";
        EXPECT_FALSE(Enabled(d, P::kUpdate));
        Click(d, P::kPostfilterUpdate);
        Click(d, P::kAmbient);
        // In a COLORREF the lowest byte is red, so 0x40 is red 64. The description holds red
        // higher up and adds the enable byte, which gives 0x01400000.
        Answers().AnswerColor(0x00000040u);   // red 64 added
        d.GetControl<gui::ColorButton>(P::kAmbientColor)->Click();
        Click(d, P::kUpdate);
        // Checked before the dialog closes, so it is the Update click and not the closing that
        // wrote the value.
        EXPECT_EQ(desc.m_Ambient, 0x01400000u) << "the post filters are written at Update";
        return int(IDOK);
    });
    LightmapTexture written;
    ASSERT_TRUE(written.Load(tga.c_str()));
    // Red is expected near 127 + 64 = 191, while green stays near 127 because the ambient colour
    // has no green.
    const Vector3& lumel = written.GetPixel(8, 8);
    EXPECT_NEAR(lumel.x * 255.0f, 127.0f + 64.0f, 2.0f) << "grey with the ambient red added";
    EXPECT_NEAR(lumel.y * 255.0f, 127.0f, 2.0f);
}

// ---- the compiler dialog ----

TEST_F(LightmapDialogsTest, EachCommandShowsItsTitleAndPagesInOrder)
{
    // One command with the caption and the page titles it must show, in their order.
    struct Case {
        unsigned command;
        const char* caption;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {32863, "Lightmap Compiler", {"Global Parameters", "Direct Illumination", "Indirect Illumination"}},
        {32867, "Lightmap Compiler", {"Builder Properties", "OcclusionMap Properties"}},
        {32882, "OcclusionMap Compiler", {"OcclusionMap Properties"}},
        {32870, "Terrain Lightmap:", {"Terrain Lightmap", "Global Parameters", "Direct Illumination"}},
        {32884, "AmbientCube Sampler", {"AmbientCube Properties", "Indirect Illumination"}},
    };
    WorldBrush* brush = PlaceBrush("crate", {0, 0, 0});
    ASSERT_NE(brush, nullptr);
    // The ambient cube command needs a selected brush; the selection is made once and serves all
    // the cases.
    Select({brush});
    for (const Case& c : cases) {
        // The caption and pages must be the same whichever button closes the dialog; the button
        // decides the command's result.
        for (int button : {int(IDOK), int(IDCANCEL)}) {
            const Shown shown = RunCompiler(c.command, nullptr, button);
            EXPECT_TRUE(shown.shown) << c.command;
            EXPECT_EQ(shown.caption, c.caption) << c.command;
            EXPECT_EQ(shown.pages, c.pages) << c.command;
            EXPECT_EQ(shown.rendered, button == IDOK) << c.command << ": the bake runs only on Render";
        }
    }
    // The ambient cubes need a selected brush: no dialog without one.
    Select({});
    const Shown none = RunCompiler(32884, nullptr, IDOK);
    EXPECT_FALSE(none.shown);
    EXPECT_FALSE(none.rendered);
    // No dialog opened in the last run, so its queued answer was not used. It is dropped here so
    // that it cannot answer a later dialog; it also refers to variables that are gone.
    Answers().Clear();
}

// Runs a table of edits, each on one page and each twice, closed once with Render and once with
// Cancel. The same check must hold both times, because the pages store their controls in either
// case.
TEST_F(LightmapDialogsTest, PagesCommitTheirControlsAfterRenderAndAfterCancel)
{
    // These are references to the shared settings, so the lambdas below see each reset and each
    // value the dialog stores.
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    TerrainBakeOptions& t = GetTerrainBakeOptions();
    WorldBrush* brush = PlaceBrush("crate", {0, 0, 0});
    ASSERT_NE(brush, nullptr);
    Select({brush});
    const std::string photonMap = (dir / "level.qpm").string();   // the open dialog wants a file
    ASSERT_TRUE(Zint::Test::WriteFileBytes(photonMap, {1, 2, 3}));
    // One edit in three steps: `before` sets the settings, `work` acts on the open page, and
    // `check` reads the settings after closing.
    struct Case {
        const char* name;
        unsigned command;
        const char* page;
        std::function<void()> before;               // settings as the dialog opens
        std::function<void(RolloutPanel&)> work;    // the user on the page
        std::function<void()> check;                // the settings after it closed
    };
    using G = LightmapGlobalRollout;
    using D = DirectIlluminationRollout;
    using I = IndirectIlluminationRollout;
    using O = OcclusionMapRollout;
    using B = LightmapGlobalRollout2;
    using T = LightmapTerrainRollout;
    using A = AmbientCubeBrushRollout;
    const Case cases[] = {
        {"sun photons", 32863, "Direct Illumination", [] {},
         [](RolloutPanel& p) { Type(p, D::kPhotons, "5000"); }, [&] { EXPECT_EQ(ls.SunPhotons, 5000); }},
        {"emit radius shown / 10", 32863, "Direct Illumination", [&] { ls.SunEmitRadius = 40.0f; },
         [](RolloutPanel& p) {
             // The page shows a tenth of the stored radius: 40 appears as 4, and the typed 3 is
             // stored as 30.
             EXPECT_EQ(p.GetDlgItemText(D::kEmitRadius), "4");
             Type(p, D::kEmitRadius, "3");
         },
         [&] { EXPECT_FLOAT_EQ(ls.SunEmitRadius, 30.0f); }},
        {"sun off at the click", 32863, "Direct Illumination", [&] { ls.Sun = true; },
         [&](RolloutPanel& p) {
             Click(p, D::kSun);
             // The switch is stored at the click, while the dialog is open, and the sun's other
             // controls are disabled with it.
             EXPECT_FALSE(ls.Sun);
             EXPECT_FALSE(Enabled(p, D::kEnergy));
             EXPECT_FALSE(Enabled(p, D::kSunShadows));
         },
         [&] { EXPECT_FALSE(ls.Sun); }},
        {"diffuse colour as floats", 32863, "Direct Illumination", [&] { ls.SunDiffuse = true; },
         [this](RolloutPanel& p) {
             Answers().AnswerColor(0x00FF8000u);   // red 0, green 128, blue 255
             p.GetControl<gui::ColorButton>(D::kDiffuseColor)->Click();
         },
         [&] {
             // Each channel is divided by 255 and stored as a float, red first.
             EXPECT_FLOAT_EQ(ls.SunDiffuseC[0], 0.0f);
             EXPECT_FLOAT_EQ(ls.SunDiffuseC[1], 128.0f / 255.0f);
             EXPECT_FLOAT_EQ(ls.SunDiffuseC[2], 1.0f);
         }},
        {"antialiasing takes the samples", 32863, "Global Parameters",
         [&] { rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = 1; },
         [](RolloutPanel& p) {
             // A regular grid of 1 by 1 shows as antialiasing off, with the sample count disabled
             // until the box is ticked.
             EXPECT_FALSE(Checked(p, G::kAntialias));
             EXPECT_FALSE(Enabled(p, G::kSamples));
             Click(p, G::kAntialias);
             EXPECT_TRUE(Enabled(p, G::kSamples));
             Type(p, G::kSamples, "3");
         },
         [&] {
             // One typed number goes to two places: the lightmap settings and both sides of the
             // render settings' sampling grid.
             EXPECT_EQ(ls.PixelSamples, 3);
             EXPECT_EQ(rs.m_pixelSampling.m_RegularW, 3);
             EXPECT_EQ(rs.m_pixelSampling.m_RegularH, 3);
         }},
        {"samples 0 stores 1", 32863, "Global Parameters", [] {},
         [](RolloutPanel& p) { Type(p, G::kSamples, "0"); }, [&] { EXPECT_EQ(ls.PixelSamples, 1); }},
        {"terrain GI and reflectance reach the terrain's light rays", 32863, "Indirect Illumination",
         [&] {
             // Both switches are on and applied to the world first, so that the clicks turn them
             // off and the change can be seen in the terrain's state.
             rs.IndirectIllum = true;
             ls.TerrainGenGI = ls.ReflTerrain = true;
             ApplyLightmapSettingsToWorld();
         },
         [](RolloutPanel& p) {
             Click(p, I::kTerrainGI);
             Click(p, I::kReflTerrain);
         },
         [&] {
             EXPECT_FALSE(ls.TerrainGenGI);
             EXPECT_FALSE(GetTerrainShadowRays()) << "photon rays no longer test the terrain";
             EXPECT_FALSE(GetTerrainLightmapSettings().ReflTerrain);
             // The terrain's ray state is set by ApplyLightmapSettingsToWorld and is not among the
             // copies put back before each run, so the switches are turned on and applied again
             // here.
             ls.TerrainGenGI = ls.ReflTerrain = true;
             ApplyLightmapSettingsToWorld();
         }},
        {"estimate photons at most 9999", 32863, "Indirect Illumination", [] {},
         [](RolloutPanel& p) { Type(p, I::kPhotons, "20000"); }, [&] { EXPECT_EQ(rs.Photons, 9999); }},
        {"unchecking Save empties the path at once", 32863, "Indirect Illumination",
         [&] { ls.SavePhotonmap = "x.qpm"; },
         [&](RolloutPanel& p) {
             // The box has no setting of its own in this case: it is ticked because the path is
             // not empty, and unticking it clears the path.
             EXPECT_TRUE(Checked(p, I::kSave));
             EXPECT_EQ(p.GetDlgItemText(I::kSavePath), "x.qpm");
             Click(p, I::kSave);
             EXPECT_TRUE(ls.SavePhotonmap.empty());
             EXPECT_FALSE(Enabled(p, I::kSaveBrowse));
         },
         [&] {
             EXPECT_TRUE(ls.SavePhotonmap.empty());
             EXPECT_FALSE(rs.SecondGather);
         }},
        {"a loaded photon map from the file dialog", 32863, "Indirect Illumination", [&] { rs.IndirectIllum = true; },
         [&](RolloutPanel& p) {
             // The box is ticked first. The file answer is then queued before the browse button
             // opens the file dialog, which wants an existing file.
             Click(p, I::kLoad);
             Answers().AnswerFile({photonMap});
             Click(p, I::kLoadBrowse);
             EXPECT_EQ(p.GetDlgItemText(I::kLoadPath), photonMap);
         },
         [&] { EXPECT_EQ(ls.LoadPhotonmap, photonMap); }},
        {"random gathering: theta shows 1, phi the count", 32863, "Indirect Illumination",
         [&] {
             rs.m_primaryGather.m_type = Settings::RANDOM_SAMPLING;
             rs.m_primaryGather.m_RandomCount = 5;
         },
         [](RolloutPanel& p) {
             // With random gathering there is one count, shown in the phi field, while theta shows
             // a fixed 1. The typed 9 becomes the count, and the 7 typed into theta is dropped.
             EXPECT_EQ(p.GetDlgItemText(I::kTheta), "1");
             EXPECT_EQ(p.GetDlgItemText(I::kPhi), "5");
             Type(p, I::kPhi, "9");
             Type(p, I::kTheta, "7");
         },
         [&] {
             EXPECT_EQ(rs.m_primaryGather.m_RandomCount, 9);
             // Compared with the copy from SetUp, to which the settings were reset before this
             // run.
             EXPECT_EQ(rs.m_primaryGather.m_StratifiedW, m_Render.m_primaryGather.m_StratifiedW) << "not stored";
         }},
        {"photon search radius times 10", 32863, "Indirect Illumination", [] {},
         [](RolloutPanel& p) { Type(p, I::kRadius, "2.5"); }, [&] { EXPECT_FLOAT_EQ(rs.PhSearchDist, 25.0f); }},
        {"ray distance shown / 10", 32867, "OcclusionMap Properties", [&] { ls.OcclDistance = 5.0f; },
         [](RolloutPanel& p) {
             // The distance is also shown as a tenth: 5 appears as 0.5, and the typed 2 is stored
             // as 20.
             EXPECT_EQ(p.GetDlgItemText(O::kDistance), "0.5");
             EXPECT_FALSE(Enabled(p, O::kReplace));
             Type(p, O::kDistance, "2");
         },
         [&] { EXPECT_FLOAT_EQ(ls.OcclDistance, 20.0f); }},
        {"occlusion gamma off stores 0", 32882, "OcclusionMap Properties", [&] { ls.Gamma = 2.2f; },
         [](RolloutPanel& p) {
             // A gamma of 2.2 opens with its box ticked, so one click turns it off, and off is
             // stored as 0.
             Click(p, O::kGammaCheck);
             EXPECT_FALSE(Enabled(p, O::kGamma));
         },
         [&] { EXPECT_EQ(ls.Gamma, 0.0f); }},
        {"shadow mask builder", 32867, "Builder Properties", [&] { ls.ShadowMaskBuilder = true; },
         [](RolloutPanel& p) {
             // The blur is typed before the shadow masks are switched off. It is still stored, cut
             // from 30 to 8.
             Type(p, B::kBlur, "30");
             Click(p, B::kShadowMasks);
             EXPECT_FALSE(Enabled(p, B::kAntialias));
         },
         [&] {
             EXPECT_FALSE(ls.ShadowMaskBuilder);
             EXPECT_EQ(ls.ShadowMaskBlur, 8) << "clamped";
         }},
        {"terrain options", 32870, "Terrain Lightmap", [] {},
         [](RolloutPanel& p) {
             // One click each turns these on, so the case counts on both being off in the settings
             // SetUp copied.
             Click(p, T::kShadowInAlpha);
             Click(p, T::kSurfaceColor);
             Type(p, T::kSamples, "99");
         },
         [&] {
             EXPECT_TRUE(t.TerrainShadowInAlpha);
             EXPECT_TRUE(t.TerrainRenderSurfaceColor);
             EXPECT_EQ(t.TerrainSurfaceColorSamples, 16);
         }},
        {"ambient cube samples truncated", 32884, "AmbientCube Properties", [] {},
         [](RolloutPanel& p) { Type(p, A::kSamples, "12.7"); }, [&] { EXPECT_EQ(ls.AcubeSamples, 12); }},
        {"ambient cube samples at least 1, at most 4096", 32884, "AmbientCube Properties", [] {},
         [](RolloutPanel& p) { Type(p, A::kSamples, "0"); }, [&] { EXPECT_EQ(ls.AcubeSamples, 1); }},
        {"ambient cube samples at most 4096", 32884, "AmbientCube Properties", [] {},
         [](RolloutPanel& p) { Type(p, A::kSamples, "100000"); }, [&] { EXPECT_EQ(ls.AcubeSamples, 4096); }},
        {"light radius shown / 10, stored * 10", 32884, "AmbientCube Properties", [] {},
         [](RolloutPanel& p) {
             // No value is set beforehand, so this relies on a starting radius of 200, shown as
             // 20.
             EXPECT_EQ(p.GetDlgItemText(A::kRadius), "20");
             Type(p, A::kRadius, "35");
         },
         [&] { EXPECT_FLOAT_EQ(ls.AcubeLRadius, 350.0f); }},
        {"ambient cube gamma and ambient off", 32884, "AmbientCube Properties",
         [&] {
             ls.Gamma = 2.2f;
             // Any colour other than 0 shows here as ambient on, and switching it off stores 0.
             // The lightmap properties differ: they keep the colour and clear an enable byte.
             ls.AcubeAmbient = 0x102030;
         },
         [](RolloutPanel& p) {
             EXPECT_TRUE(Checked(p, A::kGammaCheck));
             EXPECT_TRUE(Checked(p, A::kAmbient));
             EXPECT_FALSE(Enabled(p, A::kHue)) << "HSV off";
             Click(p, A::kGammaCheck);
             Click(p, A::kAmbient);
         },
         [&] {
             EXPECT_EQ(ls.Gamma, 0.0f);
             EXPECT_EQ(ls.AcubeAmbient, 0);
         }},
    };
    for (const Case& c : cases) {
        for (int button : {int(IDOK), int(IDCANCEL)}) {
            SCOPED_TRACE(std::string(c.name) + (button == IDOK ? " / Render" : " / Cancel"));
            // All three settings go back to the copies before each run, so no case depends on the
            // one before. This has to precede `before`, whose values it would otherwise wipe out.
            GetLightmapSettings() = m_Lightmap;
            GetRenderSettings() = m_Render;
            GetTerrainBakeOptions() = m_Terrain;
            c.before();
            RunCompiler(c.command,
                        [&](LightmapRenderDlg& d) {
                            // A missing page has already been reported by Page, so its work is
                            // skipped and the run still closes the dialog.
                            if (RolloutPanel* page = Page(d, c.page))
                                c.work(*page);
                        },
                        button);
            c.check();
        }
    }
}

TEST_F(LightmapDialogsTest, WithoutGIAllowedTheIndirectPageIsDisabledAndStillCommits)
{
    // Both values are turned on so that a disabled page storing them can be told from one that
    // writes false.
    GetRenderSettings().IndirectIllum = true;
    GetRenderSettings().PRT = true;
    Answers().AnswerDialog(IDD_LIGHTMAP_RENDER, [](gui::Dialog& d) {
        auto& dialog = static_cast<LightmapRenderDlg&>(d);
        RolloutPanel* page = Page(dialog, "Indirect Illumination");
        if (!page)
            return int(IDCANCEL);
        for (uint32_t id : {IndirectIlluminationRollout::kGI, IndirectIlluminationRollout::kPhotons,
                            IndirectIlluminationRollout::kPRT, IndirectIlluminationRollout::kSpacing})
            EXPECT_FALSE(Enabled(*page, id)) << id;
        return int(IDCANCEL);
    });
    // The dialog is built directly and not through a command, so that the test can set m_AllowGI
    // before it opens.
    LightmapRenderDlg dialog;
    dialog.m_AllowGI = false;
    dialog.m_ShowGlobal = dialog.m_ShowDirect = false;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(GetRenderSettings().IndirectIllum) << "the shown values are stored";
    EXPECT_TRUE(GetRenderSettings().PRT);
}

TEST_F(LightmapDialogsTest, APageThatCannotAttachIsNeitherShownNorCommitted)
{
    // A page whose template is missing: it fails to attach.
    struct Broken : RolloutPanel {
        // The flag belongs to the test and is held by reference, because the page itself is handed
        // over to the dialog and cannot be asked afterwards.
        explicit Broken(bool& removed) : RolloutPanel(64999), m_Removed(removed) {}
        // Called when a page is taken out of the panel, which the test uses as the sign of a
        // commit. It must not be reached for a page that was not attached.
        void OnRolloutRemoved() override { m_Removed = true; }
        bool& m_Removed;
    };
    bool removed = false;
    std::vector<std::string> titles;
    Answers().AnswerDialog(IDD_LIGHTMAP_RENDER, [&](gui::Dialog& d) {
        auto& dialog = static_cast<LightmapRenderDlg&>(d);
        // The titles are collected while the dialog is open, since its pages are there at that
        // time.
        for (int i = 0; i < dialog.GetPages().Count(); ++i)
            titles.push_back(dialog.GetPages().Get(i)->GetTitle());
        return int(IDOK);
    });
    LightmapRenderDlg dialog;
    // Global Parameters stays on, so it is expected as the first title, ahead of the pages added
    // below.
    dialog.m_ShowDirect = dialog.m_ShowIndirect = false;
    dialog.AddRollout("Broken", std::make_unique<Broken>(removed), false);
    dialog.AddRollout("OcclusionMap Properties", std::make_unique<OcclusionMapRollout>(), true);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The broken page leaves no gap: the page added after it is still shown, and the dialog opens
    // and closes with OK as usual.
    EXPECT_EQ(titles, (std::vector<std::string>{"Global Parameters", "OcclusionMap Properties"}));
    EXPECT_FALSE(removed);
}

TEST_F(LightmapDialogsTest, TheTerrainPageRenamesItsDescriptionAndOpensItsProperties)
{
    LightmapDesc& terrain = GetWorld().GetTerrainLightmap();
    terrain.SetName("TerrainLM");
    // With "Postfilter Update" on, the disabled Update button further down must come from the
    // missing model instance and not from this switch.
    terrain.m_PostfilterUpdate = 1;
    RunCompiler(32870,
                [this](LightmapRenderDlg& d) {
                    RolloutPanel* page = Page(d, "Terrain Lightmap");
                    // ASSERT works in this lambda because it returns nothing. It leaves the lambda
                    // alone, after which the dialog is closed with Cancel.
                    ASSERT_NE(page, nullptr);
                    EXPECT_EQ(page->GetDlgItemText(LightmapTerrainRollout::kName), "TerrainLM");
                    Answers().AnswerDialog(res::IDD_EDIT_STRING, [](gui::Dialog& edit) {
                        edit.SetDlgItemText(res::IDC_EDIT, "Ground");
                        return int(IDOK);
                    });
                    // Cleared right before the click, so that the modified flag seen afterwards
                    // comes from the rename.
                    Doc()->SetModifiedFlag(false);
                    Click(*page, LightmapTerrainRollout::kRename);
                    EXPECT_EQ(page->GetDlgItemText(LightmapTerrainRollout::kName), "Ground");
                    EXPECT_TRUE(Doc()->IsModified()) << "a rename marks the level changed";
                    Answers().AnswerDialog(IDD_LIGHTMAP_PROPERTIES, [](gui::Dialog& props) {
                        EXPECT_FALSE(Enabled(props, LightmapProperties::kUpdate)) << "no model instance";
                        // Index 6 is the size 1024, checked in the description at the end.
                        props.GetControl<gui::ComboBox>(LightmapProperties::kSize)->SelectByUser(6);
                        return int(IDOK);
                    });
                    Click(*page, LightmapTerrainRollout::kProperties);
                },
                IDCANCEL);
    // The compiler dialog was cancelled, yet the name and the size remain: both were written to
    // the terrain's description while the page was open.
    EXPECT_STREQ(terrain.GetName(), "Ground");
    EXPECT_EQ(terrain.m_Width, 1024);
}

} // namespace
