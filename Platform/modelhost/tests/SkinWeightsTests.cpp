/*
 * Checks that reading a point's bone weights in bulk agrees with reading them one pair at a time.
 * The test builds a skin in a host scene and runs each point and limit through the same comparison
 * twice: on the skin's own context data, and through a forwarding wrapper that leaves the bulk
 * call to the interface's default. Both ways are so held to the same counts, values and write
 * limits.
 */
#include "Platform/modelhost/Node.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/Skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Zint::Host::ISkinContextData;

// Only the one-at-a-time calls: GetPointWeights takes the interface's own default.
class SkinWeightsOneByOne final : public ISkinContextData {
public:
    explicit SkinWeightsOneByOne(const ISkinContextData& from) : m_from(from) {}
    int GetNumPoints() const override { return m_from.GetNumPoints(); }
    int GetNumAssignedBones(int p) const override { return m_from.GetNumAssignedBones(p); }
    int GetAssignedBone(int p, int i) const override { return m_from.GetAssignedBone(p, i); }
    float GetBoneWeight(int p, int i) const override { return m_from.GetBoneWeight(p, i); }

private:
    // Held by reference, so the wrapped data must outlive this object.
    const ISkinContextData& m_from;
};

// GetPointWeights gives what the one-at-a-time calls give: the count, and the first `max` pairs.
void ExpectPointWeightsMatch(const ISkinContextData& data, int point, int max)
{
    SCOPED_TRACE(testing::Message() << "point " << point << ", max " << max);
    // One slot more than max, so a write just past the limit shows as a changed -7, and data()
    // points at a real element even for a max of 0 or less.
    std::vector<int> bones(size_t(std::max(max, 0)) + 1, -7);
    std::vector<float> weights(bones.size(), -7.0f);
    const int n = data.GetPointWeights(point, bones.data(), weights.data(), max);
    // The count is the point's full number of bones even when fewer pairs fit: ten weights with
    // max 8 give 10.
    ASSERT_EQ(n, data.GetNumAssignedBones(point));
    for (int i = 0; i < n && i < max; ++i) {
        EXPECT_EQ(bones[size_t(i)], data.GetAssignedBone(point, i));
        EXPECT_EQ(weights[size_t(i)], data.GetBoneWeight(point, i));
    }
    // Nothing written past the pairs asked for.
    const size_t written = size_t(std::min(std::max(n, 0), std::max(max, 0)));
    for (size_t i = written; i < bones.size(); ++i) {
        EXPECT_EQ(bones[i], -7);
        EXPECT_EQ(weights[i], -7.0f);
    }
}

}  // namespace

TEST(SkinWeights, PointWeightsAtOnceMatchTheSingleCalls)
{
    using namespace Zint::Host;
    HostScene scene;
    INode* node = scene.CreateNode("skinned");
    auto* skin = scene.Make<SkinModifier>();
    for (int b = 0; b < 12; ++b)
        skin->AddBone(scene.CreateNode("bone" + std::to_string(b)), Matrix3());
    // Points of no, two and ten weights.
    std::vector<std::vector<SkinModifier::Weight>> perPoint(3);
    perPoint[1] = {{3, 0.25f}, {5, 0.75f}};
    for (int k = 0; k < 10; ++k)
        perPoint[2].push_back({k, 0.1f * float(k + 1)});
    skin->SetWeights(node, perPoint);
    ISkinContextData* data = skin->GetContextInterface(node);
    ASSERT_NE(data, nullptr);
    const SkinWeightsOneByOne oneByOne(*data);

    // Point 0 has no weights, {1, 1} and {2, 8} cut the list short, {2, 10} fits exactly, and -1
    // and 3 lie outside the three points.
    const struct {
        int point, max;
    } cases[] = {{0, 8}, {1, 8}, {1, 1}, {2, 8}, {2, 10}, {2, 0}, {-1, 8}, {3, 8}, {2, -3}};
    for (const auto& c : cases) {
        ExpectPointWeightsMatch(*data, c.point, c.max);
        ExpectPointWeightsMatch(oneByOne, c.point, c.max);
    }
}
