/*
 * Opens an OpenAL Soft output and plays voices on it: heard on a real device, mixed in real time
 * into nothing, or rendered block by block for the caller. Open sets up device, context and reverb
 * slots, and last starts a thread that looks for sources that have stopped and calls the voices'
 * callbacks. Changes to voices and reverbs go to OpenAL at once or wait for CommitChanges. The
 * mutex `lock` guards the events, the voices' play flags and the poll counters, and a thread must
 * call Use before its OpenAL calls.
 */
#include "Platform/audio/DeviceImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace Zint::Audio {

namespace {

// Remembers which context this thread last chose, so that Use can skip a needless switch. A change
// of the thread's context that does not update it would make Use skip a switch that is needed.
thread_local ALCcontext* t_Current = nullptr;

std::vector<std::string> SplitList(const ALCchar* list)
{
    std::vector<std::string> names;
    // The names follow one another, each closed by a zero, and an empty name ends the list: "A",
    // "B", "" gives two. A null list gives none.
    for (const ALCchar* p = list; p && *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

// The sound system's error lines under the library ("ALSA lib ...", a device that does not open on a
// machine without a sound card) stay off standard error: the editor reports the failure itself.
void AlsaQuietHandler(const char*, int, const char*, int, const char*, ...) {}

// Must run before the first call into the library, so both ListDevices and Open begin with it.
// call_once makes further calls free of effect, also from several threads.
void QuietAudioLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Read by the library on its first call; a level the user set stays.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // The library loads the ALSA library by the same name: the handler set here is its handler.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            // Without the ALSA library or this symbol nothing is set, and audio goes on with its
            // usual messages.
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(AlsaQuietHandler);
            // Kept loaded: the handler must outlive every use of the library.
        }
    });
}

} // namespace

// The position of a name in this list is the number Open takes for that device. Open builds the
// list again, so a device added or removed in between can shift the numbers.
std::vector<std::string> ListDevices()
{
    QuietAudioLibraryLogs();
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        return SplitList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
    return SplitList(alcGetString(nullptr, ALC_DEVICE_SPECIFIER));
}

// ---- Impl ----

Device::Impl::~Impl()
{
    // Also runs for an Impl that Open gave up half way, so each part is tested first. The context
    // goes before the device it was made on.
    if (context) {
        Use();
        alDeleteAuxiliaryEffectSlots(kNumReverbSlots, slots);
        alDeleteEffects(kNumReverbSlots, effects);
        // The context is released as this thread's and, if need be, as the process's current one
        // before it is destroyed. The remembered pointer is cleared too, since a later context
        // could get the same address.
        alcSetThreadContext(nullptr);
        t_Current = nullptr;
        if (alcGetCurrentContext() == context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device)
        alcCloseDevice(device);
}

void Device::Impl::Use()
{
    if (t_Current != context) {
        alcSetThreadContext(context);
        t_Current = context;
    }
}

void Device::Impl::StartThread()
{
    // The thread holds a bare `this`, so StopThread has to join it before the Impl is destroyed.
    thread = std::thread([this] { ThreadMain(); });
}

void Device::Impl::StopThread()
{
    {
        // Set under the lock so that the thread cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    // Joined with the lock released, because the thread needs it to leave its wait. The test
    // allows a call when no thread was started.
    if (thread.joinable())
        thread.join();
}

void Device::Impl::Wake() { wake.notify_all(); }

// One call starts all the sources of a voice together, which keeps the left and right source of a
// mono voice in step. The null device also notes them, so its thread knows when there is something
// to mix.
void Device::Impl::PlaySources(const ALuint* sources, int count)
{
    alSourcePlayv(count, sources);
    if (kind != kNullDevice)
        return;
    {
        // Apply arrives here with `lock` held, so the list has a mutex of its own. The order is
        // `lock` first, then startedLock, as in the thread.
        std::lock_guard<std::mutex> guard(startedLock);
        started.insert(started.end(), sources, sources + count);
    }
    startedNew = true;
    wake.notify_all();
}

// Each round waits, mixes if this is the null device, looks for buffers that ended, runs the
// callbacks and then reports the round as done. The lock is held throughout, except while waiting
// and while the null device mixes.
void Device::Impl::ThreadMain()
{
    Use();
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::vector<float> scratch;
    // The null device while nothing plays: no mix, and a wake only for a start or a call.
    constexpr auto kRestWait = std::chrono::milliseconds(250);
    // Drops the sources that no longer play, paused ones included; PlaySources adds them again
    // when they resume. The state is preset to stopped, so a source that can no longer be queried
    // is dropped as well.
    const auto anyPlaying = [this] {
        std::lock_guard<std::mutex> guard(startedLock);
        started.erase(std::remove_if(started.begin(), started.end(),
                                     [](ALuint s) {
                                         ALint state = AL_STOPPED;
                                         alGetSourcei(s, AL_SOURCE_STATE, &state);
                                         return state != AL_PLAYING;
                                     }),
                      started.end());
        return !started.empty();
    };
    std::unique_lock<std::mutex> guard(lock);
    // A start is announced without `lock` and can fall between the test and the sleep. The resting
    // wait is limited to kRestWait so that such a start is only delayed.
    bool resting = kind == kNullDevice;
    while (!stopping) {
        // The loopback device has no time limit on its wait, because its sources advance only when
        // Render mixes, and Render asks for a poll. A real device advances by itself and is looked
        // at every 10 ms or sooner.
        const auto pred = [this] { return stopping || pollsAsked > pollsDone || !events.empty(); };
        if (kind == kLoopbackDevice)
            wake.wait(guard, pred);
        else if (resting)
            wake.wait_for(guard, kRestWait, [&] { return pred() || startedNew.load(); });
        else
            wake.wait_for(guard, std::chrono::milliseconds(10), pred);
        if (stopping)
            break;
        if (kind == kNullDevice) {
            // Nothing is heard: the mix runs in real time so buffers end when they would.
            const auto now = Clock::now();
            // Time spent resting is not mixed, or a new sound would at once lose its beginning.
            // After a stall at most 0.1 s is made up in one go. At 44100 Hz, 10 ms is 441 frames,
            // rounded down to 440 for whole groups of four.
            const double seconds = resting ? 0.0 : std::min(0.1, std::chrono::duration<double>(now - last).count());
            last = now;
            const int frames = int(seconds * sampleRate) & ~(kFrameGroup - 1);
            if (frames > 0) {
                scratch.resize(size_t(frames) * size_t(outputChannels));
                // Mixing can take a while, so the lock is released for callers; the scratch buffer
                // belongs to this thread alone.
                guard.unlock();
                alcRenderSamplesSOFT(device, scratch.data(), frames);
                guard.lock();
                mixedFrames += uint64_t(frames);
            }
            // Cleared before the list is scanned. PlaySources adds to the list first and sets the
            // flag second, so a start is either found by the scan or leaves the flag set for the
            // next wait.
            startedNew = false;
            resting = !anyPlaying() && streams.empty();
        }
        // Published only after the poll and the callbacks, so whoever waits for this number knows
        // that both have taken place.
        const uint64_t asked = pollsAsked;
        PollLocked();
        DeliverLocked();
        pollsDone = asked;
        done.notify_all();
    }
}

// Needs `lock`. A voice has ended when it was playing a buffer and its source has stopped; paused
// voices are passed over.
void Device::Impl::PollLocked()
{
    for (SourceVoice::State* v : voices) {
        if (!v->queued || !v->started || !v->everPlayed)
            continue;
        // Preset to playing, so a failed query is not taken for an end. The first source stands
        // for both, since they are started together.
        ALint state = AL_PLAYING;
        alGetSourcei(v->sources[0], AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            // Clearing `queued` makes this end get reported once; the next round passes the voice
            // over.
            v->queued = false;
            v->ended = true;
            events.push_back({v, true, v->context});
        }
    }
    for (SoundBuffer::State* b : streams)
        NotifyLocked(*b);
}

// Callbacks run on this thread with `lock` held. They must not call anything that takes it, such
// as CreateVoice or a start committed at once, since the mutex cannot be locked twice by one
// thread.
void Device::Impl::DeliverLocked()
{
    while (!events.empty()) {
        // The event is copied and removed before the call, so the queue is already consistent if
        // the callback causes another event.
        const Event e = events.front();
        events.pop_front();
        if (!e.voice->callback)
            continue;
        if (e.end)
            e.voice->callback->OnBufferEnd(e.context);
        else
            e.voice->callback->OnBufferStart(e.context);
    }
}

// Collects changes as bits until they are applied. A voice has a single pending set, the last one
// named: a volume change for set 1 followed by a ratio change for set 2 sends both with set 2. An
// immediate change also applies whatever was waiting.
void Device::Impl::Mark(SourceVoice::State& v, uint32_t bits, uint32_t operationSet)
{
    v.dirty |= bits;
    if (operationSet == kCommitNow) {
        Use();
        Apply(v);
        return;
    }
    v.pendingSet = operationSet;
    if (!v.listedPending) {
        v.listedPending = true;
        pending.push_back(&v);
    }
}

// Sends only the marked groups to OpenAL. The caller must have called Use and must not hold
// `lock`, which the start and stop part takes.
void Device::Impl::Apply(SourceVoice::State& v)
{
    const uint32_t dirty = v.dirty;
    v.dirty = 0;
    if (dirty & kGains) {
        // A mono voice has a left and a right source, each with its own gain: volume 0.5 and
        // matrix {1, 0.5} give 0.5 and 0.25. A stereo voice is one source and uses only the first
        // entry. OpenAL refuses negative gains, hence the floor of 0.
        if (v.numSources == 2) {
            alSourcef(v.sources[0], AL_GAIN, std::max(0.0f, v.volume * v.matrix[0]));
            alSourcef(v.sources[1], AL_GAIN, std::max(0.0f, v.volume * v.matrix[1]));
        } else {
            alSourcef(v.sources[0], AL_GAIN, std::max(0.0f, v.volume * v.matrix[0]));
        }
    }
    // OpenAL needs a pitch above zero, so a ratio of 0 becomes 1/1024, and a ratio of 8 is held at
    // 4.
    if (dirty & kRatio)
        for (int i = 0; i < v.numSources; ++i)
            alSourcef(v.sources[i], AL_PITCH, std::clamp(v.ratio, 1.0f / 1024.0f, 4.0f));
    if (dirty & kFilter) {
        // At 1 or above the source gets the null filter, which takes off an earlier one. The
        // filter object is kept for the next change below 1.
        ALuint filter = AL_FILTER_NULL;
        if (v.filter < 1.0f) {
            // The filter's full gain is set once; a change moves only its high-frequency gain.
            if (!v.directFilter) {
                alGenFilters(1, &v.directFilter);
                alFilteri(v.directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                alFilterf(v.directFilter, AL_LOWPASS_GAIN, 1.0f);
            }
            alFilterf(v.directFilter, AL_LOWPASS_GAINHF, std::clamp(v.filter, 0.0f, 1.0f));
            filter = v.directFilter;
        }
        for (int i = 0; i < v.numSources; ++i)
            alSourcei(v.sources[i], AL_DIRECT_FILTER, ALint(filter));
    }
    // sendFilter exists only for voices created with a reverb slot; the others ignore the send
    // level.
    if ((dirty & kSend) && v.sendFilter) {
        alFilterf(v.sendFilter, AL_LOWPASS_GAIN, std::clamp(v.sendLevel, 0.0f, 1.0f));
        alFilterf(v.sendFilter, AL_LOWPASS_GAINHF, 1.0f);
        // The send of the first source carries the voice into the slot; a source takes the filter's
        // values when it is attached.
        alSource3i(v.sources[0], AL_AUXILIARY_SEND_FILTER, ALint(v.sendSlot), 0, ALint(v.sendFilter));
    }
    if (dirty & kRun) {
        // The thread reads these flags in PollLocked, so they change together with the sources
        // under the lock.
        std::lock_guard<std::mutex> guard(lock);
        if (v.wantStarted && !v.started) {
            v.started = true;
            // With no buffer queued, a start only sets the flag and touches no source.
            if (v.queued) {
                PlaySources(v.sources, v.numSources);
                v.everPlayed = true;
                // A pause and a new start do not report the beginning again while startReported
                // stays set.
                if (!v.startReported) {
                    v.startReported = true;
                    events.push_back({&v, false, v.context});
                    Wake();
                }
            }
        } else if (!v.wantStarted && v.started) {
            v.started = false;
            // Paused, not stopped: the sources keep their place, and the next start goes on from
            // there.
            if (v.queued)
                alSourcePausev(v.numSources, v.sources);
        }
    }
}

// Writes the slot's stored properties to its effect. Only the wet level is clamped here; OpenAL
// refuses other values outside their range and records an error, which SetReverb looks for after
// an immediate change.
void Device::Impl::ApplyReverb(int slot)
{
    const ReverbProperties& r = reverb[slot];
    const ALuint e = effects[slot];
    alEffectf(e, AL_EAXREVERB_DENSITY, r.density);
    alEffectf(e, AL_EAXREVERB_DIFFUSION, r.diffusion);
    alEffectf(e, AL_EAXREVERB_GAIN, r.gain);
    alEffectf(e, AL_EAXREVERB_GAINHF, r.gainHF);
    alEffectf(e, AL_EAXREVERB_GAINLF, r.gainLF);
    alEffectf(e, AL_EAXREVERB_DECAY_TIME, r.decayTime);
    alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, r.decayHFRatio);
    alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, r.decayLFRatio);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelay);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelay);
    alEffectf(e, AL_EAXREVERB_ECHO_TIME, r.echoTime);
    alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, r.echoDepth);
    alEffectf(e, AL_EAXREVERB_MODULATION_TIME, r.modulationTime);
    alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, r.modulationDepth);
    alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.airAbsorptionGainHF);
    alEffectf(e, AL_EAXREVERB_HFREFERENCE, r.hfReference);
    alEffectf(e, AL_EAXREVERB_LFREFERENCE, r.lfReference);
    alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.roomRolloffFactor);
    alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, r.decayHFLimit ? AL_TRUE : AL_FALSE);
    // A slot takes the effect's values when the effect is attached.
    alAuxiliaryEffectSloti(slots[slot], AL_EFFECTSLOT_EFFECT, ALint(e));
    alAuxiliaryEffectSlotf(slots[slot], AL_EFFECTSLOT_GAIN, std::clamp(r.wetLevel, 0.0f, 1.0f));
    reverbPending[slot] = false;
}

// ---- Device ----

std::unique_ptr<Device> Device::Open(const Options& options, std::string& error)
{
    QuietAudioLibraryLogs();
    auto impl = std::make_shared<Impl>();
    // Any number below kLoopbackDevice means the default device. Numbers that are not one of the
    // named kinds are positions in the ListDevices list.
    impl->kind = options.device < kLoopbackDevice ? kDefaultDevice : options.device;
    // Any count but 1 becomes 2; Render's group buffer has room for two channels.
    impl->outputChannels = options.outputChannels == 1 ? 1 : 2;
    impl->sampleRate = options.sampleRate > 0 ? options.sampleRate : 44100;
    std::string name;
    const bool memory = impl->kind == kNullDevice || impl->kind == kLoopbackDevice;
    if (memory) {
        impl->device = alcLoopbackOpenDeviceSOFT(nullptr);
        name = impl->kind == kNullDevice ? "No Output" : "Loopback";
        if (!impl->device) {
            error = "the loopback device does not open";
            return nullptr;
        }
    } else if (impl->kind == kDefaultDevice) {
        impl->device = alcOpenDevice(nullptr);
        if (!impl->device) {
            error = "the default device does not open";
            return nullptr;
        }
        const ALCchar* n = alcGetString(impl->device, ALC_ALL_DEVICES_SPECIFIER);
        name = n ? n : "";
    } else {
        const std::vector<std::string> names = ListDevices();
        if (size_t(impl->kind) >= names.size()) {
            error = "no device " + std::to_string(impl->kind);
            return nullptr;
        }
        name = names[size_t(impl->kind)];
        impl->device = alcOpenDevice(name.c_str());
        if (!impl->device) {
            error = "the device <" + name + "> does not open";
            return nullptr;
        }
    }
    // From here on each failure just returns: the destructor of `impl` closes the device and
    // whatever else has been set up.
    if (!alcIsExtensionPresent(impl->device, "ALC_EXT_EFX")) {
        error = "the device has no effects extension";
        return nullptr;
    }
    // A mono voice uses two sources, so twice as many mono sources are requested. With maxVoices
    // 10 the floor of 16 applies: 32 mono and 8 stereo sources.
    const int voices = std::max(16, options.maxVoices);
    std::vector<ALCint> attrs = {ALC_FREQUENCY,      impl->sampleRate, ALC_MONO_SOURCES, 2 * voices,
                                 ALC_STEREO_SOURCES, voices / 2,       ALC_MAX_AUXILIARY_SENDS, 2,
                                 ALC_HRTF_SOFT,      ALC_FALSE};
    if (memory) {
        const ALCint channels = impl->outputChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
        if (!alcIsRenderFormatSupportedSOFT(impl->device, impl->sampleRate, channels, ALC_FLOAT_SOFT)) {
            error = "the loopback device does not render this format";
            return nullptr;
        }
        // The limiter would turn loud passages down; without it the rendered samples keep the
        // gains that were set.
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, channels, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                   ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // The list is made of name and value pairs, and a single zero ends it.
    attrs.push_back(0);
    impl->context = alcCreateContext(impl->device, attrs.data());
    if (!impl->context) {
        error = "no context on the device";
        return nullptr;
    }
    impl->Use();
    // A real device may run at another rate than the one asked for, so the actual rate is read
    // back. The loopback device mixes at the requested one.
    if (!memory) {
        ALCint frequency = impl->sampleRate;
        alcGetIntegerv(impl->device, ALC_FREQUENCY, 1, &frequency);
        impl->sampleRate = frequency;
    }
    // Voices and 2D buffers are not attenuated by distance; 3D buffers choose their own model.
    alDistanceModel(AL_NONE);
    if (alIsExtensionPresent("AL_EXT_source_distance_model"))
        alEnable(AL_SOURCE_DISTANCE_MODEL);
    impl->speakerConfig = impl->outputChannels == 1 ? kSpeakerMono : kSpeakerStereo;
    // Clears an older error, which would otherwise be taken for a failure to create the slots.
    alGetError();
    alGenEffects(kNumReverbSlots, impl->effects);
    alGenAuxiliaryEffectSlots(kNumReverbSlots, impl->slots);
    if (alGetError() != AL_NO_ERROR) {
        error = "no reverb effect slots";
        return nullptr;
    }
    for (int s = 0; s < kNumReverbSlots; ++s) {
        alEffecti(impl->effects[s], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        if (alGetError() != AL_NO_ERROR) {
            error = "no reverb effect";
            return nullptr;
        }
        // Each slot starts with preset 0, so its effect matches the stored properties before the
        // first SetReverb.
        impl->reverb[s] = GetNamedReverbPreset(0);
        impl->ApplyReverb(s);
    }
    std::unique_ptr<Device> device(new Device());
    device->m_Name = name;
    device->m_Kind = impl->kind;
    device->m_SampleRate = impl->sampleRate;
    device->m_OutputChannels = impl->outputChannels;
    device->m_Impl = std::move(impl);
    // Started last, because the thread at once uses the context and the final sample rate.
    device->m_Impl->StartThread();
    return device;
}

// Counts what the null device's thread has mixed; Render does not add to it.
uint64_t Device::GetMixedFrames() const { return m_Impl->mixedFrames; }

// Stopped here and not in the destructor of Impl, since Impl is shared and may outlive this
// object. No callback runs once this is done.
Device::~Device()
{
    if (m_Impl)
        m_Impl->StopThread();
}

// Mixes the next frames into `out`, for the loopback device only. It returns after the thread has
// polled, so callbacks for buffers that ended in this block have already run. Calling it from a
// callback would wait for itself.
bool Device::Render(float* out, int frames)
{
    if (m_Kind != kLoopbackDevice || !out || frames <= 0)
        return false;
    // OpenAL Soft's mixer goes wrong on blocks that are not whole groups of four frames, so a block
    // is mixed in groups and the rest of the last group is kept for the next call.
    Impl& impl = *m_Impl;
    const int channels = m_OutputChannels;
    // With an empty carry, 6 frames are one group of 4 plus 2 from a second group, whose other 2
    // are kept. A next call for 5 takes those 2, needs 3 more, mixes one group and keeps 1.
    const int fromCarry = std::min(frames, impl.carryFrames);
    std::copy(impl.carry, impl.carry + fromCarry * channels, out);
    std::copy(impl.carry + fromCarry * channels, impl.carry + impl.carryFrames * channels, impl.carry);
    impl.carryFrames -= fromCarry;
    float* at = out + fromCarry * channels;
    const int need = frames - fromCarry;
    const int whole = need & ~(Impl::kFrameGroup - 1);
    if (whole > 0)
        alcRenderSamplesSOFT(impl.device, at, whole);
    if (const int rest = need - whole; rest > 0) {
        float group[Impl::kFrameGroup * 2];
        alcRenderSamplesSOFT(impl.device, group, Impl::kFrameGroup);
        std::copy(group, group + rest * channels, at + whole * channels);
        std::copy(group + rest * channels, group + Impl::kFrameGroup * channels, impl.carry);
        // Overwriting the carry loses nothing: more frames are needed only after it has been used
        // up.
        impl.carryFrames = Impl::kFrameGroup - rest;
    }
    std::unique_lock<std::mutex> guard(m_Impl->lock);
    // With 7 polls asked so far this call becomes number 8 and waits until pollsDone reaches 8, so
    // an earlier poll that is still running does not satisfy it.
    const uint64_t ticket = ++m_Impl->pollsAsked;
    m_Impl->wake.notify_all();
    m_Impl->done.wait(guard, [&] { return m_Impl->pollsDone >= ticket || m_Impl->stopping; });
    return true;
}

std::shared_ptr<SampleData> Device::CreateSampleData(const PcmFormat& format, const void* data, uint32_t bytes)
{
    if ((format.channels != 1 && format.channels != 2) || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.sampleRate == 0 || !data)
        return nullptr;
    // Stereo at 16 bits has 2 x 16 / 8 = 4 bytes a frame, so 10 bytes hold 2 frames and the last 2
    // bytes are dropped. The checks above keep the divisor from being 0.
    const uint32_t frameBytes = uint32_t(format.channels) * format.bitsPerSample / 8u;
    const uint32_t frames = bytes / frameBytes;
    // OpenAL takes the size as a signed 32-bit number, so larger data is refused before the
    // conversion.
    if (frames == 0 || bytes > uint32_t(INT32_MAX))
        return nullptr;
    ALenum alFormat = 0;
    if (format.channels == 1)
        alFormat = format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else
        alFormat = format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    m_Impl->Use();
    alGetError();
    std::shared_ptr<SampleData> sample(new SampleData());
    alGenBuffers(1, &sample->m_Buffer);
    alBufferData(sample->m_Buffer, alFormat, data, ALsizei(frames * frameBytes), ALsizei(format.sampleRate));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &sample->m_Buffer);
        sample->m_Buffer = 0;
        return nullptr;
    }
    sample->m_Owner = m_Impl;
    sample->m_Format = format;
    sample->m_Bytes = frames * frameBytes;
    sample->m_Frames = frames;
    return sample;
}

// OpenAL pans only mono sources, so a mono voice gets two, placed left and right, whose gains do
// the panning; a stereo voice gets one that feeds its channels straight to the output. A `send` of
// -1 means no reverb.
std::unique_ptr<SourceVoice> Device::CreateVoice(const PcmFormat& format, IVoiceCallback* callback, int send)
{
    if ((format.channels != 1 && format.channels != 2) || send < -1 || send >= kNumReverbSlots)
        return nullptr;
    m_Impl->Use();
    alGetError();
    auto state = std::make_shared<SourceVoice::State>();
    state->numSources = format.channels == 1 ? 2 : 1;
    state->callback = callback;
    alGenSources(state->numSources, state->sources);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    for (int i = 0; i < state->numSources; ++i) {
        const ALuint s = state->sources[i];
        // The position is relative to the listener, so moving the listener leaves the left and
        // right placing alone.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(s, AL_DISTANCE_MODEL, AL_NONE);
        if (state->numSources == 2)
            alSource3f(s, AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        else
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(s, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
    }
    if (send >= 0) {
        alGenFilters(1, &state->sendFilter);
        alFilteri(state->sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // The send starts silent, and nothing reaches the reverb until Apply sets a send level.
        alFilterf(state->sendFilter, AL_LOWPASS_GAIN, 0.0f);
        alFilterf(state->sendFilter, AL_LOWPASS_GAINHF, 1.0f);
        state->sendSlot = m_Impl->slots[send];
        alSource3i(state->sources[0], AL_AUXILIARY_SEND_FILTER, ALint(state->sendSlot), 0, ALint(state->sendFilter));
    }
    // One check covers all the calls since the sources were made; on an error both sources and
    // filter are given back.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(state->numSources, state->sources);
        if (state->sendFilter)
            alDeleteFilters(1, &state->sendFilter);
        return nullptr;
    }
    std::unique_ptr<SourceVoice> voice(new SourceVoice());
    voice->m_Owner = m_Impl;
    voice->m_Format = format;
    voice->m_Send = send;
    voice->m_State = std::move(state);
    // The thread walks this list, so it is changed under the lock. It holds bare pointers, as the
    // events and pending lists do; a voice has to be off all three before its state is freed.
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    m_Impl->voices.push_back(voice->m_State.get());
    return voice;
}

// Stores the properties first, so a deferred change can be applied later from the stored copy. A
// deferred call returns true before OpenAL has seen the values; only an immediate one reports
// whether they were accepted.
bool Device::SetReverb(int slot, const ReverbProperties& properties, uint32_t operationSet)
{
    if (slot < 0 || slot >= kNumReverbSlots)
        return false;
    m_Impl->reverb[slot] = properties;
    m_Impl->reverbPending[slot] = true;
    m_Impl->reverbPendingSet[slot] = operationSet;
    if (operationSet == kCommitNow) {
        m_Impl->Use();
        alGetError();
        m_Impl->ApplyReverb(slot);
        return alGetError() == AL_NO_ERROR;
    }
    return true;
}

// Applies the changes waiting under one set, or all of them for set 0. Updates are deferred around
// the loop so that the mixer picks them up together. The pending list is used without `lock`, so
// this must not run at the same time as Mark on another thread.
void Device::CommitChanges(uint32_t operationSet)
{
    Impl& impl = *m_Impl;
    impl.Use();
    alDeferUpdatesSOFT();
    for (int s = 0; s < kNumReverbSlots; ++s)
        if (impl.reverbPending[s] && (operationSet == 0 || impl.reverbPendingSet[s] == operationSet))
            impl.ApplyReverb(s);
    // Voices of other sets move to the front in their old order. For sets 1, 2, 1 and a commit of
    // 1, the second voice moves to place 0 and the list shrinks to one.
    size_t keep = 0;
    for (SourceVoice::State* v : impl.pending) {
        if (operationSet == 0 || v->pendingSet == operationSet) {
            v->listedPending = false;
            impl.Apply(*v);
        } else {
            impl.pending[keep++] = v;
        }
    }
    impl.pending.resize(keep);
    alProcessUpdatesSOFT();
}

} // namespace Zint::Audio
