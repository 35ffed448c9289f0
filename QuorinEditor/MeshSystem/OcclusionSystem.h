// CPU occlusion culling, once per rendered frame: the frame's occluders are sorted by their projected
// height, each kept occluder becomes the planes that bound the space it hides from the eye (one plane
// through the eye per silhouette edge, plus the planes of its polygons that face the eye), and boxes
// or spheres are tested against them. A box is hidden when all its corners lie on the negative side of
// every plane of one occluder.
//
// Per frame: BeginFrame, AddOccluder for each candidate, SortOccluders, optionally TransformOccluders,
// then any number of tests. Arrays keep their capacity from frame to frame.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Plane.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

class ZmfOccluder;

// What the occlusion system needs of the frame's camera; the visibility camera provides it.
class IOcclusionCamera {
public:
    // Brings the view and projection matrices up to date when they are marked dirty.
    virtual void UpdateMatrices() = 0;
    virtual Vector3 GetEyePosition() const = 0;
    virtual const Matrix& GetViewMatrix() const = 0;
    virtual const Matrix& GetProjectionMatrix() const = 0;

protected:
    ~IOcclusionCamera() = default;
};

struct OccluderEntry {
    const ZmfOccluder* occluder = nullptr;
    const Matrix* worldMatrix = nullptr;   // null when the occluder is in world space
    const Box3* box = nullptr;             // its world box
    Matrix invWorldMatrix;                 // rigid inverse of the world matrix, set with the planes
    Vector3 eye;                           // the eye in occluder space
    float projectedHeight = 0;
    float radiusScale = 1;                 // world radius to occluder-space radius (1 in world space)
    int firstPlane = 0;
    int id = 0;
    uint16_t numPlanes = 0;
    uint16_t hidden = 0;
};

// Sorts the indices by the entries' projected height, largest first; equal heights in no set order.
void SortOccluderIndices(const OccluderEntry* entries, uint16_t* indices, int count);

class OcclusionSystem {
public:
    static constexpr int kMaxOccluders = 0xFFFF;   // the sorted indices are 16-bit

    OcclusionSystem();

    void BeginFrame(IOcclusionCamera& camera);
    // The entry's index, or -1 when its projected height is below the threshold (or the frame is full).
    // The occluder, matrix and box stay the caller's and must live until the frame's tests are done.
    int AddOccluder(const ZmfOccluder* occluder, const Matrix* worldMatrix, const Box3* worldBox, int id);
    // Sorts, hides occluders behind larger ones and builds the planes of the others; the occluder count.
    int SortOccluders();
    // Moves every occluder's planes to world space, so later tests skip the box transform.
    void TransformOccluders();

    bool IsBoxOccluded(const Box3& box) const;
    // A set flag is not supported: false.
    bool IsSphereOccluded(const Vector3& centre, float radius, const Box3& box, bool flag) const;

    int GetNumOccluders() const { return m_NumOccluders; }
    // The entry at a position of the sorted order.
    const OccluderEntry* GetSortedOccluder(int i) const;
    const OccluderEntry* GetOccluder(int index) const;
    const Plane* GetPlanes() const { return m_Planes.data(); }
    int GetNumPlanes() const { return m_NumPlanes; }

    float m_SizeThreshold = 0.15f;   // occluders of a smaller projected height are not kept
    int m_SkipId = -1;               // occluders of this id hide nothing

private:
    void Grow();
    void BuildOccluderPlanes(OccluderEntry& entry);
    // The box in the entry's space hidden by its planes.
    bool IsBoxHiddenBy(const OccluderEntry& entry, const Box3& box) const;
    bool IsLocalBoxHiddenBy(const OccluderEntry& entry, const Box3& localBox) const;

    int m_NumOccluders = 0;
    std::vector<uint16_t> m_SortedIndices;
    IOcclusionCamera* m_Camera = nullptr;
    std::vector<int> m_FrontPolys;
    int m_NumFrontPolys = 0;
    std::vector<uint8_t> m_EdgeFlags;
    std::vector<Plane> m_Planes;
    int m_NumPlanes = 0;
    std::vector<OccluderEntry> m_Occluders;
    Matrix m_ViewProj;
};

} // namespace Zint
