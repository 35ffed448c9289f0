/*
 * Builds the files in memory as pairs of name and bytes, then writes them to disk. Model bytes
 * come from SampleModelFile, the script and the readme are literals, and the poly shapes are put
 * together value by value from outlines of X and Z points. WriteSamplePanelFiles walks the two
 * lists, the game's first, and passes each entry to one helper that makes the folder and saves the
 * bytes. The first failure ends the run, and files written before it stay.
 */
#include "SamplePanelFiles.h"
#include "SampleModels.h"

#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace Zint {

namespace {

// The trigger's commands as its script describes them to the editor's grid.
const char* const kSimpleTriggerScript = R"(-- The sample game's simple trigger: what happens when an actor enters or leaves the box.
function Trigger.OnInitEditor()
  Trigger.SetParamDscr(0, "OnEnter", "function", "")
  Trigger.SetParamDscr(1, "OnLeave", "function", "")
  Trigger.SetParamDscr(2, "EnterSound", "sound", "")
  Trigger.SetParamDscr(3, "Target", "actor", "")
  Trigger.SetParamDscr(4, "Once", "bool", "false")
  Trigger.SetParamDscr(5, "Delay", "float", "0")
  Trigger.SetParamDscr(6, "Count", "int", "0")
  Trigger.SetParamDscr(7, "Message", "string", "")
end
)";

// Saving this file also makes the Levels/Sample folder, as the writer creates missing parent
// folders.
const char* const kLevelFolderReadme =
    "The sample level's own folder: the editor writes the level's zone and job databases here.\r\n";

// Appends the bytes of a value as they lie in memory, without padding, so the order of the calls
// is the file layout and the byte order is the machine's (low byte first on Windows).
struct PolyBytes {
    std::string b;
    void U16(uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
    void I32(int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void U32(uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void F32(float v) { b.append(reinterpret_cast<const char*>(&v), 4); }
};

// A flat convex floor outline in the y = 0 plane: one face facing up, the outline's points in order.
std::string FloorOutlinePolyShape(const std::vector<std::pair<float, float>>& points)
{
    const auto n = int32_t(points.size());
    PolyBytes body;
    body.I32(257);
    body.I32(n);   // vertices
    body.I32(1);   // faces
    body.I32(n);   // edges
    body.I32(n);   // corners
    // The bounds start from the first point, so an outline needs at least one.
    float minX = points[0].first, maxX = minX, minZ = points[0].second, maxZ = minZ;
    for (const auto& [x, z] : points) {
        body.F32(x);
        body.F32(0.0f);
        body.F32(z);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    // Edge i runs from point i to the next one, and the remainder closes the loop: with four
    // points the last edge is 3 to 0.
    for (int32_t i = 0; i < n; ++i) {
        body.U16(uint16_t(i));
        body.U16(uint16_t((i + 1) % n));
        body.U16(0);
        body.U16(0xFFFF);
    }
    for (int32_t i = 0; i < n; ++i)
        body.U16(uint16_t(i));   // corner vertices
    // Edge i starts at vertex i, so a corner has the same index in both lists.
    for (int32_t i = 0; i < n; ++i)
        body.U16(uint16_t(i));   // corner edges
    body.U16(uint16_t(n));
    body.I32(0);
    body.F32(0.0f);
    body.F32(1.0f);
    body.F32(0.0f);
    // The upper bounds come before the lower ones: 16, 0, 16, 0, 0, 0 for Square16.
    for (float v : {maxX, 0.0f, maxZ, minX, 0.0f, minZ})
        body.F32(v);
    PolyBytes file;
    file.U32(0x50534850u);   // "PHSP"
    // The size leaves out the 8 header bytes: a four-point shape has a body of 158 bytes and a
    // file of 166.
    file.U32(uint32_t(body.b.size()));
    return file.b + body.b;
}

bool WriteSamplePanelFile(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    // create_directories also returns false when the folder already exists, so the error code is
    // tested instead.
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made || !SafeSaveBytes(path.string(), bytes.data(), bytes.size())) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

std::vector<std::pair<std::string, std::string>> SamplePanelGameFiles()
{
    return {
        {"Models/Architecture/slab.zmf", SampleModelFile(kSampleSlabModel)},
        {"Models/Architecture/column.zmf", SampleModelFile(kSampleColumnModel)},
        {"Models/Props/crate.zmf", SampleModelFile(kSampleCrateModel)},
        {"Scripts/Triggers/SimpleTrigger.lua", kSimpleTriggerScript},
        {"Levels/Sample/readme.txt", kLevelFolderReadme},
    };
}

std::vector<std::pair<std::string, std::string>> SamplePolyShapeFiles()
{
    return {
        {"Square16.qpoly", FloorOutlinePolyShape({{0, 0}, {16, 0}, {16, 16}, {0, 16}})},
        {"Hall32x12.qpoly", FloorOutlinePolyShape({{0, 0}, {32, 0}, {32, 12}, {0, 12}})},
        {"Octagon.qpoly",
         FloorOutlinePolyShape({{4, 0}, {12, 0}, {16, 4}, {16, 12}, {12, 16}, {4, 16}, {0, 12}, {0, 4}})},
    };
}

bool WriteSamplePanelFiles(const std::string& gameDir, const std::string& editorDir, std::string& error)
{
    for (const auto& [name, bytes] : SamplePanelGameFiles())
        if (!WriteSamplePanelFile(std::filesystem::path(gameDir) / name, bytes, error))
            return false;
    // Without an editor folder the call still succeeds, with only the game files written.
    if (editorDir.empty())
        return true;
    for (const auto& [name, bytes] : SamplePolyShapeFiles())
        if (!WriteSamplePanelFile(std::filesystem::path(editorDir) / "PolyShapes" / name, bytes, error))
            return false;
    return true;
}

} // namespace Zint
