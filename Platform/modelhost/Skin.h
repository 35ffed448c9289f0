// The Skin modifier: its bones (nodes) with their world transforms at the bind pose, the skinned
// node's bind transform, and per node the vertex weights. Plug-ins reach it through the modifier's
// skin interface (I_SKIN) and the per-node context.
#pragma once

#include "Platform/modelhost/Object.h"

#include <algorithm>
#include <map>
#include <vector>

namespace Zint::Host {

class ISkinContextData {
public:
    virtual ~ISkinContextData() = default;
    virtual int GetNumPoints() const = 0;
    virtual int GetNumAssignedBones(int point) const = 0;
    // The skin's bone number of the point's weight i.
    virtual int GetAssignedBone(int point, int i) const = 0;
    virtual float GetBoneWeight(int point, int i) const = 0;
    // The point's first `max` bones and weights at once; returns how many the point has (more than
    // `max` when the rest are left to the calls above).
    virtual int GetPointWeights(int point, int* bones, float* weights, int max) const
    {
        const int n = GetNumAssignedBones(point);
        for (int i = 0; i < n && i < max; ++i) {
            bones[i] = GetAssignedBone(point, i);
            weights[i] = GetBoneWeight(point, i);
        }
        return n;
    }
};

class ISkin {
public:
    virtual ~ISkin() = default;
    virtual int GetNumBones() const = 0;
    virtual INode* GetBone(int i) const = 0;
    // The bone's world transform at the bind pose; false for a bad bone.
    virtual bool GetBoneInitTM(INode* bone, Matrix3& tm, bool objectTM = false) const = 0;
    // The skinned node's world transform at the bind pose.
    virtual bool GetSkinInitTM(INode* node, Matrix3& tm, bool objectTM = false) const = 0;
    virtual ISkinContextData* GetContextInterface(INode* node) = 0;
};

class SkinModifier : public Modifier, public ISkin {
public:
    Class_ID ClassID() const override { return SKIN_CLASSID; }
    void GetClassName(std::string& name) const override { name = "Skin"; }
    void* GetInterface(uint32_t id) override { return id == I_SKIN ? static_cast<ISkin*>(this) : nullptr; }

    struct Weight {
        int bone = 0;
        float weight = 0;
    };

    int GetNumBones() const override { return int(m_bones.size()); }
    INode* GetBone(int i) const override { return i >= 0 && i < GetNumBones() ? m_bones[size_t(i)].node : nullptr; }
    bool GetBoneInitTM(INode* bone, Matrix3& tm, bool objectTM) const override;
    bool GetSkinInitTM(INode* node, Matrix3& tm, bool objectTM) const override;
    ISkinContextData* GetContextInterface(INode* node) override;

    // Building: bones with their bind transforms, then the weights of a node's points.
    int AddBone(INode* bone, const Matrix3& initTM);
    void SetSkinInitTM(INode* node, const Matrix3& tm);
    void SetWeights(INode* node, std::vector<std::vector<Weight>> perPoint);

private:
    class Context final : public ISkinContextData {
    public:
        int GetNumPoints() const override { return first.empty() ? 0 : int(first.size() - 1); }
        int GetNumAssignedBones(int p) const override
        {
            return p >= 0 && p < GetNumPoints() ? int(first[size_t(p) + 1] - first[size_t(p)]) : 0;
        }
        int GetAssignedBone(int p, int i) const override
        {
            return i < 0 || i >= GetNumAssignedBones(p) ? -1 : weights[first[size_t(p)] + size_t(i)].bone;
        }
        float GetBoneWeight(int p, int i) const override
        {
            return i < 0 || i >= GetNumAssignedBones(p) ? 0.0f : weights[first[size_t(p)] + size_t(i)].weight;
        }
        int GetPointWeights(int p, int* bones, float* w, int max) const override
        {
            if (p < 0 || p >= GetNumPoints())
                return 0;
            const size_t begin = first[size_t(p)], end = first[size_t(p) + 1];
            for (size_t i = begin; i < end && i - begin < size_t(std::max(max, 0)); ++i) {
                bones[i - begin] = weights[i].bone;
                w[i - begin] = weights[i].weight;
            }
            return int(end - begin);
        }
        // Every point's weights one after the other: point p's from first[p] to first[p + 1].
        std::vector<size_t> first;
        std::vector<Weight> weights;
        Matrix3 initTM;
    };
    struct Bone {
        INode* node = nullptr;
        Matrix3 initTM;
    };
    std::vector<Bone> m_bones;
    std::map<const INode*, Context> m_contexts;
};

// The first modifier of that class on the node's stack, searched level by level from the top.
Modifier* FindModifier(INode* node, const Class_ID& cid);

}  // namespace Zint::Host
