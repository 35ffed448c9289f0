// Sound buffers for the buffer-based back end: PCM bytes written through Lock and Unlock and played
// once or looping from a cursor, with a volume and a pan in hundredths of a decibel and a frequency;
// 3D buffers add a position, a velocity, a cone and distances that the device's positional mixer
// renders against its 3D listener, applied at once or deferred until Device::CommitDeferredSettings.
//
// Buffers without 3D play mono data on a pair of sources panned hard left and hard right, and stereo
// data on one source straight to the outputs (split into a pair when the buffer has pan control), so
// the level of each channel is exact. A 3D buffer (mono only) is one source in world space.
//
// A buffer with notification positions is a stream buffer: every unlocked region is queued, in
// order, as one segment buffer on its source, and the play cursor runs through what is queued,
// modulo the buffer's size. The events of the notification positions are set as the cursor passes
// them, on the device's callback thread. A stream buffer that runs out of queued data falls silent,
// has its events set at every look of the callback thread meanwhile, and plays on as soon as more is
// queued.
#pragma once

#include "Platform/audio/AudioDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {
class Event;
}

namespace Zint::Audio {

// Capabilities of a buffer.
enum BufferCaps : uint32_t {
    kBufferStatic = 0x2,
    kBufferSoftware = 0x8,
    kBufferCtrl3D = 0x10,
    kBufferCtrlFrequency = 0x20,
    kBufferCtrlPan = 0x40,
    kBufferCtrlVolume = 0x80,
    kBufferCtrlPositionNotify = 0x100,
    kBufferCtrlFx = 0x200,
    kBufferGetCurrentPosition2 = 0x10000,
    kBufferMute3DAtMaxDistance = 0x20000,
    kBufferLocDefer = 0x40000,
};

// Results of buffer calls: 0 is success.
enum BufferResult : int {
    kBufferOk = 0,
    kBufferErrInvalidParam = 0x57,
    kBufferErrInvalidCall = 0x32,
    kBufferErrControlUnavailable = 0x1E,
    kBufferErrOutOfMemory = 0x7,
    kBufferErrDevice = 0x78,
};

// Status bits.
constexpr uint32_t kBufferPlaying = 0x1;
constexpr uint32_t kBufferLooping = 0x4;

constexpr int32_t kVolumeMin = -10000;   // hundredths of a decibel: silence
constexpr int32_t kPanLeft = -10000, kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 100, kFrequencyMax = 200000;

// Speaker configurations.
enum SpeakerConfig : uint32_t {
    kSpeakerHeadphone = 1,
    kSpeakerMono = 2,
    kSpeakerQuad = 3,
    kSpeakerStereo = 4,
    kSpeakerSurround = 5,
    kSpeaker5Point1 = 6,
    kSpeaker7Point1 = 7,
};

// 3D processing of a buffer.
enum Mode3D : uint32_t { kMode3DNormal = 0, kMode3DHeadRelative = 1, kMode3DDisabled = 2 };

struct Vector3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const Vector3f&) const = default;
};

// Left-handed like the editor's world: x right, y up, z forward.
struct Buffer3DParams {
    Vector3f position, velocity;
    uint32_t insideConeAngle = 360, outsideConeAngle = 360;   // whole degrees
    Vector3f coneOrientation{0.0f, 0.0f, 1.0f};
    int32_t coneOutsideVolume = 0;                            // hundredths of a decibel
    float minDistance = 1.0f, maxDistance = 1e9f;
    uint32_t mode = kMode3DNormal;
    bool operator==(const Buffer3DParams&) const = default;
};

struct Listener3DParams {
    Vector3f position, velocity;
    Vector3f front{0.0f, 0.0f, 1.0f}, top{0.0f, 1.0f, 0.0f};
    float distanceFactor = 1.0f;   // metres a world unit
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
    bool operator==(const Listener3DParams&) const = default;
};

struct BufferDesc {
    uint32_t caps = 0;
    uint32_t bytes = 0;
    PcmFormat format;
};

struct NotifyPosition {
    uint32_t offset;     // byte of the buffer
    Event* event;
};

// Gain of a volume in hundredths of a decibel.
float GainOfVolume(int32_t hundredthsDb);

class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    const BufferDesc& GetDesc() const { return m_Desc; }
    bool IsStreamBuffer() const;

    // The regions of `bytes` from `offset` (0 bytes: the whole buffer); the second holds what wraps
    // past the end. A buffer that is not a stream buffer takes its data once: after the first Unlock
    // it refuses locks. A stream buffer refuses a lock that does not start where the queued data ends
    // or that is larger than what is not waiting to be played.
    int Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second, uint32_t* secondBytes);
    // Gives back what was written of the locked regions. A stream buffer queues it: each region has
    // to start where the last one ended, and no more than the buffer's size may wait to be played.
    int Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);

    int Play(bool looping);
    // Stops where it is; Play goes on from there.
    int Stop();
    uint32_t GetStatus() const;
    // The play cursor and the first byte that may be written (for a stream buffer the end of what
    // is queued), both modulo the size.
    int GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    // A stream buffer takes a new cursor only while stopped, and drops what was queued.
    int SetCurrentPosition(uint32_t offset);

    int SetVolume(int32_t hundredthsDb);
    int32_t GetVolume() const;
    int SetPan(int32_t hundredthsDb);
    int32_t GetPan() const;
    // Hertz, kFrequencyMin..kFrequencyMax, 0 for the data's own rate.
    int SetFrequency(uint32_t hertz);
    uint32_t GetFrequency() const;

    // Stream buffers only, while stopped.
    int SetNotificationPositions(const std::vector<NotifyPosition>& positions);

    // 3D buffers only. Deferred values wait for Device::CommitDeferredSettings.
    int Set3DParameters(const Buffer3DParams& params, bool deferred);
    int Set3DPosition(const Vector3f& position, bool deferred);
    int Set3DVelocity(const Vector3f& velocity, bool deferred);
    // The values in effect (not the deferred ones).
    const Buffer3DParams& Get3DParameters() const;

    // Tests: the next `count` locks fail.
    void FailLocks(int count);

    struct State;

private:
    friend class Device;
    SoundBuffer() = default;

    std::shared_ptr<Device::Impl> m_Owner;
    BufferDesc m_Desc;
    std::shared_ptr<State> m_State;
};

} // namespace Zint::Audio
