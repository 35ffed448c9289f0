/*
 * Copies model files from one folder to another and replaces the materials embedded in each copy
 * with those of a side script. Cmd_MergeModels resolves both folders, copies one file at a time
 * and, where a side script loads, hands the copy to MergeModelMaterials. That function keeps the
 * model data byte for byte and rebuilds the script chunk behind it. A file that fails is logged
 * and the loop goes on with the next one.
 */
#include "World/Tools/MergeModels.h"

#include "Kernel/ConCommand.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"
#include "Kernel/VScriptSave.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace Zint {

namespace {

constexpr char kModelMagic[4] = {'Z', 'M', 'F', '1'};
constexpr uint32_t kPaddedVersion = 202;   // later versions align the embedded script to 4 bytes

// An empty file gives an empty vector; nullopt is kept for a failed open or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path)
{
    FILE* file = HostOpen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return bytes;
}

// There is no bounds check, so the caller must know that four bytes exist at the offset.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) { return ReadLE32(bytes.data() + offset); }

// The editor's hosts are little-endian, as the file is.
void AppendU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// Counts direct children only and ignores case.
int CountBlocks(const VScriptBlock& root, const char* name)
{
    int n = 0;
    for (int i = 0; i < root.GetNumBlocks(); ++i)
        if (strcasecmp(root.GetBlockAt(i)->GetName(), name) == 0)
            ++n;
    return n;
}

// Argument i as a quoted string of at most 768 characters or a word of at most 512.
bool ReadFolderArg(const ParseArgs& args, int i, std::string& out)
{
    char quoted[768];
    char word[512];
    const char* text = args.GetQuotedString(i, quoted, sizeof quoted);
    if (!text)
        text = args.GetWord(i, word, sizeof word);
    if (!text || !*text)
        return false;
    std::string folder = text;
    // A path with a drive letter is used as given; other text goes through the path resolver
    // first.
    if (folder.size() < 2 || folder[1] != ':') {
        String resolved;
        ResolvePathToString(folder.c_str(), resolved);
        folder = resolved.GetText();
    }
    if (folder.empty())
        return false;
    // The caller appends file names directly, so "D:\out" has to become "D:\out\".
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    out = std::move(folder);
    return true;
}

bool CopyModelFile(const std::string& from, const std::string& to)
{
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(from);
    return bytes && SafeSaveBytes(HostPath(to), bytes->data(), bytes->size());
}

} // namespace

bool MergeModelMaterials(const char* path, const VScriptBlock& side)
{
    const std::optional<std::vector<uint8_t>> file = ReadWholeFile(path);
    if (!file)
        return false;
    const std::vector<uint8_t>& bytes = *file;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kModelMagic, 4) != 0) {
        LogPrint("WARNING: Not a ZMF file <%s>", path);
        return false;
    }
    // The model data and the script header must lie inside the file.
    if (bytes.size() < 8) {
        LogPrint("WARNING: Not a ZMF file <%s>", path);
        return false;
    }
    const uint32_t dataSize = U32At(bytes, 4);
    // The 16 bytes are the file's magic and data size plus the script's magic and size. The sum is
    // made in 64 bits so that a huge size cannot wrap around and pass. A data size of 100 needs at
    // least 116 bytes.
    if (uint64_t(dataSize) + 16 > bytes.size()) {
        LogPrint("WARNING: Not a ZMF file <%s>", path);
        return false;
    }
    const size_t dataStart = 8;
    // The version is the first word of the model data. Data too short to hold one counts as
    // version 0, which has no padding.
    const uint32_t version = dataSize >= 4 ? U32At(bytes, dataStart) : 0;
    size_t pos = dataStart + dataSize + 8;   // past the script magic and size
    if (version > kPaddedVersion) {
        // Newer files store a padding count and then that many bytes before the script: a count of
        // 2 at position 116 puts the script at 122. If the count or the padding runs past the
        // file, pos stops at its end.
        const uint32_t padding = pos + 4 <= bytes.size() ? U32At(bytes, pos) : UINT32_MAX;
        pos = uint64_t(pos) + 4 + padding <= bytes.size() ? pos + 4 + padding : bytes.size();
    }

    VScript model;
    // pos lies beyond the magic in the file, so it is put back in front to give ReadBytes a
    // document with its header.
    std::string image(reinterpret_cast<const char*>(&vscript::kMagic), 4);
    image.append(reinterpret_cast<const char*>(bytes.data() + pos), bytes.size() - pos);
    // A failed read is only logged here; the test for "skin" blocks below decides whether to go
    // on.
    if (!model.ReadBytes(image.data(), image.size(), path))
        LogPrint("WARNING: Failed to load materials from <%s>..", path);

    const VScriptBlock* modelSkin = model.GetBlock("skin");
    const VScriptBlock* sideSkin = side.GetBlock("skin");
    if (!modelSkin || !sideSkin) {
        LogPrint("WARNING: Invalid materials for <%s>..", path);
        return false;
    }
    // Material counts are compared for one skin block of each document, not for every skin.
    if (CountBlocks(*modelSkin, "Material") != CountBlocks(*sideSkin, "Material")) {
        LogPrint("WARNING: Invalid materials count in source zmf <%s>..", path);
        return false;
    }

    VScriptSave tree;
    // The side document is the base of the result, so its skins come first and extra ones from the
    // model are added behind them.
    tree.CopyTree(side);
    const int modelSkins = CountBlocks(model, "skin");
    const int sideSkins = CountBlocks(side, "skin");
    if (modelSkins > sideSkins) {
        LogPrint("WARNING: Number of skins is different.. Copy skins from source model..<%s>..", path);
        int seen = 0;
        for (int i = 0; i < model.GetNumBlocks(); ++i) {
            const VScriptBlock* block = model.GetBlockAt(i);
            // seen advances only on skin blocks. With three skins in the model and one in the side
            // document, the first is skipped and the other two are appended.
            if (strcasecmp(block->GetName(), "skin") != 0 || seen++ < sideSkins)
                continue;
            tree.AddBlock(block->GetName(), block->GetId())->CopyTree(*block);
        }
    }
    // The size word sits between magic and script in the file, so the magic is cut off here and
    // written separately.
    const std::string script = tree.ToBytes().substr(4);   // without its magic

    std::string out(kModelMagic, 4);
    AppendU32(out, dataSize);
    out.append(reinterpret_cast<const char*>(bytes.data() + dataStart), dataSize);
    AppendU32(out, vscript::kMagic);
    const size_t sizeAt = out.size();
    // Holds the place of the script size, which is filled in once the padding and script are in.
    AppendU32(out, 0);
    const size_t scriptFrom = out.size();
    if (version > kPaddedVersion) {
        // The count word itself takes 4 bytes. At size 118 the script would start at 122, so 2
        // bytes of padding move it to 124.
        const uint32_t padding = uint32_t(-int64_t(out.size() + 4)) & 3u;
        AppendU32(out, padding);
        out.append(padding, '\0');
    }
    out += script;
    // The size covers the padding count and the padding as well as the script, because scriptFrom
    // was taken before them.
    const uint32_t scriptSize = uint32_t(out.size() - scriptFrom);
    std::memcpy(out.data() + sizeAt, &scriptSize, 4);
    if (!SafeSaveBytes(HostPath(path), out.data(), out.size())) {
        LogPrint("WARNING: Failed to create file <%s>", path);
        return false;
    }
    return true;
}

void Cmd_MergeModels(ParseArgs& args, OutputDevice* out, int)
{
    // The output device may be null; messages are then dropped.
    auto print = [out](const char* text) {
        if (out)
            out->Print(text);
    };
    // The command's own name is argument 0, so two folders make three arguments.
    if (args.GetNumArgs() < 3) {
        print("Not enough params specified.. MergeModels <source dir> <dest dir>");
        return;
    }
    std::string source, dest;
    if (!ReadFolderArg(args, 1, source)) {
        print("Invalid source directory name..");
        return;
    }
    if (!ReadFolderArg(args, 2, dest)) {
        print("Invalid destination directory name..");
        return;
    }

    LogPrint("Merging models:");
    int merged = 0;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((source + "*.zmf").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while loop, continue jumps to the condition, so a skipped entry still moves
            // on to the next file.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const std::string from = source + data.cFileName;
            const std::string to = dest + data.cFileName;
            if (!CopyModelFile(from, to)) {
                LogPrint("WARNING: Failed to copy file <%s>..", from.c_str());
                continue;
            }
            LogPrint("Copy model file <%s>..", to.c_str());
            VScript side;
            // The side script is looked for beside the copy, as in "tree.zmf.skins". Without one
            // the copy keeps its exported materials and is not counted as merged.
            if (!side.Load((to + ".skins").c_str()))
                continue;
            if (MergeModelMaterials(to.c_str(), side)) {
                LogPrint("Merged materials for <%s>..", to.c_str());
                ++merged;
            } else {
                LogPrint("WARNING: Failed to merge materials for <%s>..", to.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    LogPrint("%d models successfully merged..", merged);
}

} // namespace Zint
