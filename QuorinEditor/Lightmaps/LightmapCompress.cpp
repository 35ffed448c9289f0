/*
 * Turns the TGA and BMP textures of lightmap descriptions into DDS files with an external program,
 * and can go back to the TGAs. CompressLightmaps gathers the descriptions, chooses a format and
 * mip count per texture and calls CompressTexture, which gets its arguments from
 * BuildCompressCommand, starts the program and polls it until it ends, is stopped or runs out of
 * time. The program writes to a staged name, and only a committed file counts as done. Textures
 * are reloaded after both passes, just for descriptions whose file was made.
 * RemoveCompressedLightmaps deletes DDS files and loads the TGAs instead.
 */
#include "Lightmaps/LightmapCompress.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapFiles.h"
#include "Platform/win32/ChildProcess.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/ObjectClass.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace Zint {

namespace {

// Indexed by the format code. Codes 5 to 7 pass the same switch and differ only in the length
// counted through kLegacySwitch.
constexpr const char* kFormatSwitch[kMaxCompressFormat + 1] = {"-bc1", "-bc1", "-bc2", "-bc3", "-bc3", "-rgb", "-rgb", "-rgb"};
// The switches the command line of the original tool has for each code; only their length counts.
constexpr const char* kLegacySwitch[kMaxCompressFormat + 1] = {" -dxt1c", " -dxt1c", " -dxt3", " -dxt5",
                                                               " -dxt5",  " -u565",  " -u888", " -u8888"};
// Milliseconds of one wait on the compressor, and so about the longest delay before a stop or the
// time limit is noticed.
constexpr int kPollMs = 100;

// Gives npos when the path has no separator; npos + 1 wraps to 0, so a substr from one past the
// result then yields the whole path.
size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

// The lightmap descriptions a compression command looks at: those of the selected brushes, in order,
// or every description of the level when nothing is selected; each once.
std::vector<LightmapDesc*> CandidateDescriptions(World& world)
{
    std::vector<LightmapDesc*> out;
    auto add = [&](LightmapDesc* desc) {
        if (desc && std::find(out.begin(), out.end(), desc) == out.end())
            out.push_back(desc);
    };
    ISelectionManager& selection = world.GetSelectionManager();
    // Any selection counts: with only non-brush objects selected the result is empty, not the
    // whole level, and the commands do nothing.
    if (selection.GetNumSelected() > 0) {
        for (int i = 0; i < selection.GetNumSelected(); ++i) {
            ObjectClass* object = selection.GetSelected(i);
            auto* brush = object && object->GetClassID() == OBJ_CLASSID_BRUSH ? dynamic_cast<WorldBrush*>(object) : nullptr;
            if (!brush)
                continue;
            for (int j = 0; j < brush->GetNumLightmaps(); ++j)
                add(brush->GetLightmap(j));
        }
    } else {
        for (int i = 0; i < world.GetNumLightmaps(); ++i)
            add(world.GetLightmap(i));
    }
    return out;
}

// A texture already loaded from a DDS fails here, so a second run does not compress it again.
bool IsImageFile(const Texture* texture)
{
    return texture && (HasLightmapExtension(texture->GetName(), "tga") || HasLightmapExtension(texture->GetName(), "bmp"));
}

// The DDS a description's lightmap or direction map is compressed to: named by its file base, as
// the bakes name the TGA.
std::string CompressedFileOf(const std::string& folder, const LightmapDesc& desc, bool direction)
{
    return folder + LightmapFileBase(desc) + (direction ? "_bump.dds" : ".dds");
}

void ShowItem(TaskProgress& progress, const LightmapDesc& desc, size_t i, size_t n)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s (%d of %d)", desc.GetName(), int(i), int(n));
    progress.SetValue(1, text);
}

} // namespace

// Works in two parts: it adds up the length of the legacy command line and refuses a request over
// the limit, then fills in the arguments really passed. Source a.tga, destination b.dds, format 0
// and no mipmaps count as 9 + 5 + 9 + 5 + 10 + 7 = 45 characters, while the tool gets -nocuda,
// -nomips, -bc1, the source path and b.dds.
bool BuildCompressCommand(std::string_view source, std::string_view destination, int format, int mipLevels,
                          bool dither, bool normalMap, CompressCommand& out)
{
    out = CompressCommand{};
    if (format < 0 || format > kMaxCompressFormat)
        return false;
    // The command line the original tool was given, for its length limit.
    size_t length = std::string_view(" -file \"\"").size() + source.size();
    std::string_view folder, name = destination;
    if (!destination.empty()) {
        if (const size_t cut = LastSeparator(destination); cut != std::string_view::npos) {
            folder = destination.substr(0, cut);
            name = destination.substr(cut + 1);
        }
        length += std::string_view(" -output ").size() + name.size();
    }
    // A bare destination name lands beside the source: maps\a.tga with b.dds gives the folder maps
    // and the output maps\b.dds.
    if (folder.empty())
        if (const size_t cut = LastSeparator(source); cut != std::string_view::npos)
            folder = source.substr(0, cut);
    if (folder.size() > kMaxCompressFolder)
        return false;
    if (mipLevels == 0)
        length += std::string_view(" -nomipmap").size();
    if (dither)
        length += std::string_view(" -dither").size();
    // The count itself matters only for the length, where 9 levels take the two digits of 10. The
    // arguments just tell zero from nonzero.
    if (mipLevels > 0)
        length += std::string_view(" -nmips ").size() + std::to_string(mipLevels + 1).size();
    if (normalMap)
        length += std::string_view(" -norm").size();
    length += std::string_view(kLegacySwitch[format]).size();
    if (length > kMaxCompressCommandLine)
        return false;

    out.workingFolder = std::string(folder);
    out.arguments.push_back("-nocuda");
    if (mipLevels == 0)
        out.arguments.push_back("-nomips");
    if (normalMap)
        out.arguments.push_back("-normal");
    out.arguments.push_back(kFormatSwitch[format]);
    out.arguments.push_back(HostPath(source));
    // The folder is left out of this argument because the tool runs with workingFolder as its
    // current folder. A destination that ends in a separator leaves no name, so the output is then
    // named after the source.
    const std::string_view written = destination.empty() ? std::string_view() : name;
    if (!written.empty())
        out.arguments.emplace_back(written);
    // Without a destination the tool names its output after the source.
    const std::string outputName = written.empty() ? ReplaceLightmapExtension(source.substr(LastSeparator(source) + 1), "dds")
                                                   : std::string(written);
    // CompressTexture measures and deletes this file, so it must name exactly what the tool
    // writes.
    out.output = folder.empty() ? outputName : std::string(folder) + "\\" + outputName;
    return true;
}

std::string FindCompressor()
{
    const char* setting = l_nvcompress.GetString();
    const std::string name = setting ? setting : "";
    // A setting with a folder is a path and goes through HostPath; a bare name goes to FindProgram
    // unchanged.
    if (name.find_first_of("\\/") != std::string::npos)
        return FindProgram(HostPath(name));
    return FindProgram(name);
}

// Blocks until the compressor ends; without a progress object only the time limit can cut it
// short. Once the program has started, a result other than Done removes the output file, even one
// that was there before, so a caller with a file to keep passes a staged name.
CompressStatus CompressTexture(const std::string& source, const std::string& destination, int format, int mipLevels,
                               bool dither, bool normalMap, TaskProgress* progress)
{
    CompressCommand command;
    if (!BuildCompressCommand(source, destination, format, mipLevels, dither, normalMap, command))
        return CompressStatus::Refused;
    const std::string program = FindCompressor();
    ChildProcess process;
    std::string error;
    if (program.empty() ||
        !process.Start(program, command.arguments, command.workingFolder.empty() ? "" : HostPath(command.workingFolder),
                       &error))
        return CompressStatus::NoTool;

    const auto start = std::chrono::steady_clock::now();
    // At least 1 s, so a setting of 0 or below does not kill the compressor at once.
    const auto limit = std::chrono::seconds(std::max(1, l_compresstimeout.GetInt()));
    CompressStatus status = CompressStatus::Done;
    while (process.GetExitCode() == ChildProcess::kStillActive) {
        if (progress) {
            // Pumped before the test, so a stop requested since the last poll can count in this
            // round.
            progress->PumpMessages();
            if (progress->IsStopped()) {
                process.Kill();
                status = CompressStatus::Stopped;
                break;
            }
        }
        if (std::chrono::steady_clock::now() - start >= limit) {
            process.Kill();
            LogPrint("WARNING: The compressor took longer than %d s for <%s> and was stopped",
                     int(limit.count()), source.c_str());
            status = CompressStatus::TimedOut;
            break;
        }
        process.WaitForExit(kPollMs);
    }
    // An exit code of 0 is not enough: the output must also have a length above 0.
    if (status == CompressStatus::Done && (process.GetExitCode() != 0 || HostFileLength(command.output.c_str()) <= 0))
        status = CompressStatus::Failed;
    if (status != CompressStatus::Done)
        HostRemove(command.output.c_str());
    return status;
}

bool CompressTextureWithNvdxt(const std::string& source, const std::string& destination, int format, int mipLevels,
                              bool dither, bool normalMap, TaskProgress* progress)
{
    const CompressStatus status = CompressTexture(source, destination, format, mipLevels, dither, normalMap, progress);
    // Only NoTool gets a warning here; Refused, Failed and Stopped return false without one.
    if (status == CompressStatus::NoTool)
        LogPrint("WARNING: Failed to create nvdxt process");
    return status == CompressStatus::Done;
}

int CompressLightmaps(World& world, bool dithering, bool generateMipmaps, bool deleteOriginals, bool lightmaps,
                      bool directionMaps, bool shadowMasks, const TextureLoader& loader)
{
    // The lists are independent: one description can be in both, and a lightmap that fails does
    // not keep its direction map from being compressed.
    std::vector<LightmapDesc*> maps, directions;
    for (LightmapDesc* desc : CandidateDescriptions(world)) {
        // A description without a lightmap is skipped whole, its direction map included.
        if (!desc->m_Lightmap)
            continue;
        const bool shadowMask = desc->m_Type != LIGHTMAP_OCCLUSION_MAP;
        if (IsImageFile(desc->m_Lightmap) && (shadowMask ? shadowMasks : lightmaps))
            maps.push_back(desc);
        if (directionMaps && IsImageFile(desc->m_DirectionMapTexture))
            directions.push_back(desc);
    }
    if (!lightmaps && !shadowMasks)
        maps.clear();
    if (maps.empty() && directions.empty())
        return 0;

    const std::string folder = GetLightmapFolder(world);
    int compressed = 0;
    // Shared by both passes, so the hint about the setting is printed once per command.
    bool toolReported = false;
    // One pass over a list; the descriptions that fail leave it.
    auto run = [&](TaskProgress& progress, std::vector<LightmapDesc*>& list, bool direction) {
        std::vector<LightmapDesc*> done;
        for (size_t i = 0; i < list.size() && !progress.IsStopped(); ++i) {
            LightmapDesc& desc = *list[i];
            ShowItem(progress, desc, i + 1, list.size());
            const std::string source = (direction ? desc.m_DirectionMapTexture : desc.m_Lightmap)->GetName();
            const std::string destination = CompressedFileOf(folder, desc, direction);
            // A direction map ignores the description's own format: 4 gives -bc3, 2 gives -bc2.
            int format = direction ? (l_dmapdxt5.GetBool() ? 4 : 2) : desc.m_CompressFormat;
            // BC1 has at most one bit of alpha. With m_DirectionMap set, formats 0 and 1 become 4
            // (-bc3), 5 and 6 become 7, and 2, 3, 4 and 7 stay as they are.
            if (!direction && desc.m_DirectionMap && (format == 0 || format == 1))
                format = 4;
            else if (!direction && desc.m_DirectionMap && (format == 5 || format == 6))
                format = 7;
            // 0 leads to -nomips, which a description with m_MipCount 0 gets even when mipmaps are
            // asked for.
            const int mips = generateMipmaps ? desc.m_MipCount : 0;
            // The tool writes a temporary name, which replaces an older DDS only once it is made.
            BakeFiles output;
            CompressStatus status = CompressTexture(source, output.Stage(destination), format, mips,
                                                    direction ? false : dithering, direction, &progress);
            if (status == CompressStatus::Done && !output.Commit())
                status = CompressStatus::Failed;
            if (status == CompressStatus::NoTool) {
                LogPrint("WARNING: Failed to create nvdxt process");
                if (!toolReported) {
                    const char* setting = l_nvcompress.GetString();
                    LogPrint("WARNING: The compressor \"%s\" was not found (l_nvcompress; a name without a folder "
                             "is looked for along PATH)",
                             setting ? setting : "");
                    toolReported = true;
                }
            }
            if (status != CompressStatus::Done) {
                LogPrint(direction ? "WARNING: Failed to compress directionmap <%s>" : "WARNING: Failed to compress lightmap <%s>",
                         source.c_str());
            } else {
                done.push_back(&desc);
                ++compressed;
                // Reached only after Commit succeeded, so the source is not deleted before its DDS
                // is in place.
                if (deleteOriginals)
                    HostRemove(source.c_str());
            }
            progress.SetProgress(float(i + 1) / float(list.size()) * 100.0f);
        }
        // A stop ends the loop early, so descriptions not reached drop out too and keep their
        // current textures.
        list = std::move(done);
    };
    {
        const std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
        progress->SetStatusText("Compressing textures..");
        progress->SetLabel(1, "Current lightmap:");
        run(*progress, maps, false);
        if (!directions.empty()) {
            progress->SetStatusText("Compressing directmaps..");
            progress->SetLabel(1, "Current directmap:");
            progress->SetProgress(0.0f);
            if (progress->IsStopped())
                directions.clear();
            run(*progress, directions, true);
        }
    }
    for (LightmapDesc* desc : maps)
        ReloadLightmapTexture(*desc, CompressedFileOf(folder, *desc, false), loader);
    for (LightmapDesc* desc : directions)
        ReloadDirectionMapTexture(*desc, CompressedFileOf(folder, *desc, true), loader);
    return compressed;
}

int RemoveCompressedLightmaps(World& world, const TextureLoader& loader)
{
    std::vector<LightmapDesc*> maps, directions;
    for (LightmapDesc* desc : CandidateDescriptions(world)) {
        if (desc->m_Lightmap && HasLightmapExtension(desc->m_Lightmap->GetName(), "dds"))
            maps.push_back(desc);
        if (desc->m_DirectionMapTexture && HasLightmapExtension(desc->m_DirectionMapTexture->GetName(), "dds"))
            directions.push_back(desc);
    }
    if (maps.empty() && directions.empty())
        return 0;
    int removed = 0;
    auto remove = [&](const Texture* texture) {
        const char* name = texture->GetName();
        // LightmapTgaExists decides: a DDS for which it finds no TGA is neither deleted nor
        // counted.
        if (!LightmapTgaExists(name))
            return;
        LogPrint("Remove texture: %s", name);
        HostRemove(name);
        ++removed;
    };
    // The names come from the textures the descriptions still hold, so the files are removed
    // before any reload changes those.
    for (LightmapDesc* desc : maps)
        remove(desc->m_Lightmap);
    for (LightmapDesc* desc : directions)
        remove(desc->m_DirectionMapTexture);
    const std::string folder = GetLightmapFolder(world);
    for (LightmapDesc* desc : maps)
        ReloadLightmapTexture(*desc, folder + LightmapFileBase(*desc) + ".tga", loader);
    for (LightmapDesc* desc : directions)
        ReloadDirectionMapTexture(*desc, folder + LightmapFileBase(*desc) + kDirectionMapSuffix, loader);
    LogPrint("Removed compress lightmaps: %d", removed);
    return removed;
}

} // namespace Zint
