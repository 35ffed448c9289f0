// Model files from arbitrary bytes: the reader and the console converter must refuse or read them
// without running past the input, looping or sizing memory from unchecked counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshSystem/ConsoleConvert.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfReader.h"
#include "QuietOutput.h"
#include "ZmfMeshChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();
    Zint::ZmfModelData model;
    if (Zint::ZmfReadModel(data, size, "fuzz.zmf", model, /*resolve=*/false)) {  // no skeleton files
        // Whatever the reader accepted must turn into meshes that agree with their arrays.
        std::unique_ptr<Zint::Mesh[]> meshes = Zint::ZmfBuildMeshes(model);
        Zint::ZmfDropGeometry(model);
        for (size_t i = 0; meshes && i < model.nodes.size(); ++i)
            if (!Zint::Fuzz::ArraysAgree(meshes[i]))
                __builtin_trap();
    }
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> out, back;
    Zint::ZmfEndianConverter converter;
    for (bool little : {true, false})
        if (converter.ConvertModelBytes(bytes, out, little) && converter.ConvertModelBytes(out, back, !little) &&
            back != bytes)
            __builtin_trap();  // a copy converted back must give the source again
    converter.ConvertSkeletonBytes(bytes, out, true);
    converter.ConvertAnimationBytes(bytes, out, true);
    return 0;
}
