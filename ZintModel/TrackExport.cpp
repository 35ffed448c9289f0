/*
 * Turns a node's host controllers into key tracks in engine axes. The four track functions pass
 * one TrackType row to ExportTrack, which copies the keys of a TCB controller, first copies a
 * convertible controller into a temporary TCB one, or hands over to SampleController. Keyed and
 * sampled tracks both take their correction from GetPivotCorrection, so they agree on the frame
 * their values are given in. The settings behind Sampling() are shared and are read during an
 * export, so they have to be set before a track is asked for.
 */
#include "ZintModel/TrackExport.h"

#include "ZintModel/ExportLog.h"

#include <algorithm>
#include <cstdio>

namespace Zint::ZintModel {

using namespace Host;

// Built on the first call and shared by all later ones; the setters below write into the same
// object, so a value set for one export stays until it is set again.
SamplingSettings& Sampling()
{
    static SamplingSettings s_sampling;
    return s_sampling;
}

void SetSamplingRange(int step, int frameCount)
{
    Sampling().step = step;
    Sampling().frameCount = frameCount;
}
void SetSamplingProgress(bool on) { Sampling().progress = on; }
void SetUseWorldTransforms(bool on) { Sampling().worldSpace = on; }
bool GetUseWorldTransforms() { return Sampling().worldSpace; }
// Stored as noParentScale, which GetLocalTransform reads: when it is on, the parent's scale is
// multiplied back into the local transform.
void SetApplyParentScale(bool on) { Sampling().noParentScale = on; }

namespace {

// The parent sampler, when set, stands in for the parent of whichever node is asked about. The
// scene root counts as no parent, so a top-level node gets null.
INode* SamplerParent(INode* node)
{
    INode* p = Sampling().parentSampler ? Sampling().parentSampler : node->GetParentNode();
    return p && !p->IsRootNode() ? p : nullptr;
}

// What differs between the four tracks.
struct TrackType {
    int kind;
    SClass_ID superClass;
    Class_ID tcb;
    Class_ID converted[3];
    int sampleId;
    const char* title;     // "Position", in the sampled and converted messages
    const char* ikey;      // "pos", in the key interface message
    const char* lower;     // "position", in the zero-keys message
    const char* className;  // "TCBINTERP_POSITION_CLASS"
};

const TrackType kFloat{kTrackFloat, CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID,
                       {HYBRIDINTERP_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID, Class_ID()},
                       kSampleFloat, "Float", "float", "float", "TCBINTERP_FLOAT_CLASS"};
const TrackType kPosition{kTrackVector, CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID,
                          {HYBRIDINTERP_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID},
                          kSamplePosition, "Position", "pos", "position", "TCBINTERP_POSITION_CLASS"};
const TrackType kRotation{kTrackRotation, CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID,
                          {HYBRIDINTERP_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID, Class_ID()},
                          kSampleRotation, "Rotation", "rot", "rotation", "TCBINTERP_ROTATION_CLASS"};
const TrackType kScale{kTrackVector, CTRL_SCALE_CLASS_ID, TCBINTERP_SCALE_CLASS_ID,
                       {HYBRIDINTERP_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID},
                       kSampleScale, "Scale", "scl", "scale", "TCBINTERP_SCALE_CLASS"};

std::unique_ptr<AnimController> Sampled(const TrackType& type, Control* c, INode* node, Interface* ip)
{
    auto track = SampleController(c, node, ip, Sampling().step, Sampling().frameCount, type.sampleId);
    ExportWarning("WARNING: %s controller of object (%s) was sampled (numkeys = %d)", type.title, node->GetName(),
                  track ? track->NumKeys() : 0);
    return track;
}

// The TCB keys of a TCB controller, in engine axes with the pivot corrections.
bool CopyKeys(const TrackType& type, Control* c, INode* node, TCBController& out)
{
    auto* keys = static_cast<IKeyControl*>(c->GetInterface(I_KEYCONTROL));
    if (!keys) {
        ExportWarning("WARNING: Can't get ikey %s controller for object (%s)", type.ikey, node->GetName());
        return false;
    }
    int n = keys->GetNumKeys();
    // ExportTrack comes here only with a positive NumKeys, so this catches a key interface that
    // disagrees with its controller.
    if (n <= 0) {
        ExportFatal("Zero numkeys with %s controller , obj(%s)", type.lower, node->GetName());
        return false;
    }
    if (n > kMaxTrackKeys) {
        ExportWarning("WARNING: %s controller of object (%s) has %d keys: only the first %d are exported", type.title,
                      node->GetName(), n, kMaxTrackKeys);
        n = kMaxTrackKeys;
    }
    const PivotCorrection pivot = GetPivotCorrection(node, true);
    auto tcb = [](const ITCBKey& k, TrackKey& t) {
        t.tension = k.tens, t.continuity = k.cont, t.bias = k.bias, t.easeIn = k.easeIn, t.easeOut = k.easeOut;
    };
    for (int i = 0; i < n; ++i) {
        if (type.kind == kTrackFloat) {
            ITCBFloatKey k;
            keys->GetKey(i, &k);
            TrackKey& t = out.AddKey(k.time);
            tcb(k, t);
            t.value = k.val;
        } else if (type.kind == kTrackRotation) {
            ITCBRotKey k;
            keys->GetKey(i, &k);
            TrackKey& t = out.AddKey(k.time);
            tcb(k, t);
            if (k.flags & TCBKEY_QUATVALID)
                ExportWarning("WARNING(DEBUG) Obj(%s) RotKey(%d) = TCBKEY_QUATVALID", node->GetName(), i);
            t.angAxis = k.val;
        } else if (type.superClass == CTRL_SCALE_CLASS_ID) {
            ITCBScaleKey k;
            keys->GetKey(i, &k);
            TrackKey& t = out.AddKey(k.time);
            tcb(k, t);
            // Just the scale factors go into the track; the axis rotation that comes with a scale
            // value is left behind.
            t.vector = SwapYZ(k.val.s);
        } else {
            ITCBPoint3Key k;
            keys->GetKey(i, &k);
            TrackKey& t = out.AddKey(k.time);
            tcb(k, t);
            t.vector = SwapYZ(pivot.Position(k.val));
        }
    }
    if (type.kind == kTrackRotation) {
        // Key 0 holds an absolute rotation and the later ones the turn from the key before. The
        // first ComposeRotationKeys is needed because the correction reads k[0].quat; the second
        // brings the quaternions back in line with the changed angle-axis values.
        std::vector<TrackKey>& k = out.Keys();
        ComposeRotationKeys(k);
        if (!pivot.pre.IsIdentity() || pivot.parentOffset) {
            // The first key's absolute rotation and every relative one corrected.
            k[0].angAxis = AngAxisFromQ(pivot.Rotation(k[0].quat).Normalize());
            for (size_t i = 1; i < k.size(); ++i) {
                Quat rel = pivot.Relative(QFromAngAxis(k[i].angAxis));
                // A quaternion and its negative are the same rotation; the one with w of 0 or more
                // turns by at most half a circle. A turn of 350 degrees has w = cos(175) = -0.996,
                // and after the flip it reads as 10 degrees the other way.
                if (rel.w < 0)
                    rel = -rel;
                k[i].angAxis = AngAxisFromQ(rel);
            }
            ComposeRotationKeys(k);
        }
    }
    return true;
}

std::unique_ptr<AnimController> ExportTrack(const TrackType& type, Control* c, INode* node, Interface* ip, bool force)
{
    if (!node)
        return nullptr;
    // Asked before the controller is checked, because position, rotation and scale are sampled
    // from the node's transform and can do without a controller.
    if (force)
        return Sampled(type, c, node, ip);
    if (!c)
        return nullptr;
    const Class_ID cid = c->ClassID();
    std::unique_ptr<Animatable> temporary;
    Control* source = c;
    if (cid != type.tcb) {
        // The empty Class_ID that fills up the float and rotation rows would match a controller
        // with an empty id, hence the second test.
        const bool convertible = std::find(std::begin(type.converted), std::end(type.converted), cid) != std::end(type.converted) &&
                                 cid != Class_ID();
        if (!convertible)
            return Sampled(type, c, node, ip);
        // Owns the converted controller until this function returns; source points to it, so it
        // has to outlive the key copy.
        temporary = ip ? ip->CreateInstance(type.superClass, type.tcb) : nullptr;
        auto* tcb = dynamic_cast<Control*>(temporary.get());
        if (!tcb) {
            ExportWarning("WARNING: Can't create %s (%s)", type.className, node->GetName());
            return nullptr;
        }
        tcb->Copy(c);
        ExportWarning("WARNING: %s Controller for object (%s) was converted to TCB controller", type.title, node->GetName());
        source = tcb;
    }
    auto track = std::make_unique<TCBController>(type.kind);
    if (source->NumKeys() > 0) {
        if (!CopyKeys(type, source, node, *track))
            return nullptr;
    } else {
        // One key at the start of the range, valued by the controller there.
        const TimeValue t = ip ? ip->GetAnimRange().Start() : 0;
        const PivotCorrection pivot = GetPivotCorrection(node, true);
        TrackKey& k = track->AddKey(t);
        if (type.kind == kTrackFloat) {
            source->GetValue(t, k.value);
        } else if (type.kind == kTrackRotation) {
            Quat q;
            source->GetValue(t, q);
            // A lone key is absolute, so it takes the full correction and not the relative one.
            k.angAxis = AngAxisFromQ(pivot.Rotation(q).Normalize());
            ComposeRotationKeys(track->Keys());
        } else if (type.superClass == CTRL_SCALE_CLASS_ID) {
            ScaleValue s;
            source->GetValue(t, s);
            k.vector = SwapYZ(s.s);
        } else {
            Point3 p;
            source->GetValue(t, p);
            k.vector = SwapYZ(pivot.Position(p));
        }
    }
    track->Finalize();
    return track;
}

}  // namespace

std::unique_ptr<AnimController> ExportFloatTrack(Control* c, INode* node, Interface* ip, bool force)
{
    return ExportTrack(kFloat, c, node, ip, force);
}
std::unique_ptr<AnimController> ExportPositionTrack(Control* c, INode* node, Interface* ip, bool force)
{
    return ExportTrack(kPosition, c, node, ip, force);
}
std::unique_ptr<AnimController> ExportRotationTrack(Control* c, INode* node, Interface* ip, bool force)
{
    return ExportTrack(kRotation, c, node, ip, force);
}
std::unique_ptr<AnimController> ExportScaleTrack(Control* c, INode* node, Interface* ip, bool force)
{
    return ExportTrack(kScale, c, node, ip, force);
}

Point3 PivotCorrection::Position(const Point3& p) const { return parentOffset ? VectorTransform(toParent, p) : p; }
Quat PivotCorrection::Rotation(const Quat& q) const { return pre * q * post; }
// Between the corrected rotations pre * a * post and pre * (a * rel) * post lies the turn
// inverse(post) * rel * post: pre cancels out and post stays on both sides. That is why relative
// keys need this form and not Rotation.
Quat PivotCorrection::Relative(const Quat& rel) const { return Inverse(post) * rel * post; }

// pre is filled for any node; post and toParent are set just for a parent with a turned offset,
// and parentOffset tells Position whether to use toParent. A null node gives the default
// correction.
PivotCorrection GetPivotCorrection(INode* node, bool parent)
{
    PivotCorrection pc;
    if (!node)
        return pc;
    pc.pre = node->GetObjOffsetRot();
    INode* p = parent ? SamplerParent(node) : nullptr;
    if (p && !p->GetObjOffsetRot().IsIdentity()) {
        const Quat r = p->GetObjOffsetRot();
        pc.post = Inverse(r);
        Matrix3 m;
        r.MakeMatrix(m);
        pc.toParent = m.Inverse();
        pc.parentOffset = true;
    }
    return pc;
}

// Leaves out pre, the node's own offset rotation; without a parent offset both values stay as they
// came in.
void CompensateParentPivot(INode* node, Point3& p, Quat& q)
{
    const PivotCorrection pc = GetPivotCorrection(node, true);
    if (!pc.parentOffset)
        return;
    p = pc.Position(p);
    q = q * pc.post;
}

Matrix3 GetLocalTransform(INode* node, TimeValue t)
{
    Matrix3 tm = node->GetNodeTM(t);
    INode* parent = SamplerParent(node);
    if (!parent)
        return tm;
    const Matrix3 parentTM = parent->GetNodeTM(t);
    // Points are multiplied from the left, so world = local * parent and local = world *
    // inverse(parent). Both transforms are taken at the same t, or the parent's motion would leak
    // into the child's.
    tm = tm * parentTM.Inverse();
    // The inverse above divided the parent's scale out; k holds its scale factors and f the sign
    // of its determinant, and their product puts the scale back.
    if (Sampling().noParentScale) {
        AffineParts pp;
        decomp_affine(parentTM, &pp);
        tm.Scale(pp.k * pp.f, true);
    }
    return tm;
}

std::unique_ptr<LinearController> SampleController(Control* c, INode* node, Interface* ip, int step, int frameCount, int trackId)
{
    if (!node)
        return nullptr;
    // The range test also guards kNames, which is indexed by the id less kSamplePosition.
    if (trackId < kSamplePosition || trackId > kSampleFloat) {
        ExportWarning("WARNING: SampleController::Unknown classID = 0x%X obj(%s)", unsigned(trackId), node->GetName());
        return nullptr;
    }
    if (!c && trackId != kSamplePosition && trackId != kSampleRotation && trackId != kSampleScale)
        return nullptr;
    const Interval range = ip ? ip->GetAnimRange() : Interval(0, 0);
    const int tpf = GetTicksPerFrame();
    // A range of 4800 ticks at 160 ticks per frame is 30 frames and so 31 samples, both ends
    // included. A positive frameCount can only shorten that: 10 gives 11 samples.
    int frames = (range.End() - range.Start()) / tpf;
    if (frameCount > 0 && frameCount < frames)
        frames = frameCount;
    const int n = frames + 1;
    const int kind = trackId == kSampleRotation ? kTrackRotation : trackId == kSampleFloat ? kTrackFloat : kTrackVector;
    auto track = std::make_unique<LinearController>(kind);
    static const char* kNames[] = {"position", "rotation", "scale", "color", "float"};
    const bool progress = Sampling().progress && ip;
    if (progress) {
        char title[512];
        std::snprintf(title, sizeof title, "Sample %s track (%s)", kNames[trackId - kSamplePosition], node->GetName());
        ip->ProgressStart(title);
    }
    step = std::max(step, 1);
    const bool world = Sampling().worldSpace;
    const PivotCorrection pivot = GetPivotCorrection(node, !world);
    Quat previous;
    for (int s = 0; s < n; ++s) {
        if (progress)
            ip->ProgressUpdate(int(100.0 * s / std::max(n - 1, 1)));
        // With 31 samples and a step of 4 the frames kept are 0, 4 and so on up to 28, and then 30
        // as the last one. When there are fewer samples than the step, all of them are kept.
        if (!(n < step || s % step == 0 || s == 0 || s == n - 1))
            continue;
        const TimeValue t = range.Start() + s * tpf;
        // Leaves the loop and not the function, so the progress bar is still closed and the keys
        // gathered so far are reduced and returned.
        if (track->NumKeys() == kMaxTrackKeys) {
            ExportWarning("WARNING: Sampled %s track of object (%s) stops at frame %d: a track holds at most %d keys",
                          kNames[trackId - kSamplePosition], node->GetName(), s - 1, kMaxTrackKeys);
            break;
        }
        TrackKey& k = track->AddKey(t);
        if (trackId == kSampleColor) {
            c->GetValue(t, k.vector);
            continue;
        }
        if (trackId == kSampleFloat) {
            c->GetValue(t, k.value);
            continue;
        }
        AffineParts parts;
        decomp_affine(world ? node->GetNodeTM(t) : GetLocalTransform(node, t), &parts);
        if (trackId == kSamplePosition) {
            k.vector = SwapYZ(pivot.Position(parts.t));
        } else if (trackId == kSampleScale) {
            k.vector = SwapYZ(parts.k * parts.f);
        } else {
            const Quat corrected = pivot.Rotation(parts.q).Normalize();
            // The key was added above, so a count of 1 means the first sample, which stays
            // absolute; later keys hold the turn since the last kept sample.
            if (track->NumKeys() == 1) {
                k.angAxis = AngAxisFromQ(corrected);
            } else {
                // This sample's rotation divided by the previous one's (HostMath.h).
                Quat rel = corrected / previous;
                if (rel.w < 0)
                    rel = -rel;
                k.angAxis = AngAxisFromQ(rel.Normalize());
            }
            previous = corrected;
        }
    }
    if (progress)
        ip->ProgressEnd();
    // Composed over the full set of samples, because a relative key has a meaning only next to the
    // one before it, and the reduction may drop that one.
    if (kind == kTrackRotation)
        ComposeRotationKeys(track->Keys());
    ReduceKeys(*track, Sampling().twoKeyReduction);
    track->Finalize();
    // A range that ends a frame or more before it starts gives no samples, so the loop adds no
    // key.
    if (track->NumKeys() == 0)
        return nullptr;
    return track;
}

}  // namespace Zint::ZintModel
