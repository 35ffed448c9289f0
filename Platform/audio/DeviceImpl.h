// What the device and its voices share inside the layer: the OpenAL device and context, the reverb
// slots, the voice list with its lock, the queue of buffer events and the callback thread.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "Platform/audio/AudioDevice.h"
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
    std::deque<Event> events;
    uint64_t pollsAsked = 0, pollsDone = 0;
    bool stopping = false;
    std::thread thread;
};

} // namespace Zint::Audio
