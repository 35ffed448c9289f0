// The editor's readers of whole folders, over a folder packed in the bytes (see Fuzz::UnpackFolder):
// the first byte picks the prefab database scan of a models folder, "OptimizeAnim" and "RemoveAnim"
// over an animation folder (its ".skl" files and "anims_info.zintvs", with the base skeleton and the
// remove list the next bytes name), or "MergeModels" (its ".zmf" files and their ".skins" side files).
// Each must refuse what it cannot take with a warning, never a crash, an endless loop or a huge
// allocation; the source folder of a command is left as it was, and a prefab tree holds only folders with
// something in them, each linked to its parent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Animation/AnimCommands.h"
#include "Arkive/Arkive.h"
#include "Kernel/ConCommand.h"
#include "World/Databases/PrefabDataBase.h"
#include "World/Tools/MergeModels.h"

using namespace Zint;

namespace {

// Every file the scan found gives its path; every folder holds a file or a folder.
void EditorFuzzWalkPrefabs(const PrefabFolder& node)
{
    if (node.parent && node.folders.empty() && node.files.empty())
        std::abort();
    String path;
    for (int i = 0; i < int(node.files.size()); ++i)
        PrefabDataBase::GetFilePath(node, i, path, false);
    PrefabDataBase::GetFilePath(node, -1, path, false);
    for (const PrefabFolder& child : node.folders) {
        if (child.parent != &node)
            std::abort();
        EditorFuzzWalkPrefabs(child);
    }
}

// A name the input gives (a length byte and the text), without quotes or blanks.
std::string EditorFuzzName(const uint8_t*& data, size_t& size)
{
    if (size == 0)
        return {};
    size_t length = std::min<size_t>(data[0], size - 1);
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        const char c = char(data[1 + i]);
        if (c > ' ' && c != '"' && c != '\'' && c != 0x7f)
            name += c;
    }
    data += 1 + length;
    size -= 1 + length;
    return name;
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> EditorFuzzSnapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Runs the command line; the source folder must be as it was.
void EditorFuzzRunCommand(ConCommandFunc command, const std::string& line, const std::string& source)
{
    const auto before = EditorFuzzSnapshot(source);
    ParseArgs args;
    args.Parse(line.c_str());
    command(args, nullptr, 0);
    if (EditorFuzzSnapshot(source) != before)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 20))
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    const uint8_t pick = data[0];
    ++data;
    --size;
    switch (pick % 4) {
    case 0: {
        Fuzz::ScratchFolder models("prefabs");
        Fuzz::UnpackFolder(data, size, models);
        PrefabFolder root;
        std::string path = models.Path();
        path.pop_back();
        PrefabDataBase::ScanFolder(root, String(path.c_str()));
        PrefabDataBase::LinkParents(root, nullptr);
        EditorFuzzWalkPrefabs(root);
        PrefabDataBase::Clear(root);
        break;
    }
    case 1:
    case 2: {
        const std::string base = EditorFuzzName(data, size);
        const std::string remove = EditorFuzzName(data, size);
        Fuzz::ScratchFolder in("anim_in");
        Fuzz::ScratchFolder out("anim_out");
        const std::string output = out.Path();
        Fuzz::UnpackFolder(data, size, in);
        const std::string line = " \"" + in.Path() + "\" \"" + output + "\" " + (base.empty() ? "base.skl" : base) +
                                 (remove.empty() ? "" : " " + remove);
        if (pick % 4 == 1)
            EditorFuzzRunCommand(OptimizeAnimCommand, "OptimizeAnim" + line, in.Path());
        else
            EditorFuzzRunCommand(RemoveAnimCommand, "RemoveAnim \"" + in.Path() + "\" \"" + output + "\" " +
                                                        (remove.empty() ? "remove.zintvs" : remove), in.Path());
        break;
    }
    default: {
        Fuzz::ScratchFolder in("merge_in");
        Fuzz::ScratchFolder out("merge_out");
        // The packed names go to the source folder; a ".skins" name goes beside the copies.
        for (const std::string& name : Fuzz::UnpackFolder(data, size, in))
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".skins") == 0) {
                const std::string from = in.Path() + name;
                const std::string to = out.Path() + name;
                std::rename(from.c_str(), to.c_str());
            }
        EditorFuzzRunCommand(Cmd_MergeModels, "MergeModels \"" + in.Path() + "\" \"" + out.Path() + "\"", in.Path());
        break;
    }
    }
    return 0;
}
