/*
 * Plays one voice through OpenAL sources and keeps its state in a State record that the device
 * also works on. SubmitBuffer and FlushSourceBuffers act on the sources at once under the device
 * lock, push start and end events and wake the device. Start, Stop and the setters only store the
 * wanted value and mark the record with a kind of change and an operation set. Use() comes before
 * the OpenAL calls on each path.
 */
#include "Platform/audio/DeviceImpl.h"

#include <algorithm>
#include <cmath>

namespace Zint::Audio {

SampleData::~SampleData()
{
    if (m_Owner && m_Buffer) {
        m_Owner->Use();
        alDeleteBuffers(1, &m_Buffer);
    }
}

SourceVoice::~SourceVoice()
{
    if (!m_Owner || !m_State)
        return;
    Device::Impl& impl = *m_Owner;
    State* v = m_State.get();
    {
        // Events are delivered under the lock, so none of this voice is in flight once it is held.
        std::lock_guard<std::mutex> guard(impl.lock);
        impl.voices.erase(std::remove(impl.voices.begin(), impl.voices.end(), v), impl.voices.end());
        // Queued events point at the State, so any left behind could outlive it; their callbacks
        // are dropped, not delivered.
        impl.events.erase(std::remove_if(impl.events.begin(), impl.events.end(),
                                         [v](const Device::Impl::Event& e) { return e.voice == v; }),
                          impl.events.end());
    }
    impl.pending.erase(std::remove(impl.pending.begin(), impl.pending.end(), v), impl.pending.end());
    impl.Use();
    alSourceStopv(v->numSources, v->sources);
    // OpenAL refuses to change the buffer of a playing source, hence the stop first, and to delete
    // a buffer that a source still holds, hence the detach before the data is released below.
    for (int i = 0; i < v->numSources; ++i)
        alSourcei(v->sources[i], AL_BUFFER, 0);
    alDeleteSources(v->numSources, v->sources);
    if (v->directFilter)
        alDeleteFilters(1, &v->directFilter);
    if (v->sendFilter)
        alDeleteFilters(1, &v->sendFilter);
    v->data.reset();
}

bool SourceVoice::SubmitBuffer(std::shared_ptr<SampleData> data, uint32_t playBegin, bool looped, void* context)
{
    if (!data || data->GetFormat().channels != m_Format.channels || playBegin >= data->GetFrames())
        return false;
    Device::Impl& impl = *m_Owner;
    State& v = *m_State;
    impl.Use();
    std::lock_guard<std::mutex> guard(impl.lock);
    if (v.queued)
        return false;
    // The previous buffer may still be attached after it has played out, so the sources are
    // stopped before they take the new one; the offset set below then applies at the next play.
    alSourceStopv(v.numSources, v.sources);
    alSourceRewindv(v.numSources, v.sources);
    for (int i = 0; i < v.numSources; ++i) {
        alSourcei(v.sources[i], AL_BUFFER, ALint(data->GetBufferId()));
        alSourcei(v.sources[i], AL_LOOPING, looped ? AL_TRUE : AL_FALSE);
        alSourcei(v.sources[i], AL_SAMPLE_OFFSET, ALint(playBegin));
    }
    v.data = std::move(data);
    v.playBegin = playBegin;
    v.looped = looped;
    v.context = context;
    v.queued = true;
    v.ended = false;
    v.startReported = false;
    v.everPlayed = false;
    // Start sets wantStarted before its operation set is committed, so the test is on started;
    // otherwise a waiting Start would play early.
    if (v.started) {
        impl.PlaySources(v.sources, v.numSources);
        v.everPlayed = true;
        v.startReported = true;
        impl.events.push_back({&v, false, context});
        impl.Wake();
    }
    return true;
}

bool SourceVoice::HasQueuedBuffer() const
{
    std::lock_guard<std::mutex> guard(m_Owner->lock);
    return m_State->queued;
}

void SourceVoice::FlushSourceBuffers()
{
    Device::Impl& impl = *m_Owner;
    State& v = *m_State;
    impl.Use();
    std::lock_guard<std::mutex> guard(impl.lock);
    alSourceStopv(v.numSources, v.sources);
    alSourceRewindv(v.numSources, v.sources);
    for (int i = 0; i < v.numSources; ++i)
        alSourcei(v.sources[i], AL_BUFFER, 0);
    // A buffer that played out is no longer queued and has reported its end already, so only one
    // cut short adds an event.
    if (v.queued) {
        impl.events.push_back({&v, true, v.context});
        impl.Wake();
    }
    v.queued = false;
    v.ended = false;
    v.everPlayed = false;
    v.data.reset();
}

void SourceVoice::Start(uint32_t operationSet)
{
    m_State->wantStarted = true;
    m_Owner->Mark(*m_State, Device::Impl::kRun, operationSet);
}

void SourceVoice::Stop(uint32_t operationSet)
{
    m_State->wantStarted = false;
    m_Owner->Mark(*m_State, Device::Impl::kRun, operationSet);
}

bool SourceVoice::IsStarted() const { return m_State->wantStarted; }

uint64_t SourceVoice::GetSamplesPlayed() const
{
    Device::Impl& impl = *m_Owner;
    const State& v = *m_State;
    std::lock_guard<std::mutex> guard(impl.lock);
    if (!v.data)
        return 0;
    // A source that has played out reports offset 0, so the full length stands in for it; before
    // the first play the offset given to SubmitBuffer is returned.
    if (v.ended)
        return v.data->GetFrames();
    if (!v.everPlayed)
        return v.playBegin;
    impl.Use();
    ALint offset = 0;
    alGetSourcei(v.sources[0], AL_SAMPLE_OFFSET, &offset);
    return uint64_t(std::max(0, offset));
}

// Setters leave a voice untouched when the value does not change, so an update that recomputes every
// voice sends the mixer only what moved.
void SourceVoice::SetVolume(float volume, uint32_t operationSet)
{
    if (m_State->volume == volume)
        return;
    m_State->volume = volume;
    m_Owner->Mark(*m_State, Device::Impl::kGains, operationSet);
}

float SourceVoice::GetVolume() const { return m_State->volume; }

void SourceVoice::SetFrequencyRatio(float ratio, uint32_t operationSet)
{
    // Clamped before the comparison, so 5 followed by 6 counts as no change: both are 4.
    ratio = std::clamp(ratio, 0.0f, 4.0f);
    if (m_State->ratio == ratio)
        return;
    m_State->ratio = ratio;
    m_Owner->Mark(*m_State, Device::Impl::kRatio, operationSet);
}

float SourceVoice::GetFrequencyRatio() const { return m_State->ratio; }

void SourceVoice::SetOutputMatrix(const float* levels, int count, uint32_t operationSet)
{
    if (!levels)
        return;
    State& v = *m_State;
    // A mono voice has two sources and needs two levels, a stereo voice one source and four; with
    // fewer levels than that nothing changes.
    if (std::equal(levels, levels + std::min(count, v.numSources == 2 ? 2 : 4), v.matrix))
        return;
    if (v.numSources == 2 && count >= 2) {
        v.matrix[0] = levels[0];
        v.matrix[1] = levels[1];
    } else if (v.numSources == 1 && count >= 4) {
        v.matrix[0] = levels[0];
        v.matrix[1] = levels[1];
        v.matrix[2] = levels[2];
        v.matrix[3] = levels[3];
    } else {
        return;
    }
    m_Owner->Mark(v, Device::Impl::kGains, operationSet);
}

void SourceVoice::GetOutputMatrix(float* levels, int count) const
{
    for (int i = 0; levels && i < count && i < 4; ++i)
        levels[i] = m_State->matrix[i];
}

void SourceVoice::SetSendLevel(float level, uint32_t operationSet)
{
    if (m_Send < 0 || m_State->sendLevel == level)
        return;
    m_State->sendLevel = level;
    m_Owner->Mark(*m_State, Device::Impl::kSend, operationSet);
}

void SourceVoice::SetFilterFrequency(float frequency, uint32_t operationSet)
{
    // Steps of the filter smaller than a thousandth are not heard; the open filter is always applied.
    const float was = m_State->filter;
    // The step is measured from the last accepted value, so slow drift adds up until it counts.
    // From 0.5 to 0.5004 is skipped, but 0.9996 to 1 goes through because it opens the filter.
    if (was == frequency || (std::fabs(was - frequency) < 1e-3f && (was < 1.0f) == (frequency < 1.0f)))
        return;
    m_State->filter = frequency;
    m_Owner->Mark(*m_State, Device::Impl::kFilter, operationSet);
}

float SourceVoice::GetFilterFrequency() const { return m_State->filter; }

} // namespace Zint::Audio
