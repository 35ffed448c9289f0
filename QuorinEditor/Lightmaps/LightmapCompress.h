// Compression of lightmaps and direction maps to DDS files through the external compressor, the
// NVIDIA texture tools' command-line "nvcompress" (found through the l_nvcompress setting: a path, or
// a name looked for along PATH). It runs as a separate process with an argument vector, in the
// destination's folder, and is waited for with a time limit (l_compresstimeout seconds) while the
// progress window stays live; Stop or the time limit kill it.
//
// The format codes of a lightmap description and nvcompress's switches:
//   0, 1  -bc1 (DXT1)     2  -bc2 (DXT3)     3, 4  -bc3 (DXT5)     5, 6, 7  -rgb (uncompressed)
// mip levels 0 adds -nomips (otherwise the whole chain is made), a normal map -normal, and -nocuda is
// always given. nvcompress has no dithering switch and no mip count, and its uncompressed output is
// always 32-bit: those options change nothing.
#pragma once

#include "World/Databases/WorldTools.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Zint {

class TaskProgress;
class World;

inline constexpr int kMaxCompressFormat = 7;
// The longest command line and folder of the compressor's start that are accepted.
inline constexpr size_t kMaxCompressCommandLine = 747;
inline constexpr size_t kMaxCompressFolder = 255;

// One start of the compressor.
struct CompressCommand {
    std::string workingFolder;            // tool-side name; empty: the editor's own
    std::vector<std::string> arguments;   // switches, the source's host path, the output's file name
    std::string output;                   // tool-side name of the file the tool writes
};

// The destination is split at its last separator (either kind) into a folder, where the tool runs,
// and a file name, which it writes; a destination without a folder runs in the source's folder. False
// for a format code above kMaxCompressFormat (or below 0), and for paths whose command line or folder
// would not fit kMaxCompressCommandLine or kMaxCompressFolder.
bool BuildCompressCommand(std::string_view source, std::string_view destination, int format, int mipLevels,
                          bool dither, bool normalMap, CompressCommand& out);

enum class CompressStatus {
    Done,       // the tool ended with 0 and wrote a file that is not empty
    Refused,    // BuildCompressCommand refused the paths or the format
    NoTool,     // the compressor could not be started
    Failed,     // it ended otherwise, or wrote nothing
    TimedOut,   // killed at the time limit
    Stopped,    // killed on Stop
};

// Compresses one file. Only Done leaves the output; on any other end a file the tool left there is
// removed, so that the loaders, which try the DDS first, keep to the source. `progress` (may be null)
// is pumped while the tool runs.
CompressStatus CompressTexture(const std::string& source, const std::string& destination, int format, int mipLevels,
                               bool dither, bool normalMap, TaskProgress* progress = nullptr);
// The same, true only for Done; "WARNING: Failed to create nvdxt process" when the tool cannot start.
bool CompressTextureWithNvdxt(const std::string& source, const std::string& destination, int format, int mipLevels,
                              bool dither, bool normalMap, TaskProgress* progress = nullptr);

// The compressor's program, from l_nvcompress; empty when there is none.
std::string FindCompressor();

// The "Compress lightmaps" command with the dialog's options: the lightmaps (TGA or BMP), shadow masks
// and direction maps of the selected brushes (of the whole level when nothing is selected) become DDS
// files beside them (named by LightmapFileBase, as the bakes name them), the descriptions then show the
// DDS. A file that fails keeps its TGA and texture, and a DDS made before stays as it was.
// Returns the number of files compressed.
int CompressLightmaps(World& world, bool dithering, bool generateMipmaps, bool deleteOriginals, bool lightmaps,
                      bool directionMaps, bool shadowMasks, const TextureLoader& loader = {});

// The command's question, and the work after Yes: deletes the DDS files that have a TGA beside them
// and switches the descriptions back to the TGA names. Returns the number of files deleted.
inline constexpr const char* kRemoveCompressedQuestion = "Remove compressed (DDS) lightmaps?";
int RemoveCompressedLightmaps(World& world, const TextureLoader& loader = {});

} // namespace Zint
