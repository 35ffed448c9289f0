// The attribute configuration file "zmf.zintvs" of the model exporter's plug-in folder, over arbitrary
// bytes: its surface types and shader descriptions are read as the material attribute reads them. A
// file that does not read leaves "Generic" alone and no shaders; every shader read is found by its name
// and its slot texts split within their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "ZintModel/AttribConfig.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size > (1u << 20))
        return 0;
    Fuzz::InputFile file(data, size, ZintModel::kAttribConfigFile);
    ZintModel::ResetAttribConfig();
    Host::HostScene scene;
    Host::Interface ip(scene);
    ip.SetDir(Host::APP_PLUGCFG_DIR, file.Folder());
    ZintModel::UseHostFolders(ip);
    if (ZintModel::SurfaceTypes().empty())
        std::abort();
    for (const ZintModel::ShaderDesc& shader : ZintModel::ShaderList()) {
        if (!ZintModel::FindShader(shader.name))
            std::abort();
        for (const std::string& slot : shader.slots) {
            std::string name, def;
            ZintModel::SplitSlotText(slot, name, def, 64);
            if (name.size() > 64 || def.size() > 64)
                std::abort();
        }
        for (const ZintModel::ShaderConstant& c : shader.constants)
            if (c.kind > ZintModel::kConstColor)
                std::abort();
    }
    ZintModel::ResetAttribConfig();
    return 0;
}
