// The skin of an exported mesh: its bones ordered parents first with their bind transforms in engine
// axes, at most four weights a vertex, the sampled bone animation, and the skeleton file (".skl")
// the engine loads beside the model.
#pragma once

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Skin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ZintModel {

// One vertex's influences: the first `count` bone indices (into the skin's bone table) and weights.
struct SkinWeight {
    int32_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
    int32_t count = 0;
};

struct BoneKey {
    float time = 0;  // ticks
    float value[4] = {0, 0, 0, 0};
    bool keep = true;
};

struct SkinBone {
    int32_t kind = 1;
    int32_t parent = -1;
    Host::INode* node = nullptr;
    std::vector<BoneKey> positionKeys, rotationKeys;
    Host::Matrix3 bind, invBind;
};

class SkinMesh;

// Weights of another node against a skin's bone table (a shadow volume that follows a skinned mesh).
struct SkinWeights {
    const SkinMesh* skin = nullptr;
    std::vector<SkinWeight> weights;
    int vertexCount = 0;
    int maxInfluences = 0;
};

class SkinMesh {
public:
    // False when the skin has no bone.
    bool Build(Host::ISkin* skin, bool relativeTransforms, Host::INode* meshNode, Host::Interface* ip);
    void CollectWeights(int vertexCount, Host::INode* node, Host::ISkin* skin, int bonesPerVertex);
    bool CollectWeightsFor(int vertexCount, Host::INode* node, Host::ISkin* skin, int bonesPerVertex, SkinWeights& out) const;
    void ExportBoneAnimation(Host::Interface* ip, int step, int frames, Host::INode* meshNode);
    // False only when the file cannot be written.
    bool WriteSkeleton(const std::string& path, bool withAnimation) const;
    int IndexOfBone(const Host::INode* node) const;

    std::vector<SkinBone> bones;
    std::vector<SkinWeight> weights;
    int vertexCount = 0;
    bool relativeTransforms = true;
    int maxInfluences = 0;

private:
    // Parents before children, level by level; tableParent (each bone's table ancestor node) follows.
    void ArrangeHierarchy(std::vector<Host::INode*>& tableParent);
    // The node's bone parents upward (links followed), without the node itself.
    std::vector<Host::INode*> BoneAncestors(Host::INode* node, Host::Interface* ip);
    std::vector<const Host::INode*> m_loopLinks;  // nodes whose link was reported as a cycle
    // The bone's world transform at t without scale, relative to its parent's when asked, in engine axes.
    Host::Matrix3 BoneTransform(const SkinBone& bone, Host::TimeValue t) const;
    void Collect(int vertexCount, Host::INode* node, Host::ISkin* skin, int bonesPerVertex, std::vector<SkinWeight>& out) const;
};

// The bone parent of a node: "Zmf.Bone.Link" names it ("$world": none), else the node's own parent.
Host::INode* GetBoneParent(Host::INode* node, Host::Interface* ip);
// A transform's rotation and translation only (its scale dropped).
Host::Matrix3 WithoutScale(const Host::Matrix3& m);
// Rows and then columns 1 and 2 exchanged: a host transform in engine axes.
Host::Matrix3 EngineAxes(const Host::Matrix3& m);

}  // namespace Zint::ZintModel
