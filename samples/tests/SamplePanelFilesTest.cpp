// The loose files of the sample game the editor's panels read: the prefab folders hold the archive's
// models byte for byte, and the poly shapes read as shapes of one upward face.
#include "SampleModels.h"
#include "SamplePanelFiles.h"

#include "World/Databases/PolyShape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace Zint {
namespace {

TEST(SamplePanelFiles, PrefabFoldersHoldTheArchivesModelsAndTheTriggerScriptIsThere)
{
    std::map<std::string, std::string> archive;
    for (auto& [name, bytes] : SampleModelFiles())
        archive[name] = bytes;
    std::map<std::string, std::string> loose;
    for (auto& [name, bytes] : SamplePanelGameFiles())
        loose[name] = bytes;
    // The loose files are named with forward slashes and the archive's entries with backslashes,
    // so each pair is spelled out.
    const struct {
        const char* loose;
        const char* entry;
    } kModels[] = {{"Models/Architecture/slab.zmf", "Models\\slab.zmf"},
                   {"Models/Architecture/column.zmf", "Models\\column.zmf"},
                   {"Models/Props/crate.zmf", "Models\\crate.zmf"}};
    for (const auto& m : kModels) {
        // Checked before the lookups, because operator[] adds an empty entry for a missing name,
        // and two missing files would then compare as equal.
        ASSERT_TRUE(loose.count(m.loose)) << m.loose;
        EXPECT_FALSE(loose[m.loose].empty()) << m.loose;
        EXPECT_EQ(loose[m.loose], archive[m.entry]) << m.loose;
    }
    ASSERT_TRUE(loose.count("Scripts/Triggers/SimpleTrigger.lua"));
    // Only looks for the function's text; the script is not run.
    EXPECT_NE(loose["Scripts/Triggers/SimpleTrigger.lua"].find("function Trigger.OnInitEditor()"), std::string::npos);
}

TEST(SamplePanelFiles, PolyShapesReadAsOneUpwardFace)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The folder carries the test's name, which keeps it apart
    // from those of other tests.
    const std::filesystem::path folder =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
        ("sample_polyshapes_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : SamplePolyShapeFiles()) {
        const std::string path = (folder / name).string();
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before ReadFile opens it. Only `folder` itself was created, so the names must not
        // contain subfolders.
        std::ofstream(path, std::ios::binary) << bytes;
        PolyShape shape;
        ASSERT_TRUE(shape.ReadFile(path.c_str())) << name;
        EXPECT_EQ(shape.GetFaceCount(), 1) << name;
        EXPECT_GE(shape.GetVertexCount(), 4) << name;
        // A y of 1 in the face's unit normal means that it points straight up.
        EXPECT_FLOAT_EQ(shape.GetFaces()[0].plane[1], 1.0f) << name;
        EXPECT_EQ(shape.GetBoundsMin().y, 0.0f) << name;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Zint
