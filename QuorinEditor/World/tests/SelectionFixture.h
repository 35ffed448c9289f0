// A World whose selection manager, views and camera controller are the editor's own, with placed
// objects that carry a frame stamp.
#pragma once

#include "World/CameraCtrl.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/tests/WorldFixture.h"

#include "Undo/UndoInterface.h"

#include <string>
#include <vector>

namespace Zint::Test {

class EditingParts : public TestParts {
public:
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::unique_ptr<ICameraCtrl> CreateCameraCtrl() override { return std::make_unique<CameraCtrl>(); }
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

// An object of any class on quadtree channel 0 (entry kind 1, entity mask) whose stamp a test sets.
class StampedObject : public PlacedObject {
public:
    explicit StampedObject(uint32_t classId = OBJ_CLASSID_ENTITY) : PlacedObject(classId, 1, 16, 0) {}
    void Stamp(int32_t frame) { m_entry.m_FrameId = frame; }
    void SetFlagMask(uint32_t mask) { m_entry.m_FlagMask = mask; }
    bool RayCast(const Vector3& o, const Vector3& d, float length, Vector3* hit, float* distance) override
    {
        // A surface, not a solid: from inside the box the ray meets the face it leaves through.
        float t = 0.0f;
        if (m_box.ContainsPoint(o)) {
            const Vector3 far = o + d * length;
            const auto back = RayBoxT(far, d * -1.0f, m_box);
            if (!back)
                return false;
            t = length - *back;
        } else {
            const auto front = RayBoxT(o, d, m_box);
            if (!front || *front > length)
                return false;
            t = *front;
        }
        *hit = o + d * t;
        *distance = (*hit - o).GetSquaredLength();
        return true;
    }
};

class SelectionTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ClearUndoHistory();
        world = std::make_unique<World>(&parts);
        SetViewportState({800, 600, false, 0, 0, 800, 600});
    }
    void TearDown() override
    {
        ClearUndoHistory();
        world.reset();
        SetViewportState({});
        ObjectTest::TearDown();
    }
    void BuildTree() { ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f)); }
    SelectionManager& Sel() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }
    RenderView& View(const char* name) { return *static_cast<RenderView*>(world->FindView(name)); }

    StampedObject* Add(const char* name, const Vector3& at = {}, uint32_t classId = OBJ_CLASSID_ENTITY)
    {
        auto object = std::make_unique<StampedObject>(classId);
        object->SetName(name);
        object->Place(at, {4, 4, 4});
        object->Stamp(int32_t(world->GetFrameNumber()));
        StampedObject* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        return raw;
    }

    // The selection's names, "-" for an empty one; records a broken invariant as a failure.
    std::string Names()
    {
        std::string out;
        const auto& sel = Sel().GetSelection();
        for (ObjectClass* o : sel)
            out += std::string(out.empty() ? "" : " ") + o->GetName();
        int bits = 0;
        for (uint32_t id : World::kSearchOrder)
            world->ForEachInList(id, [&](ObjectClass* o) {
                if (!o->IsSelected())
                    return;
                ++bits;
                EXPECT_EQ(std::count(sel.begin(), sel.end(), o), 1) << o->GetName();
            });
        EXPECT_EQ(size_t(bits), sel.size()) << "selected bits and the array disagree";
        return out.empty() ? "-" : out;
    }

    LogCapture log;
    EditingParts parts;
    std::unique_ptr<World> world;
};

} // namespace Zint::Test
