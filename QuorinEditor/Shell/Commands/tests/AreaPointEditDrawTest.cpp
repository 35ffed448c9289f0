// An area's point editing (the "Edit" button of an area's page) drawn in the view, with the view's
// wireframe display on and off.
#include "CommandsFixture.h"

#include "Editing/AreaVertexEdit.h"
#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderServer.h"
#include "World/AI/AIAreaObject.h"

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

TEST_F(CommandsTest, AreaPointEditDrawsInBothFillModesWithoutAnAssertion)
{
    ASSERT_NE(g_pRenderSg, nullptr);
    auto owned = std::make_unique<AIAreaObject>();
    const std::vector<Vector3> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    ASSERT_TRUE(owned->SetPoints(points.data(), int(points.size()), true));
    AIAreaObject* area = owned.get();
    ASSERT_TRUE(GetWorld().AttachObject(area));
    owned.release();
    IRenderView* view = GetWorld().GetActiveView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetCamera(), nullptr);

    AreaVertexEditControl edit;
    edit.Begin(area, nullptr);
    ASSERT_TRUE(edit.IsAttached());
    const bool was = r_wireframe.GetBool();
    for (bool wire : {false, true}) {
        SCOPED_TRACE(wire ? "wireframe" : "solid");
        r_wireframe.SetBool(wire);
        Zint::Test::LogCapture log;
        g_pRenderSg->BeginFrame();   // as the view draws its frame
        edit.Render(view->GetCamera());
        g_pRenderSg->EndFrame();
        EXPECT_FALSE(log.Has("Assertion failed!")) << log.m_text;
    }
    r_wireframe.SetBool(was);
    edit.End(false);
}

} // namespace
