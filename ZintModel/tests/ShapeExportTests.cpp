// The camera and poly-shape exporters, their files read back by the editor's camera and poly-shape
// readers (linked here only).
#include "ExportFixture.h"

#include "ZintModel/CameraExport.h"
#include "ZintModel/PolyShapeExport.h"

#include "Arkive/Arkive.h"
#include "World/Databases/PolyShape.h"
#include "World/Render/CinematicCamera.h"

#include <filesystem>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// A target camera with an animated field of view and position, a free camera after it, and a quad.
const char* kScene = R"(zintscene 1
range 0 30
node Tgt
 object target
 pos 0 10 0
end
node Cam
 object camera target 45
 target Tgt
 controller position linear
  key 0 0 -10 5
  key 30 10 -10 5
 end
 controller fov linear
  key 0 0.8
  key 30 1.6
 end
end
node Free
 object camera 60
 pos 1 2 3
end
poly quad
 v 0 0 0
 v 1 0 0
 v 1 1 0
 v 0 1 0
 f 0 1 2 3
end
node Quad
 object poly quad
end
)";

// Runs an exporter on a scene parsed from text, writes into the test's folder, and lets each test
// open the file with the editor's own reader or check its raw bytes. The file system is brought up
// on top of the export fixture, as the readers are used here too.
class ShapeExport : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The check keeps a second test in the same process from initialising the file system
        // again.
        if (!VFS_IsInit())
            VFS_Init();
    }
    // Uses a fresh exporter for each call, so no state passes from one export to the next. The
    // return value is the detailed result; the plain int that DoExport gives the host goes to
    // answer, which may be null when the caller has no use for it.
    template <class E> ExportResult Run(Host::HostScene& scene, const std::string& path, uint32_t options = 0, int* answer = nullptr)
    {
        Host::Interface ip(scene);
        Host::ExpInterface ei(&scene);
        E exporter;
        const int a = exporter.DoExport(path.c_str(), &ei, &ip, true, options);
        if (answer)
            *answer = a;
        return exporter.LastResult();
    }
};

}  // namespace

TEST_F(ShapeExport, ACameraWithAnimatedFovReadsBackInTheEditor)
{
    auto scene = Scene(kScene);
    // With options 0 the selection plays no part, and of the two cameras it is Cam, the first,
    // that is expected in the file.
    ASSERT_EQ(Run<CameraExport>(*scene, Path("cam.zcm")), ExportResult::Exported);
    CinematicCamera cam;
    ASSERT_TRUE(cam.LoadCameraFile(Path("cam.zcm").c_str()));
    // Cam's first key (0, -10, 5) must come back as (0, 5, -10), and the target node's (0, 10, 0)
    // as (0, 0, 10).
    Camera& c = *cam.GetCamera();
    EXPECT_EQ(c.GetMode(), uint32_t(Camera::kModeTarget));
    // Engine axes: the host's y and z exchanged.
    EXPECT_NEAR(c.GetPosition().y, 5.0f, 1e-4f);
    EXPECT_NEAR(c.GetPosition().z, -10.0f, 1e-4f);
    EXPECT_NEAR(c.GetTarget().z, 10.0f, 1e-4f);
    ASSERT_NE(cam.GetTrack(TRACK_FOV), nullptr);
    ASSERT_NE(cam.GetTrack(TRACK_POSITION), nullptr);
    EXPECT_EQ(cam.GetTrack(TRACK_TARGET), nullptr) << "a target that never moves has no track";
    // Kept before SetTime, since c refers to the camera inside cam and changes with it.
    const float fov0 = c.GetFov();
    // Frame 15 is halfway: x runs from 0 to 10 and gives 5, and the field of view from 0.8 to 1.6
    // gives 1.2. The latter is compared as a ratio, 1.5, so the unit the reader uses does not
    // matter.
    cam.SetTime(15.0f);
    EXPECT_NEAR(c.GetPosition().x, 5.0f, 1e-3f);
    EXPECT_NEAR(c.GetFov() / fov0, 1.2f / 0.8f, 1e-3f) << "frames are the file's times";
}

TEST_F(ShapeExport, TheSelectionDecidesWhichCameraAndWhetherAnyIsFound)
{
    auto scene = Scene(kScene);
    scene->FindNode("Free")->SetSelected(true);
    // Cam comes first in the scene but is not selected, so it must be passed over.
    ASSERT_EQ(Run<CameraExport>(*scene, Path("free.zcm"), Host::SCENE_EXPORT_SELECTED), ExportResult::Exported);
    const std::string b = FileBytes(Path("free.zcm"));
    // The offsets below need at least 58 bytes; in a shorter file substr could throw, and size
    // minus 5 could wrap round.
    ASSERT_GE(b.size(), 13u + 40u + 5u);
    EXPECT_EQ(b.substr(0, 4), "MACZ");
    EXPECT_EQ(b[12], 0) << "a free camera has no target";
    EXPECT_EQ(b.substr(17 + 12, 12), std::string(12, '\0')) << "and a zero target position";
    EXPECT_EQ(b.substr(b.size() - 5), std::string(5, '\0')) << "and no track, moving or not";

    // Only the quad selected: no camera, the message, no file; the poly-shape walk passes over the
    // selected camera the same way.
    scene->FindNode("Free")->SetSelected(false);
    scene->FindNode("Quad")->SetSelected(true);
    // Starts at -1, so the 0 expected below must have been stored by the export.
    int answer = -1;
    EXPECT_EQ(Run<CameraExport>(*scene, Path("none.zcm"), Host::SCENE_EXPORT_SELECTED, &answer), ExportResult::NothingToExport);
    EXPECT_EQ(answer, 0);
    // The list of message boxes grows over the test: one entry after the camera export, two after
    // the poly-shape export.
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, "No camera nodes found");
    EXPECT_EQ(MessageBoxes()[0].caption, "ZintCameraExport:");
    EXPECT_FALSE(std::filesystem::exists(Path("none.zcm")));
    scene->FindNode("Quad")->SetSelected(false);
    scene->FindNode("Cam")->SetSelected(true);
    EXPECT_EQ(Run<PolyShapeExport>(*scene, Path("none.qpoly"), Host::SCENE_EXPORT_SELECTED), ExportResult::NothingToExport);
    ASSERT_EQ(MessageBoxes().size(), 2u);
    EXPECT_EQ(MessageBoxes()[1].text, "No polyshape nodes found");
    EXPECT_EQ(MessageBoxes()[1].caption, "PolyShapeExport:");
}

TEST_F(ShapeExport, AQuadReadsBackAsAPolyShape)
{
    auto scene = Scene(kScene);
    ASSERT_EQ(Run<PolyShapeExport>(*scene, Path("quad.qpoly")), ExportResult::Exported);
    PolyShape shape;
    ASSERT_TRUE(shape.ReadFile(Path("quad.qpoly").c_str()));
    EXPECT_EQ(shape.GetVertexCount(), 4);
    ASSERT_EQ(shape.GetFaceCount(), 1);
    EXPECT_EQ(shape.GetFaces()[0].cornerCount, 4);
    EXPECT_EQ(shape.GetCornerCount(), 4);
    ASSERT_EQ(shape.GetEdgeCount(), 4);
    // A lone quad has no neighbour, so each edge borders one face and its second slot holds
    // 0xFFFF.
    for (const PolyShape::Edge& e : shape.GetEdges())
        EXPECT_EQ(e.face[1], 0xFFFF);
    // The box in engine axes, the maximum written first.
    EXPECT_EQ(shape.GetBoundsMin(), Vector3(0, 0, 0));
    // The quad lies in the host's xy plane from 0 to 1; with y and z exchanged, its extent lies
    // along x and z.
    EXPECT_EQ(shape.GetBoundsMax(), Vector3(1, 0, 1));
    const std::string b = FileBytes(Path("quad.qpoly"));
    float first = 0;
    // The box is the file's last 24 bytes, two vectors of three 4-byte floats. The first float is
    // 1 if the maximum leads and 0 if the minimum does. It is copied out because the offset need
    // not be aligned for a float.
    std::memcpy(&first, b.data() + b.size() - 24, 4);
    EXPECT_EQ(first, 1.0f);
}
