/*
 * Moves an editor camera along the animation tracks of a camera file, or holds it as a fixed side
 * view, and saves and restores such cameras with the level. LoadCameraFile fills the view and the
 * tracks, and SetTime then evaluates those tracks into the same Camera object. m_Kind decides
 * which rules hold: kNoCameraKind means a camera with a file, a path and a time in its display
 * name, while a camera with a kind is stored as a whole record. The chunk code writes path or
 * record per camera and, on reading, matches them against the cameras the World already lists
 * before it adds new ones.
 */
#include "World/Render/CinematicCamera.h"

#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/ReadChecks.h"
#include "Kernel/Report.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"

#include <cstring>
#include <string>

namespace Zint {
namespace {

// Angles in camera files are in radians; the result is degrees times 0.75. A stored 1.5708 gives
// 90 x 0.75 = 67.5 degrees. The header value and the field-of-view track both go through this
// factor, so they must stay in the same unit.
constexpr float kFovToDegrees = 57.295776f * 0.75f;

// Reads consecutive raw values from a stream it only borrows: whoever opened the stream must close
// it.
class StreamReader {
public:
    explicit StreamReader(IFileStream* s) : m_Stream(s) {}
    template <class T>
    bool Get(T& out)
    {
        return m_Stream->Read(&out, uint32_t(sizeof(T))) > 0;   // 1 on success, 0 on failure
    }
    // Stops at the first failed read and leaves the remaining elements unset, so the array may be
    // used only after true.
    bool Floats(float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!Get(out[i]))
                return false;
        return true;
    }

private:
    IFileStream* m_Stream;
};

// The file name without folders (either separator) and extension, cut to 255 characters.
std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return path;
    // The cut to kMaxFileName comes before the search for the extension, so a very long name may
    // already have lost its dot here.
    std::string name = path.substr(slash + 1, CinematicCamera::kMaxFileName);
    // Only the last dot counts: "cams/intro.v2.zcm" becomes "intro.v2".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

// A placeholder name, replaced by InitSideScroller, LoadCameraFile or Read.
CinematicCamera::CinematicCamera() { SetName("Camera"); }

void CinematicCamera::InitSideScroller()
{
    m_Path = m_BaseName = "SideScoller";
    SetName("SideScoller");
    // From here on UpdateDisplayName leaves the name alone, so no time is appended to it.
    m_Kind = kSideScrollerKind;
    Camera& cam = *GetCamera();
    cam.SetProjectionKind(Camera::kPerspective);
    cam.SetFarPlane(5090.0f);
    cam.SetNearPlane(90.0f);
    cam.SetMode(Camera::kModeTarget);
    // With the default offset of 30 the eye is at (0, 30, -100) and looks at the origin. ResetView
    // repeats this eye and target and must be kept in step with them.
    cam.SetPosition(Vector3(0.0f, m_LookOffset, -100.0f));
    cam.SetFovDegrees(90.0f);
    cam.SetAspect(1.3333334f);
    cam.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
    SetOrthoValues(90.0f, 5000.0f, -1.0f);
}

void CinematicCamera::ResetView()
{
    if (IsSideScroller()) {
        // Only the camera: a reset renders and writes nothing.
        Camera& cam = *GetCamera();
        cam.SetPosition(Vector3(0.0f, m_LookOffset, -100.0f));
        cam.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
        return;
    }
    SetTime(0.0f);
}

void CinematicCamera::ZoomToBox(const Box3& box)
{
    // A file camera has no framing rule of its own and uses the one of the base view.
    if (m_Kind == kNoCameraKind) {
        RenderView::ZoomToBox(box);
        return;
    }
    if (!IsSideScroller())
        return;
    Camera& cam = *GetCamera();
    // Taken before the target moves, so distance and direction of view survive the pan. Eye (0,
    // 30, -100) with target (0, 0, 0) and a box centred at (50, 10, 0) gives eye (50, 40, -100).
    const Vector3 offset = cam.GetPosition() - cam.GetTarget();
    const Vector3 centre = box.GetCenter();
    cam.SetTarget(centre);
    cam.SetPosition(centre + offset);
}

void CinematicCamera::Dolly(float amount)
{
    if (IsSideScroller())
        return;
    // The speed is a divisor below; at zero the time stays as it is.
    const float speed = r_camspeed.GetFloat();
    if (speed == 0.0f)
        return;
    // An amount of 20 at speed 10 adds 20 / 10 x 30 = 60 to the time. No limit is applied here, so
    // the time can become negative or pass the last key.
    SetTime(m_Time + amount / speed * 30.0f);
}

void CinematicCamera::SetLookOffset(float offset)
{
    if (offset == m_LookOffset)
        return;
    m_LookOffset = offset;
    Camera& cam = *GetCamera();
    const Vector3 eye = cam.GetPosition();
    // The height is measured from the target, not from the old eye, so repeated changes do not add
    // up: target y 10 and offset 50 put the eye at y 60 whatever its height was. x and z are kept.
    cam.SetPosition(Vector3(eye.x, cam.GetTarget().y + offset, eye.z));
}

void CinematicCamera::UpdateDisplayName()
{
    if (m_Kind != kNoCameraKind)
        return;
    char time[64];
    std::snprintf(time, sizeof time, "%5.3f", double(m_Time));
    // Built from m_BaseName each time, so the old time is replaced and not appended to: "intro" at
    // 2.5 shows as "intro [2.500]".
    SetName((m_BaseName + " [" + time + "]").c_str());
}

// Hands the camera the rotated x axis, z axis and negated y axis, in that order. A quaternion
// without rotation thus gives (1, 0, 0), (0, 0, 1) and (0, -1, 0). The header rotation and the
// rotation track share this conversion.
void CinematicCamera::ApplyRotation(const Quaternion& q)
{
    Matrix m;
    q.ToMatrix(m);
    GetCamera()->SetAxes(m.TransformVector(Vector3(1, 0, 0)), m.TransformVector(Vector3(0, 0, 1)),
                         m.TransformVector(Vector3(0, -1, 0)));
}

// Reads the whole file into locals and changes the camera only after the last track was accepted,
// so a refused file leaves the previous view, tracks and names in place. The order is tag, size,
// version, target flag, field of view, position, target, rotation, then one presence byte per
// track, followed by the track's data when it is not zero.
bool CinematicCamera::LoadCameraFile(const char* path, std::string* why)
{
    std::string reason;
    // Lets every later step write a reason without testing the pointer.
    if (!why)
        why = &reason;
    if (!path || !*path) {
        *why = "no file name";
        return false;
    }
    IFileStream* stream = VFS_OpenFile(ResolvePath(path), VFS_OPEN_EXISTING);
    if (!stream) {
        *why = "no such file";
        return false;
    }
    // From here to VFS_CloseFile a failure only clears ok; a return in between would leave the
    // stream open.
    StreamReader in(stream);
    uint32_t tag = 0, size = 0, version = 0;
    uint8_t hasTarget = 0;
    float fov = 0, position[3], target[3], rotation[4];
    bool ok = in.Get(tag) && in.Get(size) && in.Get(version);
    if (!ok)
        *why = "the file is cut short in its header";
    else if (tag != kCameraFileTag)
        *why = "not a camera file", ok = false;
    else if (version != kCameraFileVersion256)
        *why = "camera file version " + std::to_string(version) + " (256 is read)", ok = false;
    else if (!(in.Get(hasTarget) && in.Get(fov) && in.Floats(position, 3) && in.Floats(target, 3) &&
               in.Floats(rotation, 4)))
        *why = "the file is cut short in its header", ok = false;
    // The stored place, aim and lens must be finite numbers: a NaN camera shows a blank view.
    if (ok) {
        // Scratch outputs: only the verdict of the checks is used, and the values applied further
        // down are the ones read from the file.
        Vector3 checked;
        float lens = 1.0f;
        ok = TakeFiniteInRange(lens, fov, 0.0, 2.0 * 3.14159265358979, path, "field of view") &&
             TakeFiniteVector(checked, {position[0], position[1], position[2]}, kReadCoordinateLimit, path,
                              "position") &&
             TakeFiniteVector(checked, {target[0], target[1], target[2]}, kReadCoordinateLimit, path, "target") &&
             TakeFiniteVector(checked, {rotation[0], rotation[1], rotation[2]}, kReadCoordinateLimit, path,
                              "rotation") &&
             TakeFiniteInRange(lens, rotation[3], -kReadCoordinateLimit, kReadCoordinateLimit, path, "rotation w");
        if (!ok)
            *why = "a number of the header is not finite";
    }
    // Owned locally until the file is accepted; on failure they are freed on return.
    std::unique_ptr<AnimationTrack> tracks[TRACK_COUNT];
    for (int t = 0; ok && t < TRACK_COUNT; ++t) {
        uint8_t present = 0;
        if (!in.Get(present)) {
            *why = "the file ends before animation track " + std::to_string(t);
            ok = false;
            // Leaves the loop before the test below, which would replace this reason with the one
            // for a damaged track.
            break;
        }
        if (present) {
            tracks[t] = std::make_unique<AnimationTrack>();
            ok = tracks[t]->ReadFromStream(stream);
        }
        if (!ok) {
            *why = "animation track " + std::to_string(t) + " is damaged";
            LogPrint("WARNING: %s: %s", path, why->c_str());
        }
    }
    VFS_CloseFile(stream);
    if (!ok)
        return false;
    why->clear();

    Camera& cam = *GetCamera();
    cam.SetFarPlane(1000.0f);
    cam.SetPosition(Vector3(position[0], position[1], position[2]));
    cam.SetFovDegrees(fov * kFovToDegrees);
    cam.SetAspect(1.3333334f);
    // The mode chosen here also selects the tracks SetTime uses later: target and roll with a
    // target, rotation without one.
    if (hasTarget) {
        cam.SetMode(Camera::kModeTarget);
        cam.SetTarget(Vector3(target[0], target[1], target[2]));
    } else {
        cam.SetMode(Camera::kModeAxes);
        ApplyRotation(Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]));
    }
    // All slots are overwritten, so a track missing from the new file also removes the old one.
    // The remembered keys belong to the old tracks and go back to -1.
    for (int t = 0; t < TRACK_COUNT; ++t) {
        m_Tracks[t] = std::move(tracks[t]);
        m_Keys[t] = -1;
    }
    // Must be set before UpdateDisplayName, which ignores cameras with a kind.
    m_Kind = kNoCameraKind;
    m_Path = path;
    m_BaseName = BaseNameOf(m_Path);
    SetName(m_BaseName.c_str());
    // m_Time is kept and no track is evaluated, so the header's pose shows until SetTime receives
    // a different time.
    UpdateDisplayName();
    return true;
}

// Applies each track that exists; without one, the camera keeps its current value for that
// property. The key returned by an evaluation is passed into the next one for the same track,
// which is why m_Keys has one entry per track.
void CinematicCamera::SetTime(float time)
{
    if (time == m_Time)
        return;
    m_Time = time;
    UpdateDisplayName();
    Camera& cam = *GetCamera();
    if (const AnimationTrack* track = m_Tracks[TRACK_POSITION].get()) {
        Vector3 eye;
        m_Keys[TRACK_POSITION] = track->Evaluate(time, eye, m_Keys[TRACK_POSITION]);
        cam.SetPosition(eye);
    }
    if (const AnimationTrack* track = m_Tracks[TRACK_FOV].get()) {
        float fov = 0;
        m_Keys[TRACK_FOV] = track->EvaluateFloat(time, fov, m_Keys[TRACK_FOV]);
        cam.SetFovDegrees(fov * kFovToDegrees);
    }
    if (cam.GetMode() != Camera::kModeTarget) {
        if (const AnimationTrack* track = m_Tracks[TRACK_ROTATION].get()) {
            Quaternion q;
            m_Keys[TRACK_ROTATION] = track->EvaluateRotation(time, q, m_Keys[TRACK_ROTATION]);
            ApplyRotation(q);
        }
        // Target and roll tracks have no effect on a camera that is set by its axes.
        return;
    }
    if (const AnimationTrack* track = m_Tracks[TRACK_TARGET].get()) {
        Vector3 target;
        m_Keys[TRACK_TARGET] = track->Evaluate(time, target, m_Keys[TRACK_TARGET]);
        cam.SetTarget(target);
    }
    if (const AnimationTrack* track = m_Tracks[TRACK_ROLL].get()) {
        float roll = 0;
        m_Keys[TRACK_ROLL] = track->EvaluateFloat(time, roll, m_Keys[TRACK_ROLL]);
        cam.SetAngles(0.0f, 0.0f, roll);
    }
}

// The record holds neither time nor tracks; the chunk writes the time in front of it. Read must
// take the fields in this same order.
bool CinematicCamera::Write(FILE* file) const
{
    return WriteI32(file, int32_t(kCameraFileVersion256)) && WriteU32(file, m_Kind) && WriteF32(file, m_LookOffset) &&
           WriteFileString(file, m_BaseName.c_str()) && RenderView::Write(file);
}

bool CinematicCamera::Read(FILE* file)
{
    int32_t version = 0;
    if (!ReadI32(file, version) || version != int32_t(kCameraFileVersion256))
        return false;
    uint32_t kind = 0;
    float offset = 0;
    char name[kFileStringBuffer];
    if (!ReadU32(file, kind) || !ReadF32(file, offset) || !ReadFileString(file, name, int(sizeof name)))
        return false;
    // Members change only after all fields ahead of the view's own data were read.
    m_Kind = kind;
    m_LookOffset = offset;
    m_Path = m_BaseName = name;
    SetName(name);
    return RenderView::Read(file, kCameraFileVersion);
}

// ---- the camera chunk ----

namespace {

// Null for a camera of another class, so each caller has to test the result.
CinematicCamera* CameraAt(World& world, int i) { return dynamic_cast<CinematicCamera*>(world.GetCamera(i)); }

// The path is compared only when sideScroller is false, so a null path is fine for the side
// scroller. The comparison is exact, including case and separators.
CinematicCamera* FindCamera(World& world, bool sideScroller, const char* path)
{
    for (int i = 0; i < world.GetNumCameras(); ++i) {
        CinematicCamera* c = CameraAt(world, i);
        if (c && (sideScroller ? c->IsSideScroller()
                               : c->GetKind() == kNoCameraKind && std::strcmp(c->GetPath(), path) == 0))
            return c;
    }
    return nullptr;
}

} // namespace

bool CinematicCameraChunk::OwnsChunk(uint32_t id) const { return id == LevelChunk::CCAM; }

// Counts cameras of any class, so a chunk with a count of 0 can be written; ReadChunk accepts
// that.
bool CinematicCameraChunk::HasChunk(uint32_t id) const { return id == LevelChunk::CCAM && m_World.GetNumCameras() > 0; }

bool CinematicCameraChunk::WriteChunk(uint32_t id, FILE* file)
{
    if (id != LevelChunk::CCAM)
        return false;
    IRenderView* active = m_World.GetActiveView();
    // The count precedes the records, hence a first pass. The active index counts cinematic
    // cameras only: with another view, A and B in the World and B active, it is 1, not 2. It stays
    // -1 when the active view is none of them.
    int32_t count = 0, activeIndex = -1;
    for (int i = 0; i < m_World.GetNumCameras(); ++i)
        if (CinematicCamera* c = CameraAt(m_World, i)) {
            if (static_cast<IRenderView*>(c) == active)
                activeIndex = count;
            ++count;
        }
    bool ok = WriteI32(file, kVersion) && WriteI32(file, count);
    for (int i = 0; ok && i < m_World.GetNumCameras(); ++i) {
        CinematicCamera* c = CameraAt(m_World, i);
        if (!c)
            continue;
        const bool custom = c->GetKind() != kNoCameraKind;
        // kCustomName in place of a path tells ReadChunk that a record follows the time.
        ok = WriteFileString(file, custom ? kCustomName : c->GetPath()) && WriteF32(file, c->GetTime()) &&
             (!custom || c->Write(file));
    }
    return ok && WriteI32(file, activeIndex);
}

bool CinematicCameraChunk::ReadChunk(uint32_t id, FILE* file, size_t size)
{
    int32_t version = 0, count = 0;
    if (id != LevelChunk::CCAM || !ReadI32(file, version) || !ReadI32(file, count))
        return false;
    // Each camera takes at least a string length and its time.
    if (count < 0 || size_t(count) > size / 8)
        return false;
    // Borrowed pointers in stored order, so that the active index written by WriteChunk can be
    // looked up here.
    std::vector<CinematicCamera*> loaded;
    for (int32_t i = 0; i < count; ++i) {
        char name[kFileStringBuffer];
        float time = 0;
        if (!ReadFileString(file, name, int(sizeof name)) || !ReadF32(file, time))
            return false;
        auto camera = std::make_unique<CinematicCamera>();
        if (std::strcmp(name, kCustomName) == 0) {
            // A refused record leaves the stream inside it: nothing after it can be read.
            if (!camera->Read(file)) {
                LogPrint("WARNING: Failed to load camera <%s>: the level's camera record is damaged", name);
                return false;
            }
            if (camera->IsSideScroller())
                if (CinematicCamera* existing = FindCamera(m_World, true, nullptr)) {
                    // The state passes through a temporary file so that the existing object takes
                    // it over with the ordinary Write and Read, and pointers to that object stay
                    // valid. The rewind is needed between writing and reading.
                    std::FILE* copy = std::tmpfile();
                    const bool moved = copy && camera->Write(copy) && std::fseek(copy, 0, SEEK_SET) == 0 &&
                                       existing->Read(copy);
                    if (copy)
                        std::fclose(copy);
                    if (moved)
                        loaded.push_back(existing);
                    continue;
                }
        } else if (CinematicCamera* existing = FindCamera(m_World, false, name)) {
            existing->SetTime(time);
            loaded.push_back(existing);
            continue;
        } else if (std::string why; !camera->LoadCameraFile(name, &why)) {
            LogPrint("WARNING: Failed to load camera <%s>: %s", name, why.c_str());
            loaded.push_back(nullptr);   // keeps the stored positions for the active camera
            continue;
        }
        camera->SetTime(time);
        // The plain pointer is taken first because the move below leaves camera empty.
        loaded.push_back(camera.get());
        m_World.AddCamera(std::move(camera));
    }
    int32_t active = -1;
    // A missing index, -1 or an entry that failed to load leaves the active view unchanged, and
    // the chunk still counts as read.
    if (ReadI32(file, active) && active >= 0 && size_t(active) < loaded.size() && loaded[size_t(active)])
        m_World.SetActiveView(loaded[size_t(active)], true);
    return true;
}

} // namespace Zint
