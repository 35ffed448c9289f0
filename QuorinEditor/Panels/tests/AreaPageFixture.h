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

// A .qpoly file of the faces over the points (each face a list of point indices, outward order).
inline bool WriteQPoly(const std::string& path, const Shell& shell)
{
    std::vector<uint8_t> body;
    auto put = [&body](const void* p, size_t n) { body.insert(body.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto i32 = [&](int32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    auto f32 = [&](float v) { put(&v, 4); };
    struct Edge {
        uint16_t v[2], face[2];
    };
    std::vector<Edge> edges;
    std::map<std::pair<int, int>, uint16_t> edgeOf;
    std::vector<uint16_t> cornerVertex, cornerEdge;
    for (size_t f = 0; f < shell.polygons.size(); ++f) {
        const auto& face = shell.polygons[f];
        for (size_t i = 0; i < face.size(); ++i) {
            const int a = face[i], b = face[(i + 1) % face.size()];
            const auto key = std::minmax(a, b);
            auto it = edgeOf.find(key);
            if (it == edgeOf.end()) {
                it = edgeOf.emplace(key, uint16_t(edges.size())).first;
                edges.push_back({{uint16_t(a), uint16_t(b)}, {uint16_t(f), 0xFFFF}});
            } else {
                edges[it->second].face[1] = uint16_t(f);
            }
            cornerVertex.push_back(uint16_t(a));
            cornerEdge.push_back(it->second);
        }
    }
    i32(257);
    i32(int32_t(shell.points.size()));
    i32(int32_t(shell.polygons.size()));
    i32(int32_t(edges.size()));
    i32(int32_t(cornerVertex.size()));
    Box3 box;
    box.SetEmpty();
    for (const Vector3& p : shell.points) {
        f32(p.x), f32(p.y), f32(p.z);
        box.AddPoint(p);
    }
    for (const Edge& e : edges)
        u16(e.v[0]), u16(e.v[1]), u16(e.face[0]), u16(e.face[1]);
    for (uint16_t v : cornerVertex)
        u16(v);
    for (uint16_t e : cornerEdge)
        u16(e);
    int32_t first = 0;
    for (const auto& face : shell.polygons) {
        const Vector3& p0 = shell.points[face[0]];
        Vector3 n = (shell.points[face[2]] - p0).Cross(shell.points[face[1]] - p0);
        n.Normalize();
        u16(uint16_t(face.size()));
        i32(first);
        f32(n.x), f32(n.y), f32(n.z);
        first += int32_t(face.size());
    }
    f32(box.max.x), f32(box.max.y), f32(box.max.z);
    f32(box.min.x), f32(box.min.y), f32(box.min.z);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const uint32_t head[2] = {0x50534850u, uint32_t(body.size())};   // "PHSP"
    const bool ok = std::fwrite(head, 4, 2, file) == 2 && std::fwrite(body.data(), 1, body.size(), file) == body.size();
    return std::fclose(file) == 0 && ok;
}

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
        world = std::make_unique<World>(&parts);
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
        auto area = std::make_unique<VisAreaObject>();
        const Vector3 half = (hi - lo) * 0.5f, centre = (lo + hi) * 0.5f;
        const Shell s = BoxShell(half * -1.0f, half);
        std::vector<uint16_t> indices;
        std::vector<VisAreaPolygon> polys;
        for (const auto& f : s.polygons) {
            polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
            indices.insert(indices.end(), f.begin(), f.end());
        }
        area->SetShape(s.points, indices, polys);
        area->SetPosition(&centre);
        EXPECT_TRUE(area->BuildBspTree());
        return Attach(std::move(area), name);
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
