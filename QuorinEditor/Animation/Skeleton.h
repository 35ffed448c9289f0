// The bone hierarchy of a skinned model with its animation curves, and the ".skl" file.
#pragma once

#include "Animation/AnimCurve.h"
#include "Kernel/RefClass.h"
#include "math/Matrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class SkeletonContext;

struct Bone {
    const Bone* parent = nullptr;   // only in a hierarchical skeleton
    int parentIndex = -1;
    char name[32] = {};
    AnimCurve* position = nullptr;
    AnimCurve* rotation = nullptr;
    std::vector<uint8_t> keyMask;   // the animation commands' working state
    int unique = 0;
    Vector3 animPosition{0, 0, 0};
    Quaternion animRotation{0, 0, 0, 1};
    Matrix animMatrix;
    Vector3 restPosition{0, 0, 0};
    Quaternion restRotation{0, 0, 0, 1};
    Matrix invBindMatrix;
    Matrix bindMatrix;
    Bone() { animMatrix.SetIdentity(); invBindMatrix.SetIdentity(); bindMatrix.SetIdentity(); }
};

class Skeleton : public RefClass {
public:
    static constexpr uint32_t kChunkId = 0x4C454B53u;   // "SKEL" in file order

    ~Skeleton() override { Clear(); }

    // Shared by resolved name, without regard to case; null when it does not load.
    static Skeleton* Acquire(const char* name);
    int Release() override;

    bool Load(const char* path);
    // A "SKEL" payload; counts and names are checked against the bytes there.
    bool Read(const uint8_t* data, uint32_t size);
    bool Save(const char* path) const;
    void Write(std::vector<uint8_t>& out) const;   // the whole chunk

    void SetName(const char* text) { m_name = text ? text : ""; }
    const char* GetName() const { return m_name.c_str(); }
    int FindBone(const char* name) const;
    const char* GetBoneName(int i) const;
    void AllocateBones(int n);
    void SetBone(int i, const char* name, int parentId, const Vector3& position, const Quaternion& rotation);
    void SetBoneTransform(Bone& bone, const Vector3& position, const Quaternion& rotation);
    AnimCurve* NewCurve();
    void InitContext(SkeletonContext& context);
    void Clear();

    int GetNumBones() const { return int(m_bones.size()); }
    Bone& GetBone(int i) { return m_bones[size_t(i)]; }
    const Bone& GetBone(int i) const { return m_bones[size_t(i)]; }
    bool m_Hierarchical = false;

private:
    std::string m_name;
    std::vector<Bone> m_bones;
    std::vector<AnimCurve> m_curves;
    int m_NumAnimations = 0;
};

// The bone matrices of one skeleton for one model instance.
class SkeletonContext {
public:
    void Init(Skeleton* skeleton);
    void Animate(float time);

    std::vector<Matrix> m_BonesTM;   // model space at rest to model space now
    Skeleton* m_Skeleton = nullptr;
};

} // namespace Zint
