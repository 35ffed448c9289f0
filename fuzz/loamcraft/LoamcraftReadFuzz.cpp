// Terrain files (.qtf) and terrain grid files (.ZHT) from arbitrary bytes; the first byte picks the
// reader. What reads must build a valid mesh (every corner inside the vertices) in a scene of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Loamcraft/GridImport.h"
#include "Loamcraft/QuorinImport.h"
#include "Platform/modelhost/Object.h"
#include "Platform/modelhost/Scene.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

void CheckNode(Host::INode* node)
{
    auto* tri = node ? dynamic_cast<Host::TriObject*>(node->GetObjectRef()) : nullptr;
    if (!tri || !tri->GetMesh().IsValid())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1)
        return 0;
    std::string error;
    Host::HostScene scene;
    if (data[0] & 1) {
        Loamcraft::ZhtData grid;
        if (Loamcraft::ParseZht(data + 1, size - 1, grid, error) && grid.cells.size() <= 4096)
            CheckNode(Loamcraft::BuildZhtNode(grid, scene, "TerrainShader.fx"));
    } else {
        Loamcraft::QtfData qtf;
        if (Loamcraft::ParseQtf(data + 1, size - 1, qtf, error))
            CheckNode(Loamcraft::BuildQtfNode(qtf, scene));
    }
    return 0;
}
