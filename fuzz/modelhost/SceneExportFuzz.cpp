// Scene text from arbitrary bytes: what reads is exported with the remembered options (no dialog, no
// warning list) into a scratch file. Nothing may crash, loop without end or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/SceneFile.h"
#include "QuietOutput.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/PlugIn.h"
#include "ZintModel/ZintModelExport.h"

using namespace Zint;

namespace {

const std::string& ScratchModel()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-scene-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern + "/out.zmf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    static const bool loaded = [] {
        Host::ClassDirectory& classes = Host::ClassDirectory::Get();
        ZintModel::DllMain(&classes, 1, nullptr);
        return classes.LoadPlugin(ZintModel::ZintModelPlugin());
    }();
    (void)loaded;
    Host::HostScene scene;
    std::string error;
    if (!Host::LoadSceneText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.zscene", scene, error))
        return 0;
    ZintModel::SetWarningCollection(false);
    ZintModel::ZintModelExporter exporter;
    Host::Interface ip(scene);
    Host::ExpInterface ei(&scene);
    exporter.DoExport(ScratchModel().c_str(), &ei, &ip, true, 0);
    ZintModel::ClearMessageList();
    ::unlink(ScratchModel().c_str());
    return 0;
}
