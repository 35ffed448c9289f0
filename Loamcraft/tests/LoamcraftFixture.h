// The terrain plug-in's tests: a fixture with the plug-in loaded and its module state reset, a scratch
// folder and the scripted prompter of the UI layer; terrain scenes made in code (a grid of quads over a
// height function, with texture channels, vertex colours and materials).
#pragma once

#include "Loamcraft/QuorinExport.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {
class Terrain;
}

namespace Zint::Loamcraft::Test {

// A terrain as the editor keeps it, laid out like the sample level's (see the definition).
void MakeEditorTerrain(Zint::Terrain& t);

struct GridScene {
    int columns = 4, rows = 4;  // quads along x and along the host's y
    float spacing = 10.0f;
    std::function<float(float, float)> height = [](float, float) { return 0.0f; };
    bool colours = true;
    float grey = 0.5f;  // the colour of every vertex
    int channels = 2;   // texture channels (map channels 1 ...)
    // Materials by face: the material id of quad (c, r).
    int materials = 1;
    std::function<int(int, int)> materialOf = [](int, int) { return 0; };
    std::string nodeName = "Zint.Terrain";
};

// A scene with the grid as its terrain node and a Multi/Sub-Object material of Standard materials
// "Grass", "Rock<surface=Stone>", ... whose diffuse maps are "<folder>/tex<i>.tga".
std::unique_ptr<Host::HostScene> MakeGridScene(const GridScene& g, const std::string& textureFolder = "textures");

struct ZhtShape {
    int32_t columns = 3, rows = 2;
    float cellSize = 1.0f;
    std::vector<std::string> textures = {"c:\\maps\\grass.tga", "c:\\maps\\rock.tga"};
    uint32_t records = 2;
    // The texture pair of cell (r, c).
    std::function<std::pair<int32_t, int32_t>(int, int)> pair = [](int r, int c) {
        return std::pair<int32_t, int32_t>{c == 0 ? 0 : 1, -1};
    };
};

// A terrain grid file: cells of cellSize x 10 units laid from (0, 0), u and v running 0 to 1 over the grid,
// grey by row.
std::vector<uint8_t> MakeZht(const ZhtShape& s);

class LoamcraftTest : public gui::uitest::UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return TempDir() + "/" + name; }
    // One terrain file export as the host runs it (prompts suppressed unless the test answers).
    ExportResult ExportQtf(Host::HostScene& scene, const std::string& path, bool suppressPrompts = true, uint32_t options = 0);
    // The messages of the last run (the list dialog's lines).
    const std::vector<std::string>& Messages() const { return m_messages; }
    bool HasMessage(const std::string& text) const;
    void TakeMessages();

    std::vector<std::string> m_messages;
};

std::vector<uint8_t> FileBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace Zint::Loamcraft::Test
