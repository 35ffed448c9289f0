// Skeleton files from arbitrary bytes: a "SKEL" payload either is refused or reads into bones whose
// parents come before them and whose names are whole, that animate at any time, and that write back
// to bytes reading again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Animation/Skeleton.h"
#include "QuietOutput.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size > (1u << 20))
        return 0;
    Skeleton skeleton;
    if (!skeleton.Read(data, uint32_t(size)))
        return 0;
    for (int i = 0; i < skeleton.GetNumBones(); ++i) {
        const Bone& b = skeleton.GetBone(i);
        if (b.parentIndex < -1 || b.parentIndex >= i || !std::memchr(b.name, 0, sizeof b.name))
            __builtin_trap();
        if (skeleton.FindBone(b.name) < 0 || skeleton.FindBone(b.name) > i)
            __builtin_trap();
    }
    SkeletonContext context;
    context.Init(&skeleton);
    if (context.m_BonesTM.size() != size_t(skeleton.GetNumBones()))
        __builtin_trap();
    for (float t : {-1.0f, 0.0f, 0.5f, 3.0f, 1e9f})
        context.Animate(t);

    std::vector<uint8_t> first, second;
    skeleton.Write(first);
    Skeleton again;
    if (first.size() < 8 || !again.Read(first.data() + 8, uint32_t(first.size() - 8)))
        __builtin_trap();  // what was written must read
    again.Write(second);
    if (second != first)
        __builtin_trap();
    return 0;
}
