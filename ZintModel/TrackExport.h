// Key tracks from the host's controllers: TCB keys read as they are, Bezier and linear keys converted
// to TCB, anything else sampled frame by frame from the node; the sampling settings the callers set
// around each export and restore afterwards.
//
// Pivots: a node's exported rotation includes its own object-offset rotation r (its mesh is written
// without it), and a child's transform is taken relative to its parent's exported frame, whose
// rotation includes the parent's offset rotation rp. Positions become p * inverse(rp) and rotations
// r * q * inverse(rp) (host product, HostMath.h); keyed and sampled tracks get the same correction.
#pragma once

#include "ZintModel/AnimTrack.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Node.h"

#include <memory>

namespace Zint::ZintModel {

struct SamplingSettings {
    int step = 1;
    int frameCount = -1;
    bool progress = true;
    bool worldSpace = false;
    bool noParentScale = false;
    Host::INode* parentSampler = nullptr;
    bool twoKeyReduction = true;
};
SamplingSettings& Sampling();

void SetSamplingRange(int step, int frameCount);
void SetSamplingProgress(bool on);
void SetUseWorldTransforms(bool on);
bool GetUseWorldTransforms();
void SetApplyParentScale(bool on);

enum SampleTrackId { kSamplePosition = 256, kSampleRotation = 257, kSampleScale = 258, kSampleColor = 259, kSampleFloat = 260 };

// The tracks of a controller of the node (null when there is none to make); the caller owns them.
std::unique_ptr<AnimController> ExportFloatTrack(Host::Control* c, Host::INode* node, Host::Interface* ip, bool forceSampling);
std::unique_ptr<AnimController> ExportPositionTrack(Host::Control* c, Host::INode* node, Host::Interface* ip, bool forceSampling);
std::unique_ptr<AnimController> ExportRotationTrack(Host::Control* c, Host::INode* node, Host::Interface* ip, bool forceSampling);
std::unique_ptr<AnimController> ExportScaleTrack(Host::Control* c, Host::INode* node, Host::Interface* ip, bool forceSampling);

// Samples frame by frame (every step-th frame and both ends); the track reduced and finalised, or
// null when it has no key or the track id is unknown.
std::unique_ptr<LinearController> SampleController(Host::Control* c, Host::INode* node, Host::Interface* ip, int step,
                                                   int frameCount, int trackId);

// The node's transform relative to its parent (the parent-sampler node when set), the parent's scale
// applied when "no parent scale" is on.
Host::Matrix3 GetLocalTransform(Host::INode* node, Host::TimeValue t);
// The pivot corrections of the node's positions and rotations (see above); `parent` says whether the
// parent's offset counts (it does not for world-space values).
struct PivotCorrection {
    Host::Quat pre;        // the node's object-offset rotation
    Host::Quat post;       // the inverse of the parent's object-offset rotation
    Host::Matrix3 toParent;  // inverse of the parent's offset rotation matrix
    bool parentOffset = false;
    Host::Point3 Position(const Host::Point3& p) const;
    Host::Quat Rotation(const Host::Quat& q) const;
    // A rotation between two corrected rotations.
    Host::Quat Relative(const Host::Quat& rel) const;
};
PivotCorrection GetPivotCorrection(Host::INode* node, bool parent);
// The parent part alone, as the exporter's callers use it.
void CompensateParentPivot(Host::INode* node, Host::Point3& p, Host::Quat& q);

}  // namespace Zint::ZintModel
