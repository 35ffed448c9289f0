// The command panel in the window, under the toolkit's offscreen platform: the sample level's point
// light selected, its parameters page below the objects tab, compared with a golden image.
#include "Panels/ObjectsTab.h"
#include "Panels/PropertyRollout.h"

#include "World/Objects/Lights/LightKinds.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "SampleLevel.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Platform/ui/TabCtrl.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"
#include "Undo/UndoInterface.h"

#include <QFont>
#include <QImage>
#include <QStyleFactory>

#include <filesystem>

namespace Zint {
namespace {

// Draws the command panel offscreen and compares the picture with a stored one. A sample level is
// written, loaded into a World and searched for one lamp; selecting it makes the objects tab put
// up the lamp's parameters page once queued work has run, and only then is the picture taken.
// Style, font and window sizes are fixed so that the picture does not vary with the machine's
// settings. Pages are removed first, then the window, then the World.
struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

class PanelWindow : public gui::qt::testing::QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        // One look wherever the test runs: the toolkit's own style and the bundled font.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont font("DejaVu Sans");
        // Given in pixels, not points, so the text size does not follow the screen's resolution.
        font.setPixelSize(11);
        QApplication::setFont(font);
        RegisterLightKinds();
        // Unique names and undo steps are kept outside any World and would otherwise carry over
        // from an earlier test in the same process.
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
    }
    void TearDown() override
    {
        ClearUndoHistory();
        QtUiTest::TearDown();
    }
    // As a fixture member it is there before the test body starts, so the error check at the end
    // also covers loading the level and taking the panel down.
    Zint::Test::ScopedCollect messages;
    Parts parts;
};

TEST_F(PanelWindow, APointLightsPageMatchesItsGoldenImage)
{
    // The sample level, written and read back as the editor reads it.
    const std::filesystem::path level = std::filesystem::path(TempDir()) / "Sample.qlp";
    std::string error;
    ASSERT_TRUE(WriteSampleLevel(level.string(), error)) << error;
    auto world = std::make_unique<World>(&parts);
    ASSERT_TRUE(world->LoadProject(level.string().c_str()));
    LightObject* lamp = nullptr;
    // Keeps the first object of that name. If it is not a LightObject the cast gives null and the
    // check below stops the test.
    world->ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) {
        if (!lamp && std::string(o->GetName()) == "Lamp01")
            lamp = dynamic_cast<LightObject*>(o);
    });
    ASSERT_NE(lamp, nullptr);

    // The control panel's inside: the tabs above the rollout stack, 235 pixels wide.
    gui::Window panel;
    ASSERT_TRUE(panel.Create("Panel", "Control Panel", WS_VISIBLE | WS_OVERLAPPEDWINDOW, gui::Rect::FromSize(0, 0, 235, 560),
                             nullptr, 0));
    gui::TabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, gui::Rect::FromSize(0, 0, 235, 24), &panel, 1000));
    int index = 0;
    for (const char* t : {"Objects", "Terrain", "Display", "Layers"}) {
        tabs.InsertItem(index, t, 0, uint64_t(index));
        ++index;
    }
    gui::RolloutContainer container;
    // Starts below the 24 pixels of tabs and fills the rest: 24 + 536 = 560.
    ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 24, 235, 536), &panel, 1001));
    SetCommandPanelContainer(&container);
    {
        RolloutList pages;
        pages.SetContainer(&container);
        auto* tab = static_cast<ObjectsTab*>(pages.Add(std::make_unique<ObjectsTab>(), "Objects"));
        ASSERT_NE(tab, nullptr);
        tab->RefreshParamRollouts();
        // Selecting only queues the rebuild of the tab's pages; Settle has to run before the
        // second rollout can be counted.
        static_cast<SelectionManager&>(world->GetSelectionManager()).SelectSingle(lamp);
        Front().AddRoot(panel);
        Settle();
        ASSERT_EQ(container.GetRolloutCount(), 2);
        EXPECT_EQ(container.GetRollout(1)->GetWindowText(), "PointLight Params");

        QWidget* widget = Widgets().WidgetOf(panel);
        ASSERT_NE(widget, nullptr);
        const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The buffer is compared at exactly this size, so a grab scaled for a dense screen would
        // stop here.
        ASSERT_EQ(shot.width(), 235);
        ASSERT_EQ(shot.height(), 560);
        // Pixels go in row by row: x = 3, y = 2 lands at 2 * 235 + 3 = 473. The alpha byte is
        // forced to opaque.
        std::vector<uint32_t> pixels(size_t(shot.width()) * size_t(shot.height()));
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                pixels[size_t(y) * size_t(shot.width()) + size_t(x)] = shot.pixel(x, y) | 0xFF000000u;
        D3D9::Testing::ExpectGolden("QuorinEditor/Panels/tests/golden/point_light_page.png", pixels, UINT(shot.width()),
                                    UINT(shot.height()));
        // Done while the container and the World both still exist.
        pages.RemoveAll();
    }
    // The registered pointer is to a local container, so it is withdrawn before that goes out of
    // scope.
    SetCommandPanelContainer(nullptr);
    panel.DestroyWindow();
    world.reset();
    EXPECT_EQ(messages.Errors(), 0);
}

} // namespace
} // namespace Zint
