// Fuzz target: open the input as a ".vfs" archive and walk everything in it (tree, paths, lookups,
// extraction, streams). Malformed input must fail with an error code, never crash, hang or allocate
// without bound.
#include "Arkive/Arkive.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The process id in the name gives each fuzzing process its own file, so parallel runs don't
// overwrite one another's input; the string is built once and reused.
const std::string& InputPath()
{
    static const std::string path = "/tmp/arkive-fuzz-" + std::to_string(getpid()) + ".vfs";
    return path;
}

struct Walk {
    IResourceFile* archive;
    std::vector<std::string> files;
};

// ScanTree callback; user must point to a Walk. Directories are queried during the scan, while
// file paths are only collected, so lookups and extraction start after it returns.
void Visit(VFSR_NODEHDR* node, const char* fullPath, void* user)
{
    auto* w = static_cast<Walk*>(user);
    if (node->flags & VFSR_FLAG_DIRECTORY) {
        char buf[512];
        uint32_t size = sizeof buf;
        w->archive->GetDirPathName(node->dirId, buf, &size);
        w->archive->IsDirectory(fullPath);
    } else {
        w->files.push_back(fullPath);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    // Mode "wb" truncates, so no tail of a longer earlier input survives.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    {
        // The block destroys this archive object before the same path is registered with the
        // library below.
        IResourceFile archive;
        if (archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY)) {
            Walk walk{&archive, {}};
            archive.ScanTree(nullptr, Visit, &walk);
            // Looks up and extracts the same names twice, with the key setting at 1, then 0.
            for (int fast = 1; fast >= 0; --fast) {
                archive.SetSearchCrcKey(fast);
                for (const std::string& name : walk.files)
                    if (VFSR_NODEHDR* node = archive.GetFile(name.c_str())) {
                        // ExtractFile_ToMem receives no capacity, so the buffer must already hold
                        // node->size bytes.
                        std::vector<uint8_t> out(node->size);
                        archive.ExtractFile_ToMem(name.c_str(), out.data());
                    }
            }
            archive.BuildBinarySearchTable();
            // Takes names from the linked node list instead of the scanned paths; nodes without a
            // name are skipped.
            for (VFSR_NODEHDR* n = archive.GetNodeList(); n; n = n->next)
                if (n->name)
                    archive.GetFile(n->name);
        }
    }

    // The same bytes through the library's lists and streams.
    if (VFS_AddResourceFile(path.c_str(), 1)) {
        if (IResourceFile* a = VFS_GetResourceFile(path.c_str())) {
            Walk walk{a, {}};
            a->ScanTree(nullptr, Visit, &walk);
            for (const std::string& name : walk.files)
                if (IFileStream* s = VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING)) {
                    std::vector<uint8_t> out(s->GetSize());
                    s->Read(out.data(), uint32_t(out.size()));
                    // Rewinds after the full read, so ReadDword starts at offset 0 rather than at
                    // the end.
                    s->Seek(0, VFS_SEEK_SET);
                    s->ReadDword();
                    s->GetBuffer();
                    VFS_CloseFile(s);
                }
        }
        // Later inputs reuse this path in the same process, so streams and the registration must
        // not outlive this call.
        VFS_CloseAllFiles();
        VFS_RemoveResourceFile(path.c_str());
    }
    std::remove(path.c_str());
    return 0;
}
