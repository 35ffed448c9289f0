/*
 * Keeps a skin's bones with their initial matrices, and for each skinned node a context with its
 * own initial matrix and point weights. Setting a matrix or weights creates the context if there
 * is none; the getters only look it up and report its absence. A search along a node's object
 * chain finds a modifier by class.
 */
#include "Platform/modelhost/Skin.h"

#include "Platform/modelhost/Node.h"

namespace Zint::Host {

bool SkinModifier::GetBoneInitTM(INode* bone, Matrix3& tm, bool objectTM) const
{
    for (const Bone& b : m_bones)
        if (b.node == bone) {
            // The object offset is applied first, then the initial matrix. If the bone is unknown,
            // tm stays untouched.
            tm = objectTM && bone ? bone->GetObjOffsetTM() * b.initTM : b.initTM;
            return true;
        }
    return false;
}

bool SkinModifier::GetSkinInitTM(INode* node, Matrix3& tm, bool objectTM) const
{
    const auto it = m_contexts.find(node);
    if (it == m_contexts.end())
        return false;
    tm = objectTM && node ? node->GetObjOffsetTM() * it->second.initTM : it->second.initTM;
    return true;
}

ISkinContextData* SkinModifier::GetContextInterface(INode* node)
{
    const auto it = m_contexts.find(node);
    return it == m_contexts.end() ? nullptr : &it->second;
}

int SkinModifier::AddBone(INode* bone, const Matrix3& initTM)
{
    // A bone already present keeps its index and its first matrix; the new initTM is ignored.
    for (size_t i = 0; i < m_bones.size(); ++i)
        if (m_bones[i].node == bone)
            return int(i);
    m_bones.push_back({bone, initTM});
    return GetNumBones() - 1;
}

void SkinModifier::SetSkinInitTM(INode* node, const Matrix3& tm) { m_contexts[node].initTM = tm; }

void SkinModifier::SetWeights(INode* node, std::vector<std::vector<Weight>> perPoint)
{
    Context& c = m_contexts[node];
    // The weights of point p lie from first[p] up to, not including, first[p + 1]. Points with 2,
    // 0 and 1 weights give 0, 2, 2, 3.
    c.first.assign(1, 0);
    c.weights.clear();
    size_t total = 0;
    for (const std::vector<Weight>& w : perPoint)
        total += w.size();
    c.first.reserve(perPoint.size() + 1);
    c.weights.reserve(total);
    for (const std::vector<Weight>& w : perPoint) {
        c.weights.insert(c.weights.end(), w.begin(), w.end());
        c.first.push_back(c.weights.size());
    }
}

Modifier* FindModifier(INode* node, const Class_ID& cid)
{
    Object* obj = node ? node->GetObjectRef() : nullptr;
    // Each derived object may wrap another, so the search goes inwards until the base object; the
    // first match wins.
    while (obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = static_cast<IDerivedObject*>(obj);
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (Modifier* m = derived->GetModifier(i); m && m->ClassID() == cid)
                return m;
        obj = derived->GetObjRef();
    }
    return nullptr;
}

}  // namespace Zint::Host
