// The area pages and the object chooser in the window, under the toolkit's offscreen platform: a
// visibility area's pages below the objects tab, and the chooser with the objects of a small level,
// each against its golden image; the chooser's list lets the user pick several objects.
#include "Panels/AreaPages.h"
#include "Panels/ObjectsTab.h"

#include "Dialogs/SelectObjectsDlg.h"

#include "World/SelectionManager.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/Visibility/tests/BoxVisArea.h"
#include "World/World.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"
#include "Undo/UndoInterface.h"

#include <QFont>
#include <QImage>
#include <QListWidget>
#include <QStyleFactory>

namespace Zint {
namespace {

struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

class AreaWindow : public gui::qt::testing::QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont font("DejaVu Sans");
        font.setPixelSize(11);
        QApplication::setFont(font);
        RegisterVisibilityKinds();
        RegisterAreaPanelPages();
        SelectObjectsDlg::Shared() = {};
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
        world = std::make_unique<World>(&parts);
    }
    void TearDown() override
    {
        ClearUndoHistory();
        world.reset();
        EXPECT_EQ(messages.Errors(), 0);
        QtUiTest::TearDown();
    }
    VisAreaObject* AddRoom(const char* name, const Vector3& at)
    {
        std::unique_ptr<VisAreaObject> area = ::Zint::Test::MakeBoxVisArea(at - Vector3(5, 5, 5), at + Vector3(5, 5, 5));
        area->SetName(name);
        VisAreaObject* raw = area.release();
        EXPECT_TRUE(world->AttachObject(raw));
        return raw;
    }
    void ExpectWindowGolden(gui::Window& window, const char* golden, int width, int height)
    {
        QWidget* widget = Widgets().WidgetOf(window);
        ASSERT_NE(widget, nullptr);
        const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.width(), width);
        ASSERT_EQ(shot.height(), height);
        std::vector<uint32_t> pixels(size_t(shot.width()) * size_t(shot.height()));
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                pixels[size_t(y) * size_t(shot.width()) + size_t(x)] = shot.pixel(x, y) | 0xFF000000u;
        D3D9::Testing::ExpectGolden(golden, pixels, UINT(shot.width()), UINT(shot.height()));
    }

    Zint::Test::ScopedCollect messages;
    Parts parts;
    std::unique_ptr<World> world;
};

TEST_F(AreaWindow, AVisibilityAreasPagesMatchTheirGoldenImage)
{
    VisAreaObject* room = AddRoom("Room", {0, 0, 0});
    VisAreaObject* hall = AddRoom("Hall", {20, 0, 0});
    room->AddPvsArea(hall);

    gui::Window panel;
    ASSERT_TRUE(panel.Create("Panel", "Control Panel", WS_VISIBLE | WS_OVERLAPPEDWINDOW, gui::Rect::FromSize(0, 0, 235, 760),
                             nullptr, 0));
    gui::RolloutContainer container;
    ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 235, 760), &panel, 1001));
    SetCommandPanelContainer(&container);
    {
        RolloutList pages;
        pages.SetContainer(&container);
        auto* tab = static_cast<ObjectsTab*>(pages.Add(std::make_unique<ObjectsTab>(), "Objects"));
        ASSERT_NE(tab, nullptr);
        tab->RefreshParamRollouts();
        static_cast<SelectionManager&>(world->GetSelectionManager()).SelectSingle(room);
        Front().AddRoot(panel);
        Settle();
        ASSERT_EQ(container.GetRolloutCount(), 7);
        // The parameters and edit pages rolled up, so that the area's own pages show.
        container.GetRollout(1)->Expand(false);
        container.GetRollout(3)->Expand(false);
        Settle();
        ExpectWindowGolden(panel, "QuorinEditor/Panels/tests/golden/visarea_pages.png", 235, 760);
        pages.RemoveAll();
    }
    SetCommandPanelContainer(nullptr);
    panel.DestroyWindow();
}

TEST_F(AreaWindow, TheChooserShowsItsControlsAndItsListTakesSeveralObjects)
{
    AddRoom("Room", {0, 0, 0});
    AddRoom("Hall", {20, 0, 0});
    AddRoom("Cellar", {40, 0, 0})->SetFlag(OBJ_FLAG_HIDDEN, true);
    SelectObjectsDlg dlg(nullptr);
    dlg.m_Caption = "Pick Areas";
    dlg.m_OnlyClassID = OBJ_CLASSID_VISAREA;
    ASSERT_TRUE(dlg.Create());
    Front().AddRoot(dlg);
    Settle();
    auto* list = WidgetAs<QListWidget>(*dlg.GetList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "Hall");
    dlg.GetList()->SetSel(-1, true);
    Settle();
    EXPECT_TRUE(list->item(0)->isSelected() && list->item(1)->isSelected());
    const gui::Rect frame = dlg.GetWindowRectInParent();
    ExpectWindowGolden(dlg, "QuorinEditor/Panels/tests/golden/select_objects.png", frame.Width(), frame.Height());
    dlg.DestroyWindow();
}

} // namespace
} // namespace Zint
