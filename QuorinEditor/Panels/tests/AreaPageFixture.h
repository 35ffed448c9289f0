// The command panel with the area pages over a World whose selection, views and camera are the
// editor's own, seen from the top view of an 800 by 600 viewport, with a stand-in for the editor view
// that routes the mouse to its controllers. Helpers make box-shaped visibility areas and .qpoly files.
#pragma once

#include "Panels/AreaPages.h"
#include "Panels/ObjectsTab.h"

#include "Dialogs/SelectObjectsDlg.h"
#include "Editing/TransformGizmos.h"
#include "Editing/TransformManager.h"
#include "Editing/ViewportControllers.h"
#include "Editing/tests/TestViewHost.h"

#include "World/AI/AIKinds.h"
#include "World/Databases/Databases.h"
#include "World/Visibility/AreaShapeSource.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/Databases/tests/QPolyFile.h"
#include "World/Visibility/tests/BoxVisArea.h"
#include "World/Visibility/tests/BspGeometry.h"
#include "World/tests/SelectionFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/testing/UiTest.h"
#include "Undo/UndoInterface.h"
#include "Visibility/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Test {

class AreaPageTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        RegisterVisibilityKinds();
        RegisterAIKinds();
        RegisterAreaPanelPages();
        SetPolyShapeReader(ReadAreaShape);
        SelectObjectsDlg::Shared() = {};
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
        m_OldShapeDir = e_polyshapedir.GetString();
        e_polyshapedir.SetString((TempDir() + "/").c_str());
        PolyShapeDB::Clear();
        world = std::make_unique<World>(&WorldParts());
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
        SetViewportState({800, 600, false, 0, 0, 800, 600});
        world->SetActiveViewByName("Top");
        g_SnapToVertex = false;
        g_SnapToTerrain = false;
        host.SetViewControl(&select);
        ASSERT_TRUE(frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 240, 2400), nullptr, 0));
        ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 235, 2400), &frame, 1001));
        tabs.SetContainer(&container);
        SetCommandPanelContainer(&container);
        tab = static_cast<ObjectsTab*>(tabs.Add(std::make_unique<ObjectsTab>(), "Objects"));
        ASSERT_NE(tab, nullptr);
        tab->RefreshParamRollouts();
    }
    void TearDown() override
    {
        tabs.RemoveAll();
        SetCommandPanelContainer(nullptr);
        frame.DestroyWindow();
        host.SetViewControl(nullptr);
        ClearUndoHistory();
        world.reset();
        PolyShapeDB::Clear();
        e_polyshapedir.SetString(m_OldShapeDir.c_str());
        SetPolyShapeReader(nullptr);
        SetViewportState({});
        m_Snaps.Restore();
        ObjectClass::ClearUniqueNames();
        EXPECT_EQ(messages.Errors(), 0);
        UiTest::TearDown();
    }

    // The parts of the World a fixture makes; the editor's selection, views and camera by default.
    virtual IWorldParts& WorldParts() { return parts; }
    SelectionManager& Sel() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }
    // Selects the object alone and lets the panel rebuild its pages.
    void Show(ObjectClass* object)
    {
        Sel().SelectSingle(object);
        RunUntilIdle();
    }
    // The page of the panel with the title, as its kind.
    template <class Page>
    Page* PageNamed(const std::string& title)
    {
        RolloutList& pages = tab->GetPages();
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Get(i)->GetTitle() == title)
                return dynamic_cast<Page*>(pages.Get(i));
        return nullptr;
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < container.GetRolloutCount(); ++i)
            out.push_back(container.GetRollout(i)->GetWindowText());
        return out;
    }
    static void Press(gui::Dialog& page, uint32_t id) { page.PressButton(id); }
    static bool Checked(gui::Dialog& page, uint32_t id)
    {
        auto* b = page.GetControl<gui::Button>(id);
        return b && b->GetCheck() == BST_CHECKED;
    }
    static bool Enabled(gui::Dialog& page, uint32_t id) { return page.GetDlgItem(id) && page.GetDlgItem(id)->IsWindowEnabled(); }
    static std::vector<std::string> Items(const gui::ListBox& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetText(i));
        return out;
    }

    // ---- the view ----
    // The pixel of a world point in the active view.
    gui::Point ScreenOf(const Vector3& point)
    {
        float x = 0, y = 0;
        EXPECT_TRUE(ProjectToScreen(world->GetActiveView()->GetCamera()->GetViewProjectionMatrix(), point, x, y));
        return {int(std::lround((x + 1.0f) * 400.0f)), int(std::lround((1.0f - y) * 300.0f))};
    }
    void Click(const Vector3& at)
    {
        const gui::Point p = ScreenOf(at);
        host.Move(p.x, p.y);
        host.Press(p.x, p.y);
        host.Release(p.x, p.y);
    }
    void DoubleClick(const Vector3& at)
    {
        const gui::Point p = ScreenOf(at);
        host.Route([&](IViewControl* c) { c->OnLButtonDblClk(0, TestViewHost::At(p.x, p.y)); });
    }
    void RightClick(const Vector3& at)
    {
        const gui::Point p = ScreenOf(at);
        host.RightClick(p.x, p.y);
    }

    // ---- objects ----
    template <class T>
    T* Attach(std::unique_ptr<T> object, const char* name)
    {
        object->SetName(name);
        T* raw = object.release();
        EXPECT_TRUE(world->AttachObject(raw));
        return raw;
    }
    // A box-shaped area from lo to hi placed at its centre, its tree compiled.
    VisAreaObject* AddBoxArea(const char* name, const Vector3& lo, const Vector3& hi)
    {
        return Attach(MakeBoxVisArea(lo, hi), name);
    }
    TestBrush* AddBrush(const char* name, const Vector3& at, const Vector3& size = {4, 4, 4})
    {
        auto brush = std::make_unique<TestBrush>();
        brush->Place(at, size);
        return Attach(std::move(brush), name);
    }
    // A .qpoly box of the size in the shape folder; its path.
    std::string WriteBoxShape(const std::string& name, const Vector3& half)
    {
        const std::string path = TempDir() + "/" + name + ".qpoly";
        EXPECT_TRUE(WriteQPoly(path, BoxShell(half * -1.0f, half)));
        return path;
    }

    ScopedCollect messages;
    EditingParts parts;
    std::unique_ptr<World> world;
    TestViewHost host;
    ViewSelectControl select;
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList tabs;
    ObjectsTab* tab = nullptr;

private:
    struct Snaps {
        bool vertex = g_SnapToVertex, terrain = g_SnapToTerrain;
        void Restore() const { g_SnapToVertex = vertex, g_SnapToTerrain = terrain; }
    } m_Snaps;
    std::string m_OldShapeDir;
};

} // namespace Zint::Test

namespace Zint {
inline void PrintTo(const Vector3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
} // namespace Zint
