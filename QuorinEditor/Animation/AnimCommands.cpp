#include "Animation/AnimCommands.h"

#include "Animation/Skeleton.h"
#include "Arkive/Arkive.h"
#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Platform/win32/DirScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace Zint {

namespace {

constexpr int kFolderChars = 512;
constexpr int kBaseNameChars = 256;
constexpr const char* kAnimInfoFile = "anims_info.zintvs";

using SkeletonSet = std::vector<std::unique_ptr<Skeleton>>;

void Say(OutputDevice* device, const char* text)
{
    if (OutputDevice* out = device ? device : GetOutputDevice())
        out->Printf("%s\n", text);
}

// An argument given in quotes or as a plain word.
bool ReadArg(const ParseArgs& args, int i, char* buffer, int size)
{
    const char* a = args.GetArg(i);
    while (*a == ' ')
        ++a;
    const bool quoted = *a == '"' || *a == '\'';
    return (quoted ? args.GetQuotedString(i, buffer, size) : args.GetWord(i, buffer, size)) != nullptr;
}

// The folder after the alias expansion, with a trailing backslash; empty when nothing is left of it.
std::string FolderOf(const char* arg)
{
    std::string folder = ResolvePath(arg);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

// The source and output folders of arguments 1 and 2; false once the one that cannot be read is said.
bool ReadFolders(const ParseArgs& args, OutputDevice* device, std::string& source, std::string& output)
{
    char text[kFolderChars];
    if (!ReadArg(args, 1, text, kFolderChars) || (source = FolderOf(text)).empty()) {
        Say(device, "Can't get source folder..");
        return false;
    }
    if (!ReadArg(args, 2, text, kFolderChars) || (output = FolderOf(text)).empty()) {
        Say(device, "Can't get output folder..");
        return false;
    }
    return true;
}

std::string RemoveListPath(const char* name, const std::string& sourceFolder)
{
    return std::strchr(name, ':') ? std::string(ResolvePath(name)) : sourceFolder + name;
}

// A frame value: a float or an int key.
bool ReadFrame(const VScriptBlock& block, const char* name, float& out)
{
    const VScriptKey* key = block.GetKey(name);
    const VScriptValue* v = key ? key->GetValue(0) : nullptr;
    if (!v || (v->type != T_FLOAT && v->type != T_INT))
        return false;
    out = v->type == T_INT ? float(v->AsInt()) : v->AsFloat();
    return true;
}

void ClearMasks(Skeleton& s)
{
    for (int i = 0; i < s.GetNumBones(); ++i) {
        Bone& b = s.GetBone(i);
        b.keyMask.clear();
        b.keyMask.shrink_to_fit();
        b.unique = 0;
    }
}

int KeyCount(const AnimCurve* curve)
{
    return curve ? curve->GetNumKeys() : 0;
}

void ResetMask(Bone& b)
{
    b.keyMask.assign(size_t(KeyCount(b.position) + KeyCount(b.rotation)), 1);
}

// Every "*.skl" file of the folder that is not a directory, in name order; false when none loaded.
bool LoadFolder(const std::string& folder, SkeletonSet& out)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((folder + "*.skl").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.emplace_back(data.cFileName);
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + name;
        auto skeleton = std::make_unique<Skeleton>();
        if (!skeleton->Load(path.c_str())) {
            LogPrint("Failed to load skeleton <%s>..\n", path.c_str());
            continue;
        }
        skeleton->SetName(name.c_str());
        for (int i = 0; i < skeleton->GetNumBones(); ++i)
            ResetMask(skeleton->GetBone(i));
        out.push_back(std::move(skeleton));
    }
    if (out.empty()) {
        LogPrint("WARNING: No skeletons found for optimization..\n");
        return false;
    }
    return true;
}

void SaveFolder(const std::string& folder, SkeletonSet& set)
{
    VFS_CreateDirectory(folder.c_str());
    for (const auto& s : set) {
        const std::string path = folder + s->GetName();
        if (!s->Save(path.c_str()))
            LogPrint("WARNING: Failed to save skeleton <%s>..\n", path.c_str());
        ClearMasks(*s);
    }
    set.clear();
}

// The frame ranges of the remove list's "remove" keys, looked up in the animation list.
std::vector<FrameRange> RangesToRemove(const VScriptBlock& info, const VScriptBlock& removeList)
{
    std::vector<FrameRange> ranges;
    VScriptIterator it;
    for (const VScriptKey* key = removeList.FindFirstKey("remove", it); key; key = removeList.FindNextKey(it)) {
        const VScriptValue* v = key->GetValue(0);
        if (!v || (v->type != T_STRING && v->type != T_TOKEN))
            continue;
        const char* name = v->text.GetText();
        const VScriptBlock* block = info.GetBlockWithId("animation", name);
        if (!block) {
            LogPrint("WARNING: Animation <%s> not found for removing..\n", name);
            continue;
        }
        FrameRange r;
        if (ReadAnimationRange(*block, r))
            ranges.push_back(r);
    }
    return ranges;
}

void RemoveListedKeys(SkeletonSet& set, const std::vector<FrameRange>& ranges)
{
    if (ranges.empty())
        return;
    for (const auto& s : set)
        LogPrint("Removed keys for <%s> = %d\n", s->GetName(), RemoveKeysInRanges(*s, ranges, false));
}

// Loads the remove list and removes its animations' keys from every bone; false when it does not load.
bool ApplyRemoveList(const std::string& path, const VScriptBlock& info, SkeletonSet& set)
{
    VScript removeList;
    if (!removeList.Load(path.c_str()))
        return false;
    RemoveListedKeys(set, RangesToRemove(info, removeList));
    return true;
}

// Bones of the base skeleton and of the others that share a name lose the unique flag.
void MarkUniqueBones(SkeletonSet& set, Skeleton& base)
{
    for (const auto& s : set)
        for (int i = 0; i < s->GetNumBones(); ++i)
            s->GetBone(i).unique = 1;
    for (const auto& s : set) {
        if (s.get() == &base)
            continue;
        for (int i = 0; i < s->GetNumBones(); ++i) {
            Bone& bone = s->GetBone(i);
            const int inBase = base.FindBone(bone.name);
            if (inBase >= 0) {
                bone.unique = 0;
                base.GetBone(inBase).unique = 0;
            }
        }
    }
}

// The animations the skeleton's file says it does not use: their keys go from its unique bones.
void RemoveUnusedAnimations(const VScriptBlock& info, Skeleton& s)
{
    std::vector<FrameRange> ranges;
    VScriptIterator it;
    for (const VScriptBlock* block = info.FindFirstBlock("animation", it); block; block = info.FindNextBlock(it)) {
        const VScriptKey* key = block->GetKey(s.GetName());
        const VScriptValue* v = key ? key->GetValue(0) : nullptr;
        if (!v || v->type != T_BOOL || v->slot != 0)
            continue;
        FrameRange r;
        if (ReadAnimationRange(*block, r))
            ranges.push_back(r);
    }
    if (!ranges.empty())
        LogPrint("Removed unique keys for <%s> = %d\n", s.GetName(), RemoveKeysInRanges(s, ranges, true));
}

} // namespace

bool ReadAnimationRange(const VScriptBlock& block, FrameRange& out)
{
    float start = 0, end = 0, loopEnd = 0;
    if (!ReadFrame(block, "StartFrame", start)) {
        LogPrint("WARNING: Bad animation <%s>, start frame not found..\n", block.GetId());
        return false;
    }
    if (ReadFrame(block, "LoopEnd", loopEnd)) {
        float loopStart = start, endFrame = loopEnd;
        ReadFrame(block, "LoopStart", loopStart);
        ReadFrame(block, "EndFrame", endFrame);
        start = std::min(start, loopStart);
        end = std::max(loopEnd, endFrame);
        if (start > end)
            std::swap(start, end);
    } else if (!ReadFrame(block, "EndFrame", end)) {
        LogPrint("WARNING: Bad animation <%s>, end frame not found..\n", block.GetId());
        return false;
    }
    out = {start, end};
    return true;
}

int RemoveKeysInRanges(Skeleton& skeleton, const std::vector<FrameRange>& ranges, bool uniqueOnly)
{
    auto inRange = [&ranges](float t) {
        for (const FrameRange& r : ranges)
            if (r.start <= t && t <= r.end)
                return true;
        return false;
    };
    int removed = 0;
    for (int i = 0; i < skeleton.GetNumBones(); ++i) {
        Bone& bone = skeleton.GetBone(i);
        if ((uniqueOnly && !bone.unique) || bone.keyMask.empty())
            continue;
        const int np = KeyCount(bone.position), nr = KeyCount(bone.rotation);
        if (bone.keyMask.size() != size_t(np + nr))
            ResetMask(bone);   // laid out for other key counts: start again from all kept
        int lost = 0;
        for (int k = 0; k < np; ++k)
            if (bone.keyMask[size_t(k)] && inRange(bone.position->GetKey(k).time)) {
                bone.keyMask[size_t(k)] = 0;
                ++lost;
            }
        for (int k = 0; k < nr; ++k)
            if (bone.keyMask[size_t(np + k)] && inRange(bone.rotation->GetKey(k).time)) {
                bone.keyMask[size_t(np + k)] = 0;
                ++lost;
            }
        if (lost == 0)
            continue;
        if (bone.position)
            bone.position->RemoveKeys(bone.keyMask.data());
        if (bone.rotation)
            bone.rotation->RemoveKeys(bone.keyMask.data() + np);
        ResetMask(bone);
        removed += lost;
    }
    return removed;
}

void OptimizeAnimCommand(ParseArgs& args, OutputDevice* device, int)
{
    if (args.GetNumArgs() < 4) {
        Say(device, "Not enough params, use: OptimizeAnim <source folder> <output folder> <base skl file> "
                    "[remove animation zintvs]");
        return;
    }
    std::string sourceFolder, outputFolder;
    if (!ReadFolders(args, device, sourceFolder, outputFolder))
        return;
    char base[kBaseNameChars];
    if (!ReadArg(args, 3, base, kBaseNameChars)) {
        Say(device, "Can't get base skl..");
        return;
    }

    SkeletonSet set;
    if (!LoadFolder(sourceFolder, set))
        return;
    Skeleton* baseSkeleton = nullptr;
    for (const auto& s : set)
        if (StringEqualsNoCase(s->GetName(), base))
            baseSkeleton = s.get();
    if (!baseSkeleton) {
        LogPrint("WARNING: Base skeleton <%s> not found..\n", base);
        return;   // nothing is saved
    }
    MarkUniqueBones(set, *baseSkeleton);

    VScript info;
    if (!info.Load((sourceFolder + kAnimInfoFile).c_str())) {
        LogPrint("WARNING: Base anims_info.zintvs not defined..\n");
    } else {
        if (args.GetNumArgs() > 4) {
            char removeName[kFolderChars];
            if (!ReadArg(args, 4, removeName, kFolderChars)) {
                LogPrint("WARNING: Can't get remove animation zintvs..\n");
            } else if (removeName[0]) {
                const std::string path = RemoveListPath(removeName, sourceFolder);
                if (!ApplyRemoveList(path, info, set))
                    LogPrint("WARNING: Failed to load remove information info <%s>..\n", path.c_str());
            }
        }
        for (const auto& s : set)
            RemoveUnusedAnimations(info, *s);
    }

    // Bones the base skeleton has are animated by it: the others keep no animation of theirs.
    for (const auto& s : set) {
        if (s.get() == baseSkeleton)
            continue;
        for (int i = 0; i < s->GetNumBones(); ++i) {
            Bone& bone = s->GetBone(i);
            if (!bone.unique)
                bone.position = bone.rotation = nullptr;
        }
    }
    SaveFolder(outputFolder, set);
}

void RemoveAnimCommand(ParseArgs& args, OutputDevice* device, int)
{
    if (args.GetNumArgs() < 4) {
        Say(device, "Not enough params, use: RemoveAnim <source folder> <output folder> <remove animation zintvs>");
        return;
    }
    std::string sourceFolder, outputFolder;
    if (!ReadFolders(args, device, sourceFolder, outputFolder))
        return;
    char removeName[kFolderChars];
    if (!ReadArg(args, 3, removeName, kFolderChars) || !removeName[0]) {
        Say(device, "Can't get remove animation zintvs..");
        return;
    }

    SkeletonSet set;
    if (!LoadFolder(sourceFolder, set))
        return;
    VScript info;
    if (!info.Load((sourceFolder + kAnimInfoFile).c_str())) {
        LogPrint("WARNING: Base anims_info.zintvs not defined..\n");
    } else {
        const std::string path = RemoveListPath(removeName, sourceFolder);
        if (!ApplyRemoveList(path, info, set))
            LogPrint("WARNING: Failed to load information about remove animations <%s>..\n", path.c_str());
    }
    SaveFolder(outputFolder, set);
}

namespace {
ConCommand s_optimizeAnim("OptimizeAnim", OptimizeAnimCommand, "Optimize animation in skl files..", 0);
ConCommand s_removeAnim("RemoveAnim", RemoveAnimCommand, "Remove animation in skl files..", 0);
} // namespace

void LinkAnimCommands() {}

} // namespace Zint
