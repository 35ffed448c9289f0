// Paths and animation curves: the tracks built from the keys, the curve frame, the key commands, the
// model riding the curve and the export of paths.
#include "World/AI/AIAreaObject.h"

#include "World/LayerRecord.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Packs an area's points into two key blocks, loads them as a position track and a rotation track,
// and samples those tracks for the curve's frame, the riding model and the export. The key
// commands edit times or rotations in m_Points, and BuildAnimTracks then has to run, because the
// tracks are separate copies that do not follow the points. UpdateAnimModel also rebuilds the
// tracks, then stores the referenced brush's pose relative to the curve at time 0. ExportPath
// borrows the same two members for world-space keys and restores them before it returns.
void PutF(std::vector<uint8_t>& out, float v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void PutZeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, uint8_t(0)); }

// The key block of one track: TCB mode, the kind, the count, then per key the time, the five spline
// values and the value with room for the tangents.
std::vector<uint8_t> KeyBlock(const std::vector<AreaPoint>& points, bool rotation)
{
    std::vector<uint8_t> out;
    // The count is stored in two bytes, low byte first, so keys past 65535 are left out.
    const size_t count = std::min<size_t>(points.size(), 0xFFFF);
    out.push_back(uint8_t(ANIMATION_INTERP_TCBSPL));
    out.push_back(uint8_t(rotation ? ANIMATION_TRACK_ROTATION : ANIMATION_TRACK_VECTOR));
    out.push_back(uint8_t(count & 0xFF));
    out.push_back(uint8_t(count >> 8));
    for (size_t i = 0; i < count; ++i) {
        const AreaPoint& p = points[i];
        PutF(out, p.time);
        out.push_back(0xFF);
        if (!rotation) {
            for (float v : {p.posEaseIn, p.posEaseOut, p.posTens, p.posBias, p.posCont})
                PutF(out, v);
            for (float v : {p.position.x, p.position.y, p.position.z})
                PutF(out, v);
            // 24 zero bytes are six floats. They only hold the place of the tangents, which
            // BuildTrack computes after loading the block.
            PutZeros(out, 24);
        } else {
            for (float v : {p.rotEaseIn, p.rotEaseOut, p.rotTens, p.rotBias, p.rotCont})
                PutF(out, v);
            float angle = 0.0f;
            Vector3 axis;
            p.rotation.ToAxisAngle(angle, axis);
            // The rotation goes in twice, first as angle and axis, then as the quaternion itself,
            // so a rotation key holds eight value floats where a position key holds three.
            for (float v : {angle, axis.x, axis.y, axis.z, p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w})
                PutF(out, v);
            PutZeros(out, 32);
        }
    }
    return out;
}

std::unique_ptr<AnimationTrack> BuildTrack(const std::vector<AreaPoint>& points, bool rotation, int interp)
{
    const std::vector<uint8_t> block = KeyBlock(points, rotation);
    auto track = std::make_unique<AnimationTrack>();
    // A block the track refuses gives a null track, so code that uses m_PosTrack or m_RotTrack has
    // to test it first.
    if (!track->ReadFromMemory(block.data(), uint32_t(block.size()))) {
        LogPrint("WARNING: Can't build anim track");
        return nullptr;
    }
    track->SetInterpolation(interp);
    track->ComputeTangents(true);
    return track;
}

Vector3 Sample(const AnimationTrack& track, float t)
{
    Vector3 p;
    track.Evaluate(t, p, -1);
    return p;
}

} // namespace

void AIAreaObject::BuildAnimTracks(const std::vector<AreaPoint>& points)
{
    const std::vector<AreaPoint> copy = points;
    // Both tracks come from the same key list, so their key times agree. Replacing them frees the
    // old ones, and a reference to a track must not be kept across this call.
    m_PosTrack = BuildTrack(copy, false, m_Interp);
    m_RotTrack = BuildTrack(copy, true, m_InterpRot);
}

void AIAreaObject::SetAnimCurve(bool on)
{
    if (on) {
        m_AIFlags |= AIAREA_ANIM_CURVE;
        BuildAnimTracks(m_Points);
    } else {
        // Dropping the tracks makes EvaluateCurveFrame return false from here on.
        m_PosTrack.reset();
        m_RotTrack.reset();
        m_AIFlags &= ~AIAREA_ANIM_CURVE;
    }
}

bool AIAreaObject::EvaluateCurveFrame(float t, Vector3* position, Vector3* tangent, Vector3* binormal,
                                      Vector3* normal) const
{
    // On failure the output pointers are left unwritten, so callers must check the result.
    if (!m_PosTrack || m_PosTrack->GetNumKeys() == 0)
        return false;
    const AnimationTrack& track = *m_PosTrack;
    const float end = track.GetKey(track.GetNumKeys() - 1).time;
    // Five samples 0.025 apart around t feed the differences below.
    Vector3 m2 = Sample(track, t - 0.05f), m1 = Sample(track, t - 0.025f), p0 = Sample(track, t);
    Vector3 p1 = Sample(track, t + 0.025f), p2 = Sample(track, t + 0.05f);
    // A sample outside the track's time range is replaced by mirroring its opposite neighbour
    // through p0. With p0 at x 0 and p2 at x 3, m2 becomes x -3, so the direction at an end comes
    // from the inner side alone.
    if (t - 0.05f < 0.0f)
        m2 = p0 * 2.0f - p2;
    if (t - 0.025f < 0.0f)
        m1 = p0 * 2.0f - p1;
    if (end < t + 0.025f)
        p1 = p0 * 2.0f - m1;
    if (end < t + 0.05f)
        p2 = p0 * 2.0f - m2;
    // Each velocity spans two steps, hence 0.05. The second differences below divide by one step
    // squared, 0.025 * 0.025 = 0.000625. The centre value then counts double against its two
    // neighbours, which smooths the frame.
    const Vector3 d0 = (p1 - m1) / 0.05f, dPlus = (p2 - p0) / 0.05f, dMinus = (p0 - m2) / 0.05f;
    const Vector3 a0 = (m1 + p1 - p0 * 2.0f) / 0.000625f;
    const Vector3 aPlus = (p0 + p2 - p1 * 2.0f) / 0.000625f;
    const Vector3 aMinus = (p0 + m2 - m1 * 2.0f) / 0.000625f;
    Vector3 T = (d0 * 2.0f + dPlus + dMinus) * 0.25f;
    T.Normalize();
    Vector3 A = (a0 * 2.0f + aPlus + aMinus) * 0.25f;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // Turning A to one fixed side keeps the binormal from flipping between left and right bends.
    // Heading along +Z with A along -X, A is flipped to +X and B becomes +Y, the same as for a
    // bend the other way.
    if (T.Cross(up).Dot(A) > 0.0f)
        A = -A;
    Vector3 B = T.Cross(A);
    // On a nearly straight stretch A gives no usable side, so B is taken from the up axis, made
    // perpendicular to T.
    if (B.GetLength() > 0.1f)
        B.Normalize();
    else
        B = T.Cross(up).Cross(T);
    const Vector3 N = T.Cross(B);
    if (position)
        *position = p0;
    if (tangent)
        *tangent = T;
    if (binormal)
        *binormal = B;
    if (normal)
        *normal = N;
    return true;
}

Quaternion AIAreaObject::GetCurveRotation(float time, Vector3* position) const
{
    Vector3 t, b, n, p;
    if (!EvaluateCurveFrame(time, &p, &t, &b, &n)) {
        if (position)
            *position = Vector3();
        return Quaternion();
    }
    if (position)
        *position = p;
    // Keys on one spot, or a stretch straight up, give the curve no heading or no side there.
    const float handedness = t.Cross(b).Dot(n);
    // N is T x B, so this value is the squared length of T x B and drops to zero when either
    // vector vanishes. NaN fails every comparison, which is why it needs its own test.
    if (!std::isfinite(handedness) || handedness <= 0.0f)
        return Quaternion();
    Matrix m;
    // The tangent fills the first row, so the local X axis points along the curve.
    m.SetRow(0, t);
    m.SetRow(1, b);
    m.SetRow(2, n);
    Quaternion q;
    q.FromMatrix(m);
    return q.Normalize();
}

Quaternion AIAreaObject::GetKeyCurveRotation(int index) const
{
    if (index < 0 || size_t(index) >= m_Points.size())
        return Quaternion();
    return GetCurveRotation(m_Points[size_t(index)].time, nullptr);
}

void AIAreaObject::AlignKeyRotations(const int* indices, int count)
{
    // Without a position track there is no curve to align to; the keys keep their rotations.
    if (m_PosTrack && m_PosTrack->GetNumKeys() > 0)
        for (int i = 0; i < count; ++i)
            if (indices[i] >= 0 && size_t(indices[i]) < m_Points.size())
                m_Points[size_t(indices[i])].rotation = GetKeyCurveRotation(indices[i]);
    // The loop reads only the position track, which new rotations do not change. One rebuild at
    // the end brings them into the rotation track.
    BuildAnimTracks(m_Points);
}

void AIAreaObject::SpreadKeyTimes(const int* indices, int count)
{
    if (count <= 0)
        return;
    int i = -1, j = -1;
    float tMin = 100000.0f, tMax = -100000.0f;
    for (int k = 0; k < count; ++k) {
        const int idx = indices[k];
        if (idx < 0 || size_t(idx) >= m_Points.size())
            continue;
        const float t = m_Points[size_t(idx)].time;
        if (t < tMin) {
            tMin = t;
            i = idx;
        }
        if (t > tMax) {
            tMax = t;
            j = idx;
        }
    }
    // The walk below goes by index from the earliest chosen key to the latest, so it needs them
    // stored in that order. If the times are all equal, both are the same key and the length test
    // ends the call.
    if (i < 0 || j < 0 || j < i)
        return;
    float length = 0.0f;
    // The distance runs through every key between the two ends, chosen or not, in straight lines
    // from key to key.
    for (int k = i; k < j; ++k)
        length += (m_Points[size_t(k + 1)].position - m_Points[size_t(k)].position).GetLength();
    if (length < 1e-6f)
        return;
    float s = 0.0f;
    for (int k = i; k <= j; ++k) {
        if (k > i)
            s += (m_Points[size_t(k)].position - m_Points[size_t(k - 1)].position).GetLength();
        // Time is shared out by distance covered, and keys that were not chosen keep theirs.
        // Chosen keys at x 0, 1 and 4 with times 0, 5 and 8 give the middle one 8 * 1 / 4 = 2,
        // while the ends stay at 0 and 8.
        if (std::find(indices, indices + count, k) != indices + count)
            m_Points[size_t(k)].time = tMin + (tMax - tMin) * s / length;
    }
    BuildAnimTracks(m_Points);
}

void AIAreaObject::SetPlayRangeFromKeys(const int* indices, int count)
{
    if (count <= 1)
        return;
    float from = 10000.0f, to = 0.0f;
    for (int k = 0; k < count; ++k) {
        if (indices[k] < 0 || size_t(indices[k]) >= m_Points.size())
            continue;
        const float t = m_Points[size_t(indices[k])].time;
        from = std::min(from, t);
        to = std::max(to, t);
    }
    // Draw limits this range to the curve's own duration before it plays it.
    m_PlayTimeFrom = from;
    m_PlayTimeTo = to;
}

void AIAreaObject::PointCommand(int command, const int* list, int count)
{
    // The command is a four-character code, and an unknown one does nothing.
    const uint32_t code = uint32_t(command);
    if (code == MakeFourCC("NMTM")) {
        if (count > 1)
            SpreadKeyTimes(list, count);
    } else if (code == MakeFourCC("NATR")) {
        AlignKeyRotations(list, count);
    } else if (code == MakeFourCC("TMIN")) {
        SetPlayRangeFromKeys(list, count);
    }
}

void AIAreaObject::Reverse()
{
    std::reverse(m_Points.begin(), m_Points.end());
    float m = 0.0f;
    for (const AreaPoint& p : m_Points)
        m = std::max(m, p.time);
    // Mirroring the times keeps them rising in the new order. Times 0, 2, 5 stand as 5, 2, 0 after
    // the reversal and become 0, 3, 5.
    for (AreaPoint& p : m_Points)
        p.time = m - p.time;
}

void AIAreaObject::UpdateAnimModel()
{
    ObjectClass* brush = m_RefVisualBrush.GetPtr();
    if (!brush)
        return;
    const auto* owner = dynamic_cast<const ZmfModelNotifier*>(brush);
    const ZmfModelRef* model = owner ? owner->GetModel() : nullptr;
    if (!model || model->GetName().empty())
        return;
    // The model is loaded only when the brush's model name changes, since Draw calls this for each
    // curve it draws. A failed load clears the name, so the next call tries again.
    if (model->GetName() != m_AnimModelName) {
        m_AnimModelQueue.Reset();
        m_AnimModelFake.reset();
        auto instance = std::make_unique<ZmfModelContext>();
        if (!instance->Load(model->GetName().c_str(), 16)) {
            m_AnimModelName.clear();
            return;
        }
        instance->SelectShaders();
        instance->SetSkin(0, false);
        m_AnimModelFake = std::move(instance);
        m_AnimModelName = model->GetName();
    }
    if (!m_AnimModelFake)
        return;
    BuildAnimTracks(m_Points);
    Vector3 p0;
    Quaternion q0;
    if (m_PosTrack)
        m_PosTrack->Evaluate(0.0f, p0, -1);
    if (m_RotTrack)
        m_RotTrack->EvaluateRotation(0.0f, q0, -1);
    Matrix inverse;
    m_WorldMatrix.GetInverseAffine(inverse);
    const Matrix* brushWorld = brush->GetWorldMatrix();
    Matrix m;
    (brushWorld ? *brushWorld : Matrix()).Multiply(m, inverse);
    // The brush's pose is taken in the area's local space, relative to the curve at time 0. With
    // the brush at x 5 and the curve starting at x 2 the offset is 3, so at curve position x 10
    // the model stands at x 13.
    m_AnimModelOffset = m.GetTranslation() - p0;
    Quaternion fromMatrix;
    fromMatrix.FromMatrix(m);
    Quaternion inv;
    q0.Invert(inv);
    // Draw multiplies the curve's rotation by this one. At time 0 q0 and its inverse cancel, which
    // leaves the brush's own rotation.
    m_AnimModelRotation = inv * fromMatrix;
    m_AnimModelFake->Animate(0.0f);
}

ZmfModelContext* AIAreaObject::GetRefVisualModel() const
{
    return (m_AIFlags & AIAREA_ANIM_CURVE) && m_RefVisualBrush.GetPtr() ? m_AnimModelFake.get() : nullptr;
}

void AIAreaObject::QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t frame)
{
    if (ZmfModelContext* model = GetRefVisualModel(); InstanceHasMeshes(model))
        m_AnimModelQueue.Queue(manager, *model, params, nullptr, 0, frame);
}

int AIAreaObject::GetPathExportIndex() const
{
    if (!g_WorldSg)
        return -1;
    const ListClassHead* list = g_WorldSg->GetObjectList(OBJ_CLASSID_AIAREA);
    if (!list)
        return -1;
    int counter = 0;
    for (ListClass* node = list->GetHead(); node; node = node->m_next) {
        const auto* area = dynamic_cast<const AIAreaObject*>(World::ToObject(node));
        if (!area)
            continue;
        const uint32_t f = area->m_AIFlags;
        if (!(f & AIAREA_PATH) || !(f & AIAREA_ANIM_CURVE))
            continue;
        if (area->GetLayer() && (area->GetLayer()->GetFlags() & LAYER_NOT_EXPORTED))
            continue;
        if (area == this)
            return counter;
        // Each exported curve path takes two numbers, one per track written by ExportPath, so the
        // third such path gets index 4. A path that the tests above skip uses no number and gets
        // -1 itself.
        counter += 2;
    }
    return -1;
}

bool AIAreaObject::ExportPath(IExporter* exporter)
{
    if (!exporter)
        return false;
    std::vector<AreaPoint> copy = m_Points;
    // The floor keeps the division below defined for a zero or negative rate.
    const float f = m_Fps > 0.0001f ? m_Fps : 0.0001f;
    for (AreaPoint& p : copy) {
        p.position = m_WorldMatrix.TransformPoint(p.position);
        // Key times count frames and the export wants them divided by the rate: a key at 60 with
        // m_Fps 30 is written as 2.
        p.time *= 1.0f / f;
    }
    BuildAnimTracks(copy);
    // A track that could not be built is not written; the path then fails its export.
    std::vector<uint8_t> bytes;
    // Nothing reaches the exporter unless both tracks exist and both write their keys.
    const bool ok = m_PosTrack && m_RotTrack && m_PosTrack->WriteKeys(bytes) && m_RotTrack->WriteKeys(bytes);
    if (ok && !bytes.empty())
        exporter->WriteArray(bytes.data(), 1, bytes.size(), "b");
    // The member tracks hold the exported keys at this point. They must go back to the local ones
    // on failure too, so no early return may be put above this line.
    BuildAnimTracks(m_Points);
    return ok;
}

} // namespace Zint
