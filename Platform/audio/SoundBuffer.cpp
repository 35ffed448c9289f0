/*
 * Plays PCM through OpenAL sources, with a volume, a pan, a pitch and a 3D placement for each
 * buffer. A device validates a description, creates one source or a left and right pair, and hands
 * out a buffer whose state it also lists by raw pointer. From there the data takes one of two
 * paths: a plain buffer uploads its bytes once and attaches them, while a stream buffer queues a
 * segment for each unlocked region and keeps its cursor as running byte totals. Those totals, the
 * segment queue and the list of streams are worked on under the device's lock, and Use comes
 * before the OpenAL calls of the public methods. Listener and 3D changes apply at once or wait for
 * a common commit.
 */
#include "Platform/audio/DeviceImpl.h"

#include "Platform/win32/Event.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint::Audio {

namespace {

constexpr float kSpeedOfSound = 343.3f;   // metres a second

// Whatever is not 8-bit is taken as 16-bit and whatever is not mono as stereo; CreateBuffer has
// already refused other formats.
ALenum FormatOf(uint16_t channels, uint16_t bits)
{
    if (channels == 1)
        return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// The editor's world is left-handed (z forward); OpenAL's space is right-handed (-z forward).
void SetVector(ALuint source, ALenum param, const Vector3f& v) { alSource3f(source, param, v.x, v.y, -v.z); }

float Length(const Vector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vector3f Minus(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The gain of one side of a pair. A pan of -600 leaves the left side at 1.0 and turns the right
// side down to GainOfVolume(-600), about 0.50.
float PanGain(int32_t pan, bool right)
{
    // Pan only turns the far side down.
    if (right ? pan < 0 : pan > 0)
        return GainOfVolume(-std::abs(pan));
    return 1.0f;
}

// True when the buffer asked for silence past its maximum distance and lies beyond it; exactly at
// that distance it still sounds. A head-relative position is already measured from the listener,
// so its own length is the distance.
bool Muted(const SoundBuffer::State& b, const Listener3DParams& listener)
{
    if (!(b.caps & kBufferMute3DAtMaxDistance) || b.params.mode == kMode3DDisabled)
        return false;
    const Vector3f& at = b.params.position;
    const float d = b.params.mode == kMode3DHeadRelative ? Length(at) : Length(Minus(at, listener.position));
    return d > b.params.maxDistance;
}

ALint SourceState(ALuint source)
{
    // A query that fails leaves this value in place, so the source then reads as not yet started.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

void DeleteSegment(const SoundBuffer::State::Segment& s)
{
    // Both lanes of an unsplit segment name the same buffer, so the comparison keeps one name from
    // being deleted twice.
    alDeleteBuffers(1, &s.ids[0]);
    if (s.ids[1] != s.ids[0])
        alDeleteBuffers(1, &s.ids[1]);
}

} // namespace

// Turns an attenuation into a linear amplitude. Input at or below kVolumeMin gives exact silence
// instead of a tiny gain, and positive input is held at 1.0, so nothing is amplified.
float GainOfVolume(int32_t hundredthsDb)
{
    if (hundredthsDb <= kVolumeMin)
        return 0.0f;
    if (hundredthsDb >= 0)
        return 1.0f;
    // 20 dB is a factor of ten in amplitude, and 20 dB is 2000 hundredths: -2000 gives 0.1 and
    // -600 gives about 0.50.
    return std::pow(10.0f, float(hundredthsDb) / 2000.0f);
}

// Runs when the last buffer sharing the data lets go of it. OpenAL refuses to delete a buffer that
// is still attached to a source, so the holders' sources have to be gone by then.
BufferData::~BufferData()
{
    if (!owner || !ids[0])
        return;
    owner->Use();
    alDeleteBuffers(1, &ids[0]);
    if (ids[1] && ids[1] != ids[0])
        alDeleteBuffers(1, &ids[1]);
}

namespace {

// Uploads whole frames of `bytes` into the lanes' buffers: one buffer for the data as it is, or a
// buffer for each channel of a split buffer. False when the device refuses them.
bool Upload(const SoundBuffer::State& b, const uint8_t* bytes, uint32_t size, ALuint* ids)
{
    // The division drops an incomplete last frame: 10 bytes of 4-byte frames upload as 2 frames, 8
    // bytes.
    const uint32_t frames = size / b.blockAlign;
    const ALsizei rate = ALsizei(b.format.sampleRate);
    // Clears any older error, so that the checks below speak for this upload alone.
    alGetError();
    if (!b.split) {
        alBufferData(ids[0], FormatOf(b.format.channels, b.format.bitsPerSample), bytes, ALsizei(frames * b.blockAlign), rate);
        // Equal names mark a single buffer; the code that deletes the pair relies on this.
        ids[1] = ids[0];
        return alGetError() == AL_NO_ERROR;
    }
    // Pulls the interleaved channels apart. With 16-bit stereo a frame is 4 bytes and a sample 2,
    // so lane 0 takes bytes 0-1, 4-5 and so on, and lane 1 takes bytes 2-3, 6-7.
    const uint32_t sample = b.format.bitsPerSample / 8u;
    std::vector<uint8_t> lane(size_t(frames) * sample);
    for (int c = 0; c < 2; ++c) {
        for (uint32_t f = 0; f < frames; ++f)
            std::memcpy(&lane[f * sample], bytes + f * b.blockAlign + uint32_t(c) * sample, sample);
        alBufferData(ids[c], FormatOf(1, b.format.bitsPerSample), lane.data(), ALsizei(lane.size()), rate);
    }
    return alGetError() == AL_NO_ERROR;
}

// Buffers that are not stream buffers: the data reaches the device (silence when nothing was written)
// and the sources hold it.
bool EnsureData(SoundBuffer::State& b)
{
    BufferData& data = *b.data;
    // The uploaded flag belongs to the data, which duplicates share, while the attached flag
    // belongs to one buffer. The first duplicate to get here uploads for all of them, and the
    // others merely attach.
    if (!data.uploaded) {
        alGenBuffers(b.split ? 2 : 1, data.ids);
        if (!Upload(b, data.bytes.data(), uint32_t(data.bytes.size()), data.ids))
            return false;
        data.uploaded = true;
        // Swapping with an empty vector gives the memory back, which clear() need not do. Lock
        // refuses uploaded data, so nobody asks for these bytes again.
        std::vector<uint8_t>().swap(data.bytes);
    }
    if (!b.attached) {
        // A split pair gets one channel's buffer on each source; a mono pair plays the same buffer
        // on both.
        for (int i = 0; i < b.numSources; ++i)
            alSourcei(b.sources[i], AL_BUFFER, ALint(data.ids[b.split ? i : 0]));
        b.attached = true;
    }
    return true;
}

} // namespace

// ---- Impl ----

void Device::Impl::ApplyGains(SoundBuffer::State& b)
{
    // Muting by distance overrides the volume without changing it, so the set volume returns once
    // the buffer is in range again.
    const float v = b.muted ? 0.0f : GainOfVolume(b.volume);
    // Volume and pan multiply: volume -600 with pan 600 gives about 0.25 on the left and 0.50 on
    // the right. A buffer with one source has no pan control, because CreateBuffer refuses pan on
    // 3D buffers and splits stereo that asks for it.
    if (b.numSources == 2) {
        alSourcef(b.sources[0], AL_GAIN, v * PanGain(b.pan, false));
        alSourcef(b.sources[1], AL_GAIN, v * PanGain(b.pan, true));
    } else {
        alSourcef(b.sources[0], AL_GAIN, v);
    }
}

// Sends the whole 3D record to the buffer's one source, then works out the muting anew. It reads
// the listener too, so the listener has to be up to date first.
void Device::Impl::Apply3D(SoundBuffer::State& b)
{
    const Buffer3DParams& p = b.params;
    const ALuint s = b.sources[0];
    // With 3D off, the source sits on the listener's head with no distance model and a full-circle
    // cone, so neither place nor direction changes its level.
    if (p.mode == kMode3DDisabled) {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(s, AL_DISTANCE_MODEL, AL_NONE);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
        alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
    } else {
        alSourcei(s, AL_SOURCE_RELATIVE, p.mode == kMode3DHeadRelative ? AL_TRUE : AL_FALSE);
        alSourcei(s, AL_DISTANCE_MODEL, AL_INVERSE_DISTANCE_CLAMPED);
        SetVector(s, AL_POSITION, p.position);
        SetVector(s, AL_VELOCITY, p.velocity);
        // OpenAL refuses negative distances, and the maximum must not fall below the minimum: a
        // minimum of 5 with a maximum of 2 is sent as 5 and 5.
        const float minimum = std::max(p.minDistance, 0.0f);
        alSourcef(s, AL_REFERENCE_DISTANCE, minimum);
        alSourcef(s, AL_MAX_DISTANCE, std::max(p.maxDistance, minimum));
        alSourcef(s, AL_ROLLOFF_FACTOR, std::max(listener.rolloffFactor, 0.0f));
        alSourcef(s, AL_CONE_INNER_ANGLE, float(std::min(p.insideConeAngle, 360u)));
        alSourcef(s, AL_CONE_OUTER_ANGLE, float(std::min(p.outsideConeAngle, 360u)));
        alSourcef(s, AL_CONE_OUTER_GAIN, GainOfVolume(p.coneOutsideVolume));
        SetVector(s, AL_DIRECTION, p.coneOrientation);
    }
    // A new position, mode or maximum distance can change the verdict, so it is renewed before the
    // gains go out.
    b.muted = Muted(b, listener);
    ApplyGains(b);
}

void Device::Impl::ApplyListener()
{
    const Listener3DParams& l = listener;
    alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
    alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
    const ALfloat orientation[6] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(std::max(l.dopplerFactor, 0.0f));
    // The listener works in world units, so the speed is converted from metres: at 0.5 metres a
    // unit it becomes 686.6 units a second. The lower bound keeps a zero factor from dividing by
    // zero.
    alSpeedOfSound(kSpeedOfSound / std::max(l.distanceFactor, 1e-6f));
    // OpenAL keeps the rolloff on the source and not on the listener, so a new factor has to be
    // sent to the 3D buffers one by one. A moved listener can also bring buffers into or out of
    // range; gains are sent only where that changed.
    for (SoundBuffer::State* b : buffers3D) {
        if (b->params.mode != kMode3DDisabled)
            alSourcef(b->sources[0], AL_ROLLOFF_FACTOR, std::max(l.rolloffFactor, 0.0f));
        if (const bool muted = Muted(*b, l); muted != b->muted) {
            b->muted = muted;
            ApplyGains(*b);
        }
    }
}

// Bytes played since the cursor was last set, as a running total that does not wrap at the
// buffer's size. The caller holds the device's lock.
uint64_t Device::Impl::PlayedLocked(SoundBuffer::State& b)
{
    switch (SourceState(b.sources[0])) {
    // A stopped source reports offset 0, which would throw the cursor back, so the end of the
    // queued data is given instead.
    case AL_STOPPED: return b.queuedTotal;   // ran out of queued data
    case AL_INITIAL: return b.consumedTotal;
    default: {
        // The offset counts from the oldest segment still on the source, so the bytes already
        // taken off are added: 4000 consumed and frame 250 of 4-byte frames make 5000.
        ALint frame = 0;
        alGetSourcei(b.sources[0], AL_SAMPLE_OFFSET, &frame);
        return std::min(b.queuedTotal, b.consumedTotal + uint64_t(std::max(frame, 0)) * b.blockAlign);
    }
    }
}

// Takes played segments off the sources and keeps their OpenAL buffers for reuse. The caller holds
// the device's lock.
void Device::Impl::ReclaimLocked(SoundBuffer::State& b)
{
    // A source that ran dry counts everything as played: all of it comes off, and the source starts
    // afresh at the next queued segment.
    const bool dry = SourceState(b.sources[0]) == AL_STOPPED;
    ALint processed = ALint(b.queue.size());
    if (!dry)
        for (int i = 0; i < b.numSources; ++i) {
            // The lanes of a pair may report different counts; taking the smaller keeps both
            // queues equal. With 3 done on one and 2 on the other, 2 come off.
            ALint n = 0;
            alGetSourcei(b.sources[i], AL_BUFFERS_PROCESSED, &n);
            processed = std::min(processed, n);
        }
    for (ALint k = 0; k < processed; ++k) {
        // OpenAL unqueues from the front, in the order of this queue, so the front record
        // describes the buffers that come off.
        const SoundBuffer::State::Segment s = b.queue.front();
        b.queue.pop_front();
        for (int i = 0; i < b.numSources; ++i) {
            ALuint id = 0;
            alSourceUnqueueBuffers(b.sources[i], 1, &id);
        }
        // The source's offset shrinks by this segment when it is unqueued; adding its bytes here
        // keeps the total in PlayedLocked steady.
        b.consumedTotal += s.bytes;
        b.spare.push_back(s);
    }
    // Rewinding leaves the stopped state, after which PlayedLocked reads the consumed total.
    // Without it, data queued later would count as played at once.
    if (dry)
        alSourceRewindv(b.numSources, b.sources);
}

// Sets the events of the positions passed since the last look. The caller holds the device's lock.
void Device::Impl::NotifyLocked(SoundBuffer::State& b)
{
    if (b.notify.empty())
        return;
    // A playing buffer that has played out all that was queued passes no more positions; its events
    // are set at every look until data comes, so whoever fills it tries again.
    if (b.wantPlaying && SourceState(b.sources[0]) == AL_STOPPED) {
        for (const NotifyPosition& n : b.notify)
            if (n.event)
                n.event->Set();
    }
    const uint64_t played = PlayedLocked(b);
    if (played <= b.notifiedTotal)
        return;
    // Signed, because the subtraction of an offset from a position may go below zero.
    const int64_t size = b.size;
    // The totals start at 0 when the cursor is set; adding the ring base turns them into positions
    // on an endlessly repeated buffer.
    const int64_t from = int64_t(b.ringBase + b.notifiedTotal), to = int64_t(b.ringBase + played);
    // Positions o + k * size below x, for k from 0.
    auto below = [size](int64_t x, int64_t o) { return x > o ? (x - o - 1) / size + 1 : 0; };
    // An event is due when more of its repeats lie below the new position than below the old. With
    // size 1000 and offset 200, going from 1100 to 1300 raises the count from 1 to 2. Several
    // passes within one look set the event once.
    for (const NotifyPosition& n : b.notify)
        if (n.event && below(to, n.offset) > below(from, n.offset))
            n.event->Set();
    b.notifiedTotal = played;
}

// ---- Device ----

std::unique_ptr<SoundBuffer> Device::CreateSoundBuffer(const BufferDesc& desc, int& result)
{
    return CreateBuffer(desc, nullptr, result);
}

// Builds a buffer, with its own data or with data shared from a duplicate's original. On failure
// it returns null, with the reason in result and the sources it made deleted again.
std::unique_ptr<SoundBuffer> Device::CreateBuffer(const BufferDesc& desc, std::shared_ptr<BufferData> shared, int& result)
{
    const PcmFormat& f = desc.format;
    const bool is3D = (desc.caps & kBufferCtrl3D) != 0;
    result = kBufferErrInvalidParam;
    if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.sampleRate == 0 ||
        f.sampleRate > kFrequencyMax)
        return nullptr;
    const uint32_t blockAlign = uint32_t(f.channels) * f.bitsPerSample / 8u;
    // The size must hold at least one frame and fit the signed sizes OpenAL takes. A 3D buffer has
    // to be mono and cannot be panned, since its place decides how it spreads over the outputs.
    if (desc.bytes < blockAlign || desc.bytes > uint32_t(INT32_MAX) || (is3D && f.channels != 1) ||
        (is3D && (desc.caps & kBufferCtrlPan)))
        return nullptr;
    Impl& impl = *m_Impl;
    impl.Use();
    auto state = std::make_shared<SoundBuffer::State>();
    SoundBuffer::State& b = *state;
    b.is3D = is3D;
    b.stream = (desc.caps & kBufferCtrlPositionNotify) != 0;
    b.split = !is3D && f.channels == 2 && (desc.caps & kBufferCtrlPan);
    // One source for 3D and for unsplit stereo; two for mono and for split stereo.
    b.numSources = is3D || (f.channels == 2 && !b.split) ? 1 : 2;
    b.caps = desc.caps;
    b.format = f;
    b.blockAlign = blockAlign;
    b.size = desc.bytes;
    alGetError();
    alGenSources(b.numSources, b.sources);
    if (alGetError() != AL_NO_ERROR) {
        result = kBufferErrOutOfMemory;
        return nullptr;
    }
    for (int i = 0; i < b.numSources; ++i) {
        const ALuint s = b.sources[i];
        if (is3D)
            continue;
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(s, AL_DISTANCE_MODEL, AL_NONE);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        // A pair sits one unit to the left and to the right of the head, without attenuation. A
        // lone stereo source sends its channels straight to the matching outputs.
        if (b.numSources == 2)
            alSource3f(s, AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        else
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    if (b.stream) {
        // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
        b.ring.assign(desc.bytes, f.bitsPerSample == 8 ? 0x80 : 0x00);
    } else if (shared) {
        b.data = std::move(shared);
    } else {
        b.data = std::make_shared<BufferData>();
        b.data->owner = m_Impl;
        b.data->bytes.assign(desc.bytes, f.bitsPerSample == 8 ? 0x80 : 0x00);
    }
    if (is3D) {
        impl.Apply3D(b);
        // The lists hold plain pointers into the shared state. They stay valid when the
        // SoundBuffer is moved about, and its destructor removes them.
        impl.buffers3D.push_back(&b);
    } else {
        impl.ApplyGains(b);
    }
    // Catches an error from any of the source settings above. Nothing was listed after this
    // buffer, so pop_back removes exactly its own entry.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(b.numSources, b.sources);
        if (is3D)
            impl.buffers3D.pop_back();
        result = kBufferErrDevice;
        return nullptr;
    }
    if (b.stream) {
        // The list of streams is shared with the callback thread, hence the lock. Listing comes
        // after the last check, so no failure has to undo it.
        std::lock_guard<std::mutex> guard(impl.lock);
        impl.streams.push_back(&b);
    }
    std::unique_ptr<SoundBuffer> buffer(new SoundBuffer());
    buffer->m_Owner = m_Impl;
    buffer->m_Desc = desc;
    buffer->m_State = std::move(state);
    result = kBufferOk;
    return buffer;
}

std::unique_ptr<SoundBuffer> Device::DuplicateSoundBuffer(const SoundBuffer& original, int& result)
{
    const SoundBuffer::State& from = *original.m_State;
    // A stream buffer has no shared data to hand on, and OpenAL buffers of another device cannot
    // be used here.
    if (from.stream || (from.caps & kBufferCtrlFx) || original.m_Owner != m_Impl) {
        result = kBufferErrInvalidCall;
        return nullptr;
    }
    // The duplicate shares the samples but starts from the description, so volume, pan, frequency
    // and 3D values are at their defaults and not those of the original.
    return CreateBuffer(original.m_Desc, from.data, result);
}

int Device::SetListener3D(const Listener3DParams& params, bool deferred)
{
    Impl& impl = *m_Impl;
    impl.deferredListener = params;
    if (deferred) {
        impl.listenerPending = true;
        return kBufferOk;
    }
    // Values set at once replace a listener that was still waiting for the commit.
    impl.listenerPending = false;
    impl.listener = params;
    impl.Use();
    impl.ApplyListener();
    return kBufferOk;
}

const Listener3DParams& Device::GetListener3D() const { return m_Impl->listener; }

void Device::CommitDeferredSettings()
{
    Impl& impl = *m_Impl;
    impl.Use();
    // Holds the changes back until alProcessUpdatesSOFT, so that the listener and the buffers move
    // together in the mix.
    alDeferUpdatesSOFT();
    // The listener goes first, because Apply3D takes the rolloff and the muting distance from it.
    if (impl.listenerPending) {
        impl.listener = impl.deferredListener;
        impl.listenerPending = false;
        impl.ApplyListener();
    }
    for (SoundBuffer::State* b : impl.deferred3D) {
        b->params = b->deferredParams;
        b->hasDeferred = false;
        impl.Apply3D(*b);
    }
    impl.deferred3D.clear();
    alProcessUpdatesSOFT();
}

uint32_t Device::GetSpeakerConfig() const { return m_Impl->speakerConfig; }
void Device::SetSpeakerConfig(uint32_t config) { m_Impl->speakerConfig = config; }

// ---- SoundBuffer ----

SoundBuffer::~SoundBuffer()
{
    if (!m_Owner || !m_State)
        return;
    Device::Impl& impl = *m_Owner;
    State* b = m_State.get();
    // The buffer leaves the lists before its sources are deleted, so that neither the callback
    // thread nor a listener update reaches a dead source.
    if (b->stream) {
        std::lock_guard<std::mutex> guard(impl.lock);
        impl.streams.erase(std::remove(impl.streams.begin(), impl.streams.end(), b), impl.streams.end());
    }
    if (b->is3D) {
        impl.buffers3D.erase(std::remove(impl.buffers3D.begin(), impl.buffers3D.end(), b), impl.buffers3D.end());
        impl.deferred3D.erase(std::remove(impl.deferred3D.begin(), impl.deferred3D.end(), b), impl.deferred3D.end());
    }
    impl.Use();
    // Stopping and detaching free the OpenAL buffers from the sources; while attached they could
    // not be deleted.
    alSourceStopv(b->numSources, b->sources);
    for (int i = 0; i < b->numSources; ++i)
        alSourcei(b->sources[i], AL_BUFFER, 0);
    alDeleteSources(b->numSources, b->sources);
    for (const State::Segment& s : b->queue)
        DeleteSegment(s);
    for (const State::Segment& s : b->spare)
        DeleteSegment(s);
    // Comes after the sources are gone, since this may be the last holder and delete the OpenAL
    // buffers. Duplicates keep the data alive.
    b->data.reset();
}

bool SoundBuffer::IsStreamBuffer() const { return m_State->stream; }

int SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                      uint32_t* secondBytes)
{
    State& b = *m_State;
    if (!first || !firstBytes)
        return kBufferErrInvalidParam;
    if (b.failLocks > 0) {
        --b.failLocks;
        return kBufferErrDevice;
    }
    // One lock at a time. The stream test has to come first, because a stream buffer has no data
    // object.
    if (b.locked || (!b.stream && b.data->uploaded))
        return kBufferErrInvalidCall;
    // Zero bytes mean the whole buffer only from offset 0; with another offset they are refused
    // below.
    if (bytes == 0 && offset == 0)
        bytes = b.size;
    if (offset >= b.size || bytes == 0 || bytes > b.size)
        return kBufferErrInvalidParam;
    if (b.stream) {
        // Refused before anything is written: a stream region starts where the queued data ends and
        // fits in what is not waiting to be played.
        Device::Impl& impl = *m_Owner;
        impl.Use();
        std::lock_guard<std::mutex> guard(impl.lock);
        impl.ReclaimLocked(b);
        // With size 8000, base 0 and 10000 bytes queued so far, the region has to start at 2000.
        if (offset != uint32_t((b.ringBase + b.queuedTotal) % b.size))
            return kBufferErrInvalidParam;
        // With 10000 bytes queued and 7000 played, 3000 of 8000 still wait, so up to 5000 may be
        // locked.
        if (bytes > b.size - (b.queuedTotal - impl.PlayedLocked(b)))
            return kBufferErrInvalidCall;
    }
    uint8_t* memory = b.stream ? b.ring.data() : b.data->bytes.data();
    // The part before the end; the rest wraps to the start. Locking 3000 bytes at 6000 of 8000
    // gives 2000 there and 1000 from offset 0.
    const uint32_t head = std::min(bytes, b.size - offset);
    *first = memory + offset;
    *firstBytes = head;
    if (second)
        *second = bytes > head ? memory : nullptr;
    if (secondBytes)
        *secondBytes = bytes - head;
    b.locked = true;
    return kBufferOk;
}

int SoundBuffer::Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    State& b = *m_State;
    if (!b.locked)
        return kBufferErrInvalidCall;
    // Cleared whatever follows, so after a failed Unlock a new Lock is needed.
    b.locked = false;
    Device::Impl& impl = *m_Owner;
    impl.Use();
    // The caller wrote straight into the data's memory, so the regions passed in are not looked at
    // and the whole buffer is uploaded.
    if (!b.stream)
        return EnsureData(b) ? kBufferOk : kBufferErrDevice;

    std::lock_guard<std::mutex> guard(impl.lock);
    impl.ReclaimLocked(b);
    const std::pair<void*, uint32_t> regions[2] = {{first, firstBytes}, {second, secondBytes}};
    // Taken once for both regions. Playback can only shrink the true figure meanwhile, so the
    // limit below errs on the strict side.
    uint64_t waiting = b.queuedTotal - impl.PlayedLocked(b);
    for (const auto& [at, n] : regions) {
        if (n == 0)
            continue;
        const uint8_t* p = static_cast<const uint8_t*>(at);
        // Worked out anew for each region: once 2000 bytes at 6000 of 8000 are queued, the second
        // region is expected at offset 0. If the second is refused, the first stays queued.
        const uint32_t offset = uint32_t((b.ringBase + b.queuedTotal) % b.size);
        if (p != b.ring.data() + offset || n > b.size - offset || n % b.blockAlign)
            return kBufferErrInvalidParam;
        if (waiting + n > b.size)
            return kBufferErrInvalidCall;
        State::Segment s{};
        // Reuses the buffers of a played segment where there are some, so steady streaming soon
        // needs no new ones.
        if (!b.spare.empty()) {
            s = b.spare.back();
            b.spare.pop_back();
        } else {
            alGenBuffers(1, &s.ids[0]);
            s.ids[1] = s.ids[0];
            if (b.split)
                alGenBuffers(1, &s.ids[1]);
        }
        if (!Upload(b, p, n, s.ids)) {
            b.spare.push_back(s);
            return kBufferErrDevice;
        }
        s.bytes = n;
        for (int i = 0; i < b.numSources; ++i)
            alSourceQueueBuffers(b.sources[i], 1, &s.ids[b.split ? i : 0]);
        b.queue.push_back(s);
        b.queuedTotal += n;
        waiting += n;
    }
    // Starts a buffer that was told to play while empty, or that ran dry.
    if (b.wantPlaying && SourceState(b.sources[0]) != AL_PLAYING && !b.queue.empty())
        impl.PlaySources(b.sources, b.numSources);
    return kBufferOk;
}

int SoundBuffer::Play(bool looping)
{
    State& b = *m_State;
    Device::Impl& impl = *m_Owner;
    impl.Use();
    b.looping = looping;
    if (b.stream) {
        std::lock_guard<std::mutex> guard(impl.lock);
        // Remembered even when nothing is queued; Unlock then starts the sources as soon as data
        // arrives.
        b.wantPlaying = true;
        impl.ReclaimLocked(b);
        if (!b.queue.empty() && SourceState(b.sources[0]) != AL_PLAYING)
            impl.PlaySources(b.sources, b.numSources);
        return kBufferOk;
    }
    // Playing before any Unlock uploads the bytes as they stand, after which Lock is refused.
    if (!EnsureData(b))
        return kBufferErrDevice;
    // Set before the check for a playing source, so a second Play can switch looping on or off
    // without a restart.
    for (int i = 0; i < b.numSources; ++i)
        alSourcei(b.sources[i], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    const ALint state = SourceState(b.sources[0]);
    if (state == AL_PLAYING)
        return kBufferOk;
    // A cursor set while the buffer was idle takes effect here; -1 means none is waiting. Without
    // one, a paused source goes on where it was.
    if (b.pendingFrame >= 0) {
        if (state == AL_STOPPED)
            alSourceRewindv(b.numSources, b.sources);
        for (int i = 0; i < b.numSources; ++i)
            alSourcei(b.sources[i], AL_SAMPLE_OFFSET, ALint(b.pendingFrame));
        b.pendingFrame = -1;
    }
    impl.PlaySources(b.sources, b.numSources);
    return kBufferOk;
}

int SoundBuffer::Stop()
{
    State& b = *m_State;
    Device::Impl& impl = *m_Owner;
    impl.Use();
    if (b.stream) {
        std::lock_guard<std::mutex> guard(impl.lock);
        b.wantPlaying = false;
        // Pausing keeps the offset, where stopping the source would lose it and make the queue
        // count as played.
        if (SourceState(b.sources[0]) == AL_PLAYING)
            alSourcePausev(b.numSources, b.sources);
        return kBufferOk;
    }
    if (SourceState(b.sources[0]) == AL_PLAYING)
        alSourcePausev(b.numSources, b.sources);
    return kBufferOk;
}

uint32_t SoundBuffer::GetStatus() const
{
    const State& b = *m_State;
    bool playing = false;
    if (b.stream) {
        std::lock_guard<std::mutex> guard(m_Owner->lock);
        // The wish to play is reported, not the source's state, so a stream that has run dry still
        // counts as playing.
        playing = b.wantPlaying;
    } else {
        m_Owner->Use();
        playing = SourceState(b.sources[0]) == AL_PLAYING;
    }
    return playing ? kBufferPlaying | (b.looping ? kBufferLooping : 0u) : 0u;
}

int SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const
{
    State& b = *m_State;
    Device::Impl& impl = *m_Owner;
    impl.Use();
    uint32_t cursor = 0, next = 0;
    if (b.stream) {
        std::lock_guard<std::mutex> guard(impl.lock);
        // With size 8000, base 1000, 9000 bytes played and 12000 queued, the play cursor is 2000
        // and the write cursor 5000.
        cursor = uint32_t((b.ringBase + impl.PlayedLocked(b)) % b.size);
        next = uint32_t((b.ringBase + b.queuedTotal) % b.size);
    } else {
        const ALint state = SourceState(b.sources[0]);
        if (state == AL_PLAYING || state == AL_PAUSED) {
            ALint frame = 0;
            alGetSourcei(b.sources[0], AL_SAMPLE_OFFSET, &frame);
            cursor = uint32_t(std::max(frame, 0)) * b.blockAlign;
        } else if (b.pendingFrame >= 0) {
            cursor = uint32_t(b.pendingFrame) * b.blockAlign;
        }
        next = cursor;
    }
    if (play)
        *play = cursor;
    if (write)
        *write = next;
    return kBufferOk;
}

int SoundBuffer::SetCurrentPosition(uint32_t offset)
{
    State& b = *m_State;
    Device::Impl& impl = *m_Owner;
    if (offset >= b.size)
        return kBufferErrInvalidParam;
    impl.Use();
    if (b.stream) {
        std::lock_guard<std::mutex> guard(impl.lock);
        if (b.wantPlaying || offset % b.blockAlign)
            return b.wantPlaying ? kBufferErrInvalidCall : kBufferErrInvalidParam;
        // Detaching is refused on a playing or paused source, so the stop comes first. The rewind
        // leaves the initial state, in which PlayedLocked reads the fresh totals.
        alSourceStopv(b.numSources, b.sources);
        alSourceRewindv(b.numSources, b.sources);
        for (int i = 0; i < b.numSources; ++i)
            alSourcei(b.sources[i], AL_BUFFER, 0);
        for (const State::Segment& s : b.queue)
            b.spare.push_back(s);
        b.queue.clear();
        // The totals restart at 0 and the base carries the new cursor; the next Lock has to start
        // at this offset.
        b.ringBase = offset;
        b.queuedTotal = b.consumedTotal = b.notifiedTotal = 0;
        return kBufferOk;
    }
    // Rounds down to a whole frame: byte 10 of 4-byte frames becomes frame 2.
    const int64_t frame = offset / b.blockAlign;
    const ALint state = b.attached ? SourceState(b.sources[0]) : AL_INITIAL;
    if (state == AL_PLAYING || state == AL_PAUSED) {
        // Both lanes move in the same mixing block.
        alDeferUpdatesSOFT();
        for (int i = 0; i < b.numSources; ++i)
            alSourcei(b.sources[i], AL_SAMPLE_OFFSET, ALint(frame));
        alProcessUpdatesSOFT();
        b.pendingFrame = -1;
    } else {
        // An idle source keeps no position for us, so the frame waits for the next Play;
        // GetCurrentPosition reports it until then.
        b.pendingFrame = frame;
    }
    return kBufferOk;
}

int SoundBuffer::SetVolume(int32_t hundredthsDb)
{
    State& b = *m_State;
    if (!(b.caps & kBufferCtrlVolume))
        return kBufferErrControlUnavailable;
    if (hundredthsDb < kVolumeMin || hundredthsDb > 0)
        return kBufferErrInvalidParam;
    if (b.volume != hundredthsDb) {
        b.volume = hundredthsDb;
        m_Owner->Use();
        m_Owner->ApplyGains(b);
    }
    return kBufferOk;
}

int32_t SoundBuffer::GetVolume() const { return m_State->volume; }

int SoundBuffer::SetPan(int32_t hundredthsDb)
{
    State& b = *m_State;
    if (!(b.caps & kBufferCtrlPan))
        return kBufferErrControlUnavailable;
    if (hundredthsDb < kPanLeft || hundredthsDb > kPanRight)
        return kBufferErrInvalidParam;
    if (b.pan != hundredthsDb) {
        b.pan = hundredthsDb;
        m_Owner->Use();
        m_Owner->ApplyGains(b);
    }
    return kBufferOk;
}

int32_t SoundBuffer::GetPan() const { return m_State->pan; }

int SoundBuffer::SetFrequency(uint32_t hertz)
{
    State& b = *m_State;
    if (!(b.caps & kBufferCtrlFrequency))
        return kBufferErrControlUnavailable;
    if (hertz != 0 && (hertz < kFrequencyMin || hertz > kFrequencyMax))
        return kBufferErrInvalidParam;
    b.frequency = hertz;
    // Playing 22050 Hz data at 44100 Hz gives a pitch of 2.0; 0 goes back to the data's own rate.
    const float pitch = hertz ? float(hertz) / float(b.format.sampleRate) : 1.0f;
    m_Owner->Use();
    for (int i = 0; i < b.numSources; ++i)
        alSourcef(b.sources[i], AL_PITCH, pitch);
    return kBufferOk;
}

uint32_t SoundBuffer::GetFrequency() const { return m_State->frequency ? m_State->frequency : m_State->format.sampleRate; }

int SoundBuffer::SetNotificationPositions(const std::vector<NotifyPosition>& positions)
{
    State& b = *m_State;
    if (!b.stream)
        return kBufferErrControlUnavailable;
    // The whole list is checked before any of it is taken, so a refusal leaves the old positions
    // in place.
    for (const NotifyPosition& n : positions)
        if (n.offset >= b.size || !n.event)
            return kBufferErrInvalidParam;
    std::lock_guard<std::mutex> guard(m_Owner->lock);
    if (b.wantPlaying)
        return kBufferErrInvalidCall;
    // The events are kept as plain pointers, so they have to outlive their stay in this list.
    b.notify = positions;
    return kBufferOk;
}

int SoundBuffer::Set3DParameters(const Buffer3DParams& params, bool deferred)
{
    State& b = *m_State;
    if (!b.is3D)
        return kBufferErrControlUnavailable;
    Device::Impl& impl = *m_Owner;
    b.deferredParams = params;
    if (deferred) {
        // The flag keeps a buffer from entering the list twice; later deferred values just
        // overwrite the waiting record.
        if (!b.hasDeferred) {
            b.hasDeferred = true;
            impl.deferred3D.push_back(&b);
        }
        return kBufferOk;
    }
    // A whole record set at once replaces what was deferred.
    if (b.hasDeferred) {
        b.hasDeferred = false;
        impl.deferred3D.erase(std::remove(impl.deferred3D.begin(), impl.deferred3D.end(), &b), impl.deferred3D.end());
    }
    b.params = params;
    impl.Use();
    impl.Apply3D(b);
    return kBufferOk;
}

int SoundBuffer::Set3DPosition(const Vector3f& position, bool deferred)
{
    State& b = *m_State;
    if (!b.is3D)
        return kBufferErrControlUnavailable;
    if (deferred) {
        // Builds on the record that is already waiting, so a deferred velocity followed by a
        // deferred position keeps both.
        Buffer3DParams p = b.hasDeferred ? b.deferredParams : b.params;
        p.position = position;
        return Set3DParameters(p, true);
    }
    b.params.position = position;
    // Written to the waiting record as well, or a later commit would put the old position back.
    b.deferredParams.position = position;
    m_Owner->Use();
    m_Owner->Apply3D(b);
    return kBufferOk;
}

int SoundBuffer::Set3DVelocity(const Vector3f& velocity, bool deferred)
{
    State& b = *m_State;
    if (!b.is3D)
        return kBufferErrControlUnavailable;
    if (deferred) {
        Buffer3DParams p = b.hasDeferred ? b.deferredParams : b.params;
        p.velocity = velocity;
        return Set3DParameters(p, true);
    }
    b.params.velocity = velocity;
    // As with the position, the waiting record follows, so a commit keeps this velocity.
    b.deferredParams.velocity = velocity;
    m_Owner->Use();
    m_Owner->Apply3D(b);
    return kBufferOk;
}

const Buffer3DParams& SoundBuffer::Get3DParameters() const { return m_State->params; }

void SoundBuffer::FailLocks(int count) { m_State->failLocks = std::max(0, count); }

} // namespace Zint::Audio
