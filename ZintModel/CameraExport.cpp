/*
 * Exports a camera node as one chunk with its still values and its animation tracks. DoExport
 * hands ExportFirstNode a test for camera nodes, BuildCamera to fill the members, and WriteCamera
 * to save them. BuildCamera changes sampling settings shared with other exports, so it sets them
 * just before sampling and puts them back after it.
 */
#include "ZintModel/CameraExport.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/PlugIn.h"
#include "ZintModel/SceneEnumerator.h"
#include "ZintModel/TrackExport.h"

#include "Platform/modelhost/Object.h"

namespace Zint::ZintModel {

using namespace Host;

Class_ID CameraExport::ClassID() const { return kCameraExportClassID; }

void CameraExport::FreeTracks()
{
    for (auto& t : m_tracks)
        t.reset();
}

int CameraExport::DoExport(const char* name, ExpInterface* ei, Interface* ip, bool, uint32_t options)
{
    // A std::string must not be built from a null pointer.
    const std::string path = name ? name : "";
    const int answer = ExportFirstNode(
        ei, ip, options,
        [](INode* node, TimeValue t) {
            const Object* obj = node->EvalWorldState(t).obj;
            return obj && obj->SuperClassID() == CAMERA_CLASS_ID;
        },
        "No camera nodes found", "ZintCameraExport:", [&](INode* node) { return BuildCamera(node, ip); },
        [&] { return WriteCamera(path); }, m_result);
    FreeTracks();
    return answer;
}

bool CameraExport::BuildCamera(INode* node, Interface* ip)
{
    // The object may be used for several exports, so tracks and values of the last camera are
    // cleared before anything can fail.
    FreeTracks();
    m_node = node;
    m_target = nullptr;
    m_position = m_targetPosition = Point3();
    m_rotation = Quat();
    const TimeValue t = ip->GetTime();
    Object* obj = node->EvalWorldState(t).obj;
    // A look-at camera gets its direction from its target, so without one the export fails. Other
    // cameras leave m_target null.
    if (obj && obj->ClassID() == LOOKAT_CAM_CLASS_ID) {
        m_target = node->GetTarget();
        if (!m_target) {
            ExportWarning("WARNING: Target node not found for <%s>", node->GetName());
            return false;
        }
    }
    const auto* camera = dynamic_cast<const GenCamera*>(obj);
    CameraState state;
    Interval valid;
    // The cast also gives null for a missing object, so that case ends here as well.
    if (!camera || !camera->EvalCameraState(t, valid, &state)) {
        ExportWarning("WARNING: Failed to EvalCameraState");
        return false;
    }
    m_fov = state.fov;
    SamplingSettings& s = Sampling();
    // Saved after the last early return, so no failure can leave the changed settings behind.
    const bool worldSpace = s.worldSpace;
    SetApplyParentScale(PropSet(node, "Zmf.Mesh.NoParentScaleAnim"));
    SetUseWorldTransforms(false);
    SetSamplingRange(1, -1);
    // A missing controller is sampled from the node's transform.
    auto positionTrack = [&](INode* n) {
        Control* tm = n->GetTMController();
        Control* c = tm ? tm->GetPositionController() : nullptr;
        return ExportPositionTrack(c, n, ip, c == nullptr);
    };
    Control* tm = node->GetTMController();
    Control* rotation = tm ? tm->GetRotationController() : nullptr;
    m_tracks[kPosition] = positionTrack(node);
    m_tracks[kRotation] = ExportRotationTrack(rotation, node, ip, rotation == nullptr);
    TrackValue v;
    if (m_tracks[kPosition]) {
        // The still value is taken from the track before a track of fewer than two keys is
        // dropped. A camera that does not move thus keeps its place without storing a track. When
        // no track was made, the value set at the top stays.
        m_tracks[kPosition]->Evaluate(t, v);
        m_position = v.vector;
        if (m_tracks[kPosition]->NumKeys() < 2)
            m_tracks[kPosition].reset();
    }
    if (m_tracks[kRotation]) {
        m_tracks[kRotation]->Evaluate(t, v);
        m_rotation = v.quat;
        if (m_tracks[kRotation]->NumKeys() < 2)
            m_tracks[kRotation].reset();
    }
    if (m_target) {
        m_tracks[kTarget] = positionTrack(m_target);
        if (m_tracks[kTarget]) {
            m_tracks[kTarget]->Evaluate(t, v);
            m_targetPosition = v.vector;
            if (m_tracks[kTarget]->NumKeys() < 2)
                m_tracks[kTarget].reset();
        }
        // Roll is read just for cameras with a target. Unlike the tracks above, roll and field of
        // view are kept even with fewer than two keys.
        if (Control* roll = tm ? tm->GetRollController() : nullptr)
            m_tracks[kRoll] = ExportFloatTrack(roll, node, ip, false);
    }
    if (Control* fov = camera->GetFOVControl())
        m_tracks[kFov] = ExportFloatTrack(fov, node, ip, PropSet(node, "Zmf.SampleFov"));
    SetApplyParentScale(false);
    SetUseWorldTransforms(worldSpace);
    return true;
}

bool CameraExport::WriteCamera(const std::string& path) const
{
    OutFile f;
    ChunkWriter chunk(f);
    // The order of these writes is the file's layout, so a reader must change with it. The target
    // position is written even without a target, and the byte before it tells the two cases apart.
    chunk.Begin("MACZ");
    f.U32(256);
    f.U8(m_target ? 1 : 0);
    f.F32(m_fov);
    WritePoint(f, m_position);
    WritePoint(f, m_targetPosition);
    WriteQuat(f, m_rotation);
    // Each slot writes a presence byte, 0 for an empty one, so the tracks are told apart by their
    // place in m_tracks. Reordering or adding slots changes the format.
    for (const auto& track : m_tracks) {
        f.U8(track ? 1 : 0);
        if (track)
            track->Write(f);
    }
    chunk.End();
    return f.Save(path);
}

}  // namespace Zint::ZintModel
