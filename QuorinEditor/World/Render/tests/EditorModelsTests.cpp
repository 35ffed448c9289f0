// The editor-only models of the frame: which are queued, with which tint, light block, condition and
// pass tag, and the frames that queue none.
#include "RenderLevelFixture.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderTarget.h"

#include <gtest/gtest.h>

namespace Zint::RenderLevel {
namespace {

// Test models copy what the renderer passes with their last queue call in here, and the cases
// compare it once the frame is over. The count adds up over all frames, while the other fields
// hold the newest call alone.
struct EditorModelRecord {
    int count = 0;
    uint32_t color = 0, condition = 0;
    uint8_t tag = 0;
    bool lit = false;
    const float* table = nullptr;
};

class TestEditorModel : public IRenderEditorModel {
public:
    explicit TestEditorModel(int kind) : kind(kind) {}
    int GetEditorModelKind() const override { return kind; }
    // The comma counts the call and then answers with shown, so a test can tell a model that was
    // not asked from one that was asked and declined.
    bool PrepareEditorModel() override { return ++prepared, shown; }
    void QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t) override
    {
        record.count++;
        record.color = params.color;
        record.condition = params.condition;
        // The tag comes as a pointer that may be null; 0 then stands for no tag.
        record.tag = params.batchId ? *params.batchId : 0;
        // The light set is state of the manager and not part of the params, so it has to be read
        // during the call.
        record.lit = manager.m_LightSet != nullptr;
        // Only the pointer is kept. The test reads through it after DrawFrame, so the renderer's
        // table must live longer than the frame.
        record.table = params.objectConstants;
    }
    int kind;
    bool shown = true;
    int prepared = 0;
    EditorModelRecord record;
};

class EditorObject : public Test::PlacedObject, public TestEditorModel {
public:
    EditorObject(uint32_t classId, int kind) : PlacedObject(classId, VIS_ICONS, 8, 3), TestEditorModel(kind) {}
};

class EditorModelsTest : public RenderLevelTest {
protected:
    void TearDown() override
    {
        // The test ends with r_waypoints off, and its preview model was a local of the test body,
        // so both are put back before the base tears the renderer down.
        r_waypoints.SetBool(true);
        renderer->SetPaintPreviewModel(nullptr);
        RenderLevelTest::TearDown();
    }
    EditorObject* Add(uint32_t classId, int kind)
    {
        auto object = std::make_unique<EditorObject>(classId, kind);
        object->Place({0, 0, 0}, {1, 1, 1});
        EditorObject* raw = object.get();
        // Once the world has accepted the object it owns it, and the unique_ptr must let go or the
        // object would be deleted twice.
        if (world->AttachObject(raw))
            object.release();
        return raw;
    }
};

TEST_F(EditorModelsTest, ActorsAreasAndThePaintPreview)
{
    EditorObject* actor = Add(OBJ_CLASSID_WAYPOINT, IRenderEditorModel::EDITOR_ACTOR_PREVIEW);
    EditorObject* area = Add(OBJ_CLASSID_AIAREA, IRenderEditorModel::EDITOR_AREA_REFERENCE);
    EditorObject* hidden = Add(OBJ_CLASSID_WAYPOINT, IRenderEditorModel::EDITOR_ACTOR_PREVIEW);
    hidden->SetFlag(OBJ_FLAG_HIDDEN, true);
    EditorObject* noModel = Add(OBJ_CLASSID_WAYPOINT, IRenderEditorModel::EDITOR_ACTOR_PREVIEW);
    noModel->shown = false;
    TestEditorModel preview(IRenderEditorModel::EDITOR_PAINT_PREVIEW);
    renderer->SetPaintPreviewModel(&preview);
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    // Five models exist: the hidden one and the one with shown = false drop out, which leaves
    // actor, area and preview.
    EXPECT_EQ(renderer->GetQueuedEditorModels(), 3);
    struct Case {
        const char* what;
        const EditorModelRecord& record;
        uint32_t color, condition;
        bool lit, table;
    };
    const Case cases[] = {
        {"actor", actor->record, 0xFF808080u, 0x10, true, false},
        {"area", area->record, 0xFFFFFFFFu, 0x4000010, true, true},
        {"paint preview", preview.record, 0xFF808080u, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record.count, 1) << c.what;
        EXPECT_EQ(c.record.color, c.color) << c.what;
        EXPECT_EQ(c.record.condition, c.condition) << c.what;
        EXPECT_EQ(c.record.tag, PASS_OPAQUE) << c.what;
        EXPECT_EQ(c.record.lit, c.lit) << c.what;
        EXPECT_EQ(c.record.table != nullptr, c.table) << c.what;
    }
    // The checks in the loop carry on after a failure; this one stops the test before a null table
    // is read.
    ASSERT_NE(area->record.table, nullptr);
    EXPECT_EQ(area->record.table[1], 255.0f);
    EXPECT_EQ(area->record.table[23], 255.0f);
    EXPECT_EQ(hidden->prepared, 0);
    EXPECT_EQ(noModel->record.count, 0);

    // r_waypoints off: no actors; a frame into a target of the caller's: none at all.
    r_waypoints.SetBool(false);
    DrawFrame();
    // Counts run on from the first frame: the actor stays at 1, the area goes from 1 to 2.
    EXPECT_EQ(actor->record.count, 1);
    EXPECT_EQ(area->record.count, 2);
    RenderTarget target;
    ASSERT_TRUE(target.Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_DEFAULT_DEPTH));
    rs->BeginFrame();
    rs->SetRenderTarget(&target, false);
    renderer->RenderFrame();
    rs->SetRenderTarget(nullptr, false);
    rs->EndFrame();
    // Still 2 after the third frame, so the frame into the target queued neither of them.
    EXPECT_EQ(area->record.count, 2);
    EXPECT_EQ(preview.record.count, 2);
}

} // namespace
} // namespace Zint::RenderLevel
