// Cinematic cameras: views of the level loaded from the model exporter's camera files (.zcm: a camera
// with optional animation tracks, scrubbed through time) or of a built-in kind, the side scroller (a
// fixed camera looking along z from a height offset). Cameras with a kind are stored whole in the
// level's camera chunk; file cameras by their path and time.
#pragma once

#include "World/RenderView.h"
#include "World/WorldParts.h"

#include "Animation/AnimationTrack.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Zint {

class World;

inline constexpr uint32_t kCinematicViewType = 0x4343414Du;   // 'CCAM'
inline constexpr uint32_t kSideScrollerKind = 0x53494453u;    // 'SIDS'
inline constexpr uint32_t kNoCameraKind = 0xFFFFFFFFu;
inline constexpr uint32_t kCameraFileTag = 0x5A43414Du;       // 'ZCAM'
inline constexpr uint32_t kCameraFileVersion256 = 256;

enum CameraTrack : int { TRACK_POSITION, TRACK_ROTATION, TRACK_TARGET, TRACK_FOV, TRACK_ROLL, TRACK_COUNT };

class CinematicCamera : public RenderView, public ICinematicCamera {
public:
    static constexpr float kDefaultLookOffset = 30.0f;
    static constexpr int kMaxFileName = 255;

    CinematicCamera();

    // ---- ICinematicCamera ----
    void InitSideScroller() override;
    bool IsSideScroller() const override { return m_Kind == kSideScrollerKind; }

    // ---- IRenderView ----
    int GetViewType() const override { return int(kCinematicViewType); }
    // Side scroller: eye and target back to their places (nothing is rendered); a file camera: time 0.
    void ResetView() override;
    // A file camera: the view's own; the side scroller pans to the box centre; other kinds: nothing.
    void ZoomToBox(const Box3& box) override;

    // The time moves by (amount / r_camspeed) x 30; nothing for the side scroller.
    void Dolly(float amount);
    bool AcceptsNavigation() const { return false; }
    bool IsStandardView() const { return IsSideScroller(); }

    // False for a missing file, another tag or version, a truncated file or numbers that are not
    // finite, with the reason in `why` when given.
    bool LoadCameraFile(const char* path, std::string* why = nullptr);
    void SetTime(float time);
    float GetTime() const { return m_Time; }
    void SetLookOffset(float offset);
    float GetLookOffset() const { return m_LookOffset; }
    uint32_t GetKind() const { return m_Kind; }
    const char* GetPath() const { return m_Path.c_str(); }
    const char* GetBaseName() const { return m_BaseName.c_str(); }
    const AnimationTrack* GetTrack(int track) const { return m_Tracks[track % TRACK_COUNT].get(); }
    void UpdateDisplayName();

    // The custom camera record (cameras with a kind); Read refuses any version but 256.
    bool Write(FILE* file) const;
    bool Read(FILE* file);

private:
    void ApplyRotation(const Quaternion& q);

    uint32_t m_Reserved = 0;
    std::string m_Path;
    float m_Time = 0.0f;
    uint32_t m_Kind = kNoCameraKind;
    float m_LookOffset = kDefaultLookOffset;
    std::unique_ptr<AnimationTrack> m_Tracks[TRACK_COUNT];
    int m_Keys[TRACK_COUNT] = {-1, -1, -1, -1, -1};
    std::string m_BaseName;
};

// The level's camera chunk ('CCAM'): file cameras by path and time, cameras with a kind whole, and the
// camera that is the current view. Loaded cameras join the World's list; a stored side scroller
// replaces the state of the one the World already has, and a file camera already listed is not added
// twice.
class CinematicCameraChunk : public ILevelChunkOwner {
public:
    static constexpr int32_t kVersion = 257;
    static constexpr const char* kCustomName = "$custom";

    explicit CinematicCameraChunk(World& world) : m_World(world) {}
    bool OwnsChunk(uint32_t id) const override;
    bool HasChunk(uint32_t id) const override;
    bool WriteChunk(uint32_t id, FILE* file) override;
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override;

private:
    World& m_World;
};

} // namespace Zint
