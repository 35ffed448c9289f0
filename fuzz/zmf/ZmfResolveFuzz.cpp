// A model file and a skeleton file from arbitrary bytes, read together: the model's skinned nodes name
// the skeleton, and the resolve step binds it, takes the stored bone palettes that fit the palette size,
// reads the skeleton collision and the bone attachments. What it binds must lie inside the skeleton,
// and the meshes built from it must agree with their arrays.
//
// Input: palette size byte, u16 length of the skeleton file, the skeleton file, the model file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Animation/Skeleton.h"
#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfFormat.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfReader.h"
#include "QuietOutput.h"
#include "ZmfMeshChecks.h"

using namespace Zint;

namespace {

constexpr char kSkeletonName[] = "fuzz.skl";

// Every binding the resolve step made refers to bones and contexts that exist.
bool BindingsHold(const ZmfModelData& model)
{
    const size_t count = std::min(model.nodes.size(), size_t(std::max(model.nodeCount, 0)));
    int contexts = 0;
    for (size_t i = 0; i < count; ++i)
        contexts += model.nodes[i].skeletonRef.Get() != nullptr;
    for (size_t i = 0; i < count; ++i) {
        const ZmfNodeRecord& n = model.nodes[i];
        const Skeleton* skeleton = n.skeletonRef.Get();
        if (n.boneAttach != -1 && ((n.boneAttach & 0xFFFF) >= contexts || n.isStatic))
            return false;
        if (n.skeletonCollision) {
            const SkeletonCollision& sc = *n.skeletonCollision;
            if (!skeleton || sc.m_Skeleton != skeleton || sc.m_Bones.empty())
                return false;
            for (const SkeletonCollisionBone& b : sc.m_Bones)
                if (b.BoneIndex < 0 || b.BoneIndex >= skeleton->GetNumBones() || !b.Collision)
                    return false;
        }
        if (n.skinInfo && n.skinInfo->GroupCount() > int(n.groups.size()))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string skeletonPath = [] {
        VFS_Init();
        SetPathID("game", "fuzz/");
        return std::string(ResolvePath((std::string("game:") + kSkeletonName).c_str()));
    }();
    Fuzz::KeepQuiet();
    if (size < 3)
        return 0;
    const uint32_t paletteSize = 8 + data[0] % 64;
    const size_t skeletonBytes = std::min(size - 3, size_t(data[1] | data[2] << 8));
    const uint8_t* skeleton = data + 3;
    const uint8_t* file = skeleton + skeletonBytes;
    const size_t fileBytes = size - 3 - skeletonBytes;

    if (void* buffer = VFS_AddMemoryFile(skeletonPath.c_str(), uint32_t(skeletonBytes ? skeletonBytes : 1)))
        std::memcpy(buffer, skeleton, skeletonBytes);
    {
        ZmfModelData model;
        if (ZmfReadModel(file, fileBytes, "fuzz.zmf", model, /*resolve=*/false)) {
            for (ZmfNodeRecord& n : model.nodes)
                if (!n.skeleton.empty())
                    n.skeleton = kSkeletonName;
            ZmfResolveModel(model, paletteSize);
            if (!BindingsHold(model))
                __builtin_trap();
            std::unique_ptr<Mesh[]> meshes = ZmfBuildMeshes(model);
            ZmfDropGeometry(model);
            for (size_t i = 0; meshes && i < model.nodes.size(); ++i)
                if (!Fuzz::ArraysAgree(meshes[i]))
                    __builtin_trap();
        }
    }
    VFS_RemoveMemoryFile(skeletonPath.c_str(), 1);
    return 0;
}
