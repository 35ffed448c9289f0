// The files one lightmap description's bake writes (lightmap, direction map, ".pfilter", indirect and
// occlusion images) are written under temporary names beside their final ones and renamed over them
// only when the bake of that description ends without a stop; a stopped or failed bake leaves the
// files of the previous bake as they were.
//
//   BakeFiles files;
//   texture.SaveTga(files.Stage(path).c_str());   // ... every file of the description
//   if (!progress.IsStopped()) files.Commit();    // else the destructor drops the temporary files
#pragma once

#include <string>
#include <vector>

namespace Zint {

class BakeFiles {
public:
    BakeFiles() = default;
    ~BakeFiles();
    BakeFiles(const BakeFiles&) = delete;
    BakeFiles& operator=(const BakeFiles&) = delete;

    // The name to write the final file `path` under; the same name for the same path.
    std::string Stage(const std::string& path);
    // The temporary name of `path`: kTemporarySuffix before the extension of its file name, so that
    // tools which go by the extension (the compressor) take it ("X.tga" -> "X.baking~.tga"); appended
    // when the file name has no extension.
    static std::string StagedName(const std::string& path);
    // Renames every staged file that was written over its final name (a staged file that was never
    // written is left out). False when a rename fails: that final file keeps its old contents and
    // the rest are still renamed. Nothing is staged afterwards.
    bool Commit();
    // Removes the temporary files; the final files stay as they were.
    void Abandon();

    // The final names of the files Commit renamed, in staging order.
    const std::vector<std::string>& GetCommitted() const { return m_Committed; }

    static constexpr const char* kTemporarySuffix = ".baking~";

private:
    std::vector<std::string> m_Staged;
    std::vector<std::string> m_Committed;
};

} // namespace Zint
