// What the device and its voices share inside the layer: the OpenAL device and context, the reverb
// slots, the voice list with its lock, the queue of buffer events and the callback thread.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/SoundBuffer.h"
#include "Platform/audio/SourceVoice.h"

#include <deque>

namespace Zint::Audio {

struct SourceVoice::State {
    ALuint sources[2] = {0, 0};
    int numSources = 1;
    IVoiceCallback* callback = nullptr;
    ALuint directFilter = 0;
    ALuint sendFilter = 0;
    ALuint sendSlot = 0;

    // Requested values (what the getters give) and the dirty bits of those not applied yet.
    float volume = 1.0f, ratio = 1.0f, sendLevel = 0.0f, filter = 1.0f;
    float matrix[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool wantStarted = false;
    uint32_t dirty = 0;
    uint32_t pendingSet = 0;
    bool listedPending = false;

    // Under the device lock: the buffer and what the callback thread has to report.
    std::shared_ptr<SampleData> data;
    uint32_t playBegin = 0;
    bool looped = false;
    void* context = nullptr;
    bool queued = false;      // submitted and not ended
    bool ended = false;       // the buffer played out
    bool started = false;     // applied run state
    bool startReported = false;
    bool everPlayed = false;
};

// The sample data of a buffer that is not a stream buffer, shared with its duplicates: the bytes until
// they are uploaded, then the device's buffers of each lane (the same one twice for mono data).
struct BufferData {
    ~BufferData();
    std::shared_ptr<Device::Impl> owner;
    std::vector<uint8_t> bytes;
    ALuint ids[2] = {0, 0};
    bool uploaded = false;
};

struct SoundBuffer::State {
    struct Segment {
        ALuint ids[2];
        uint32_t bytes;
    };

    ALuint sources[2] = {0, 0};
    int numSources = 1;
    bool is3D = false;
    bool split = false;          // stereo data played as two lanes, a channel each
    bool stream = false;
    uint32_t caps = 0;
    PcmFormat format;
    uint32_t blockAlign = 2;
    uint32_t size = 0;

    // UI thread (a stream buffer: whoever holds the stream).
    std::shared_ptr<BufferData> data;
    bool attached = false;
    int64_t pendingFrame = -1;   // a cursor set while not playing, applied by the next Play
    int32_t volume = 0, pan = 0;
    uint32_t frequency = 0;
    bool looping = false;
    int failLocks = 0;
    bool locked = false;
    Buffer3DParams params, deferredParams;
    bool hasDeferred = false;
    bool muted = false;

    // Stream buffers, under the device lock.
    std::vector<uint8_t> ring;
    std::deque<Segment> queue;
    std::vector<Segment> spare;
    uint64_t queuedTotal = 0;    // bytes queued since the cursor was set
    uint64_t consumedTotal = 0;  // of those, the bytes of segments taken off the queue
    uint64_t notifiedTotal = 0;  // played bytes at the last look for notifications
    uint32_t ringBase = 0;       // the cursor the queue started at
    bool wantPlaying = false;
    std::vector<NotifyPosition> notify;
};

struct Device::Impl {
    enum Dirty : uint32_t { kGains = 1, kRatio = 2, kFilter = 4, kSend = 8, kRun = 16 };
    struct Event {
        SourceVoice::State* voice;
        bool end;
        void* context;
    };

    ~Impl();
    // Makes the context current on the calling thread.
    void Use();
    void StartThread();
    void StopThread();
    void ThreadMain();
    // Under the lock: finds the buffers that ended and queues their events; then calls back.
    void PollLocked();
    void DeliverLocked();
    void Wake();
    // Starts sources (any thread, with or without the lock): the null device mixes while one plays.
    void PlaySources(const ALuint* sources, int count);

    // Stream buffers: the bytes played since the cursor was set; segments played out go back to
    // the spares; the notifications the cursor passed are set.
    uint64_t PlayedLocked(SoundBuffer::State& b);
    void ReclaimLocked(SoundBuffer::State& b);
    void NotifyLocked(SoundBuffer::State& b);
    // 3D buffers (the context current): the source takes the values; the listener's values reach
    // every 3D buffer.
    void Apply3D(SoundBuffer::State& b);
    void ApplyListener();
    void ApplyGains(SoundBuffer::State& b);

    // Applies a voice's dirty values (the context current).
    void Apply(SourceVoice::State& v);
    void Mark(SourceVoice::State& v, uint32_t bits, uint32_t operationSet);
    void ApplyReverb(int slot);

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    int kind = kDefaultDevice;
    int outputChannels = 2;
    int sampleRate = 44100;
    ALuint slots[kNumReverbSlots] = {0, 0};
    ALuint effects[kNumReverbSlots] = {0, 0};
    ReverbProperties reverb[kNumReverbSlots];
    uint32_t reverbPendingSet[kNumReverbSlots] = {0, 0};
    bool reverbPending[kNumReverbSlots] = {false, false};

    // UI thread only.
    std::vector<SourceVoice::State*> pending;
    // The mixer renders whole groups of four frames; what a caller did not take yet waits here.
    static constexpr int kFrameGroup = 4;
    float carry[kFrameGroup * 2] = {};
    int carryFrames = 0;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<SourceVoice::State*> voices;
    std::vector<SoundBuffer::State*> streams;
    // UI thread: the 3D buffers, those with deferred values, and the listener.
    std::vector<SoundBuffer::State*> buffers3D;
    std::vector<SoundBuffer::State*> deferred3D;
    Listener3DParams listener, deferredListener;
    bool listenerPending = false;
    uint32_t speakerConfig = 0;
    std::deque<Event> events;
    uint64_t pollsAsked = 0, pollsDone = 0;
    bool stopping = false;
    std::thread thread;
    // The null device's started sources, looked at by its thread until they stop.
    std::mutex startedLock;
    std::vector<ALuint> started;
    std::atomic<bool> startedNew{false};
    std::atomic<uint64_t> mixedFrames{0};
};

} // namespace Zint::Audio
