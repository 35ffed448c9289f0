// Pages built from their templates, the object-create page base and the objects tab: its category
// buttons, the parameter pages of the selection, the rebuild after a page's own handler changed the
// selection, and the container's heights as pages roll up and down.
#include "Panels/ObjCreateRollout.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PropertyRollout.h"

#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/testing/UiTest.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

// A World whose selection manager is the real one.
struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

// A kind of object with a page of one row; `kind` is its class id.
struct Thing : ObjectClass {
    uint32_t kind;
    int tidied = 0;
    explicit Thing(uint32_t k) : kind(k) {}
    uint32_t GetClassID() const override { return kind; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    void FillPropertyGrid(CDeclPropertyList* grid) override
    {
        grid->AddCategory(nullptr);
        grid->AddString("Name", GetName() ? GetName() : "", 0);
    }
    void Tidy() override { ++tidied; }
};

struct PanelFixture : gui::uitest::UiTest {
    std::vector<std::string> log;   // of the test create pages, which may outlive a test's body
    Parts parts;
    std::unique_ptr<World> world;
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList tabs;   // the command panel's pages of the current tab
    void SetUp() override
    {
        UiTest::SetUp();
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 240, 800), nullptr, 0));
        ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 235, 800), &frame, 1001));
        tabs.SetContainer(&container);
        SetCommandPanelContainer(&container);
        ClearUndoHistory();
    }
    void TearDown() override
    {
        tabs.RemoveAll();
        SetCommandPanelContainer(nullptr);
        frame.DestroyWindow();
        world.reset();
        ClearUndoHistory();
        UiTest::TearDown();
    }
    SelectionManager& Selection() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }
    ObjectsTab* AddTab()
    {
        auto* tab = static_cast<ObjectsTab*>(tabs.Add(std::make_unique<ObjectsTab>(), "Objects"));
        if (tab)
            tab->RefreshParamRollouts();
        return tab;
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < container.GetRolloutCount(); ++i)
            out.push_back(container.GetRollout(i)->GetWindowText());
        return out;
    }
};

// A create page of test types; it counts its calls and may select an object in its handler.
struct TestCreatePage : ObjCreateRollout {
    std::vector<std::string>* log;
    SelectionManager* select = nullptr;
    ObjectClass* toSelect = nullptr;
    TestCreatePage(gui::RolloutContainer* c, std::vector<std::string>* l) : ObjCreateRollout(c), log(l) {}
    ~TestCreatePage() override { log->push_back("destroyed"); }
    void FillTypeList() override
    {
        m_Types.push_back({"Zebra", MakeFourCC("ZEBR")});
        m_Types.push_back({"Apple", MakeFourCC("APPL")});
        m_Types.push_back({"Mango", MakeFourCC("MANG")});
    }
    void OnTypeSelected(uint32_t v) override
    {
        log->push_back("selected " + std::to_string(v));
        if (select && toSelect) {
            select->SelectSingle(toSelect);   // the page's own handler changes the selection
            log->push_back(IsWindow() ? "alive" : "gone");
        }
    }
    void OnTypeActivated(uint32_t v) override { log->push_back("activated " + std::to_string(v)); }
};

TEST_F(PanelFixture, PagesAreBuiltFromTheirTemplates)
{
    gui::DialogTemplate t;
    t.id = 0x7E10;
    t.rect = gui::Rect{0, 0, 127, 40};   // 65 pixels high
    t.style = WS_CHILD | WS_VISIBLE;
    t.Add(1001, gui::ControlKind::DefPushButton, "Go", gui::Rect{7, 7, 60, 21});
    t.Add(1002, gui::ControlKind::Edit, "", gui::Rect{66, 7, 120, 21});
    gui::RegisterDialogTemplate(t);

    struct Page : RolloutPanel {
        std::vector<uint32_t> commands;
        int created = 0;
        Page() : RolloutPanel(0x7E10) {}
        void OnRolloutCreated() override { ++created; }
        bool OnCommand(uint64_t wParam, int64_t lParam) override
        {
            commands.push_back(gui::LoWord(wParam));
            return RolloutPanel::OnCommand(wParam, lParam);
        }
    };
    auto* page = static_cast<Page*>(tabs.Add(std::make_unique<Page>(), "Templated"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->created, 1);
    EXPECT_EQ(page->GetWindowRectInParent().Height(), gui::DialogUnitsToPixels(t.rect).Height());
    auto* go = page->GetControl<gui::Button>(1001);
    ASSERT_NE(go, nullptr);
    go->Click();   // the controls' notifications reach the page
    EXPECT_EQ(page->commands, std::vector<uint32_t>{1001});

    // Enter and Escape in the page's edit close nothing and press nothing.
    auto* edit = page->GetControl<gui::Edit>(1002);
    edit->SetFocus();
    PressKey(*edit, "Enter");
    PressKey(*edit, "Escape");
    EXPECT_TRUE(page->IsWindow());
    EXPECT_EQ(page->commands, std::vector<uint32_t>{1001});

    // A page whose template is not there is not attached.
    struct Missing : RolloutPanel {
        Missing() : RolloutPanel(0x7E11) {}
    };
    EXPECT_EQ(tabs.Add(std::make_unique<Missing>(), "Missing"), nullptr);
    EXPECT_EQ(container.GetRolloutCount(), 1);
}

TEST_F(PanelFixture, CreatePageListsItsTypesAndCallsTheKind)
{
    auto* page = static_cast<TestCreatePage*>(tabs.Add(std::make_unique<TestCreatePage>(&container, &log), "Create Test"));
    ASSERT_NE(page, nullptr);
    gui::ListBox* list = page->GetTypeList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetText(0), "Zebra");   // in the order added, not sorted
    EXPECT_EQ(list->GetText(2), "Mango");
    EXPECT_EQ(list->GetItemData(1), uint64_t(MakeFourCC("APPL")));

    // No selection: the notifications call nothing.
    page->SendMessage(WM_COMMAND, gui::MakeWParam(ObjCreateRollout::kTypeListId, LBN_SELCHANGE), 0);
    page->SendMessage(WM_COMMAND, gui::MakeWParam(ObjCreateRollout::kTypeListId, LBN_DBLCLK), 0);
    EXPECT_TRUE(log.empty());
    list->ClickItem(2);
    list->DoubleClickItem(2);
    EXPECT_EQ(log, (std::vector<std::string>{"selected " + std::to_string(MakeFourCC("MANG")),
                                             "activated " + std::to_string(MakeFourCC("MANG"))}));

    // Its sub-pages go before it.
    log.clear();
    page->GetSubPages().Add(std::make_unique<RolloutPanel>(0, 30), "Sub");
    EXPECT_EQ(container.GetRolloutCount(), 2);
    tabs.RemoveAll();
    EXPECT_EQ(container.GetRolloutCount(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"destroyed"});
}

TEST_F(PanelFixture, CategoryButtonsShowTheirCreatePageAndRemoveThePagesBelow)
{
    ObjectsTab::RegisterCreatePage(1010, [&](gui::RolloutContainer* c) { return std::make_unique<TestCreatePage>(c, &log); });
    ObjectsTab* tab = AddTab();
    ASSERT_NE(tab, nullptr);
    for (const ObjectsTab::Category& c : ObjectsTab::kCategories) {
        auto* b = tab->GetControl<gui::Button>(c.buttonId);
        ASSERT_NE(b, nullptr) << c.caption;
        EXPECT_EQ(b->GetWindowText(), c.caption);
        EXPECT_TRUE(b->GetStyle() & BS_PUSHLIKE);
    }

    Thing a(0x7F);
    a.SetName("A");
    Selection().SelectSingle(&a);
    RunUntilIdle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", std::string(a.GetDisplayName()) + " Params"}));

    // Pressing AI with an object selected: the selection goes (without a rebuild in between) and the
    // create page replaces the object's page.
    int rebuildsBefore = a.tidied;
    tab->GetControl<gui::Button>(1010)->Click();
    EXPECT_EQ(Selection().GetNumSelected(), 0);
    EXPECT_EQ(a.tidied, rebuildsBefore + 1);   // its page went once
    EXPECT_FALSE(tab->IsRebuildQueued());
    RunUntilIdle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create AI"}));

    // Another category releases AI; one without a page shows nothing; pressing it again, nothing.
    tab->GetControl<gui::Button>(1012)->Click();
    EXPECT_EQ(tab->GetControl<gui::Button>(1010)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Objects"});
    tab->GetControl<gui::Button>(1010)->Click();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create AI"}));
    tab->GetControl<gui::Button>(1010)->Click();
    EXPECT_EQ(tab->GetControl<gui::Button>(1010)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Objects"});

    // Selecting an object while a create page shows releases the button and shows its pages.
    tab->GetControl<gui::Button>(1010)->Click();
    Selection().SelectSingle(&a);
    RunUntilIdle();
    EXPECT_EQ(tab->GetControl<gui::Button>(1010)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", std::string(a.GetDisplayName()) + " Params"}));
    ObjectsTab::UnregisterCreatePage(1010);
}

TEST_F(PanelFixture, SelectionPagesFollowTheClassesSelected)
{
    ObjectsTab* tab = AddTab();
    ASSERT_NE(tab, nullptr);
    Thing a(0x7F), b(0x7F), c(0x7E);
    const std::string title = std::string(a.GetDisplayName()) + " Params";

    Selection().SetSelection({&a, &b});   // two of one class: one page, made by the first
    RunUntilIdle();
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Objects", title}));
    auto* page = dynamic_cast<ObjectParamsRollout*>(tab->GetPages().Get(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetObject(), &a);

    Selection().SetSelection({&a, &c});   // two classes: no page
    RunUntilIdle();
    EXPECT_EQ(Titles(), std::vector<std::string>{"Objects"});
    EXPECT_EQ(a.tidied, 1);

    Selection().ClearSelection();
    RunUntilIdle();
    EXPECT_EQ(Titles(), std::vector<std::string>{"Objects"});

    // Several changes before the loop runs make one rebuild.
    Selection().SelectSingle(&c);
    Selection().SelectSingle(&a);
    EXPECT_TRUE(tab->IsRebuildQueued());
    RunUntilIdle();
    EXPECT_EQ(c.tidied, 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", title}));
}

TEST_F(PanelFixture, APageChangingTheSelectionIsRebuiltAfterItsHandler)
{
    Thing a(0x7F);
    ObjectsTab::RegisterCreatePage(1007, [&](gui::RolloutContainer* c) {
        auto page = std::make_unique<TestCreatePage>(c, &log);
        page->select = &Selection();
        page->toSelect = &a;
        return page;
    });
    ObjectsTab* tab = AddTab();
    tab->GetControl<gui::Button>(1007)->Click();
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create TagPoint"}));
    auto* page = static_cast<TestCreatePage*>(tab->GetPages().Get(0));
    page->GetTypeList()->ClickItem(0);
    // The handler ran to its end with its page alive; the rebuild came after it.
    EXPECT_EQ(log, (std::vector<std::string>{"selected " + std::to_string(MakeFourCC("ZEBR")), "alive"}));
    RunUntilIdle();
    EXPECT_EQ(log.back(), "destroyed");
    EXPECT_EQ(tab->GetControl<gui::Button>(1007)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", std::string(a.GetDisplayName()) + " Params"}));

    // A category pressed after a change was queued keeps its page.
    Selection().ClearSelection();
    tab->GetControl<gui::Button>(1007)->Click();
    RunUntilIdle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create TagPoint"}));
    ObjectsTab::UnregisterCreatePage(1007);
}

TEST_F(PanelFixture, RolledUpPagesGiveTheContainersHeights)
{
    ObjectsTab* tab = AddTab();
    Thing a(0x7F);
    Selection().SelectSingle(&a);
    RunUntilIdle();
    ASSERT_EQ(container.GetRolloutCount(), 2);
    const int frameEdges = gui::RolloutCtrl::kHeaderHeight + 2 * gui::RolloutCtrl::kEdge;
    const int tabHeight = tab->GetWindowRectInParent().Height();
    auto* page = static_cast<ObjectParamsRollout*>(tab->GetPages().Get(0));
    const int pageHeight = page->GetWindowRectInParent().Height();
    EXPECT_EQ(pageHeight, page->GetContentHeight() + 10);
    EXPECT_EQ(container.GetTotalHeight(), 2 * frameEdges + tabHeight + pageHeight);

    tab->GetRolloutCtrl().ClickHeader();   // rolled up: the header alone, the page below moves up
    EXPECT_EQ(container.GetTotalHeight(), 2 * frameEdges + pageHeight);
    EXPECT_EQ(page->GetRolloutCtrl().GetWindowRectInParent().top, frameEdges);
    page->GetRolloutCtrl().ClickHeader();
    EXPECT_EQ(container.GetTotalHeight(), 2 * frameEdges);
    tab->GetRolloutCtrl().ClickHeader();
    page->GetRolloutCtrl().ClickHeader();
    EXPECT_EQ(container.GetTotalHeight(), 2 * frameEdges + tabHeight + pageHeight);
}

} // namespace
} // namespace Zint
