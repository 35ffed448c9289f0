// Streams of the buffer-based back end and the one stream thread.
//
// The thread waits on a table of events: entry 0 ends it, entry 1 announces a change of the table, and
// every open stream has an entry whose event its buffer sets at each segment boundary. The UI thread
// changes the table only under the global lock, which the thread holds while it waits: it sets the
// changed event, which makes the thread leave the lock and wait for the change to be done.
//
// A stream leaves the table before anything of it is freed. The thread marks the stream it takes from
// the table while it still holds the global lock, and Close waits until the thread has let go of a
// marked stream, so a refill never runs on a stream that is closing or gone.
#include "Audio/AudioServerDS7.h"

#include "Audio/StreamDecoder.h"
#include "Kernel/Array.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace Zint {

namespace {

// At most this many segments are written by the refill after failed ones.
constexpr uint32_t kCatchUpSegments = 3;

struct StreamEntry {
    AudioStreamDS7* Stream = nullptr;
    int kind = 0;   // 0 exit, 1 changed, 2 stream
};

enum : int { kEntryExit = 0, kEntryChanged = 1, kEntryStream = 2 };

Array<StreamEntry> s_StreamEvents(0, 8);
Array<Event*> s_StreamHandles(0, 8);
std::unique_ptr<Event> s_StreamEventExit, s_StreamEventChanged, s_StreamChangeDone;
std::thread s_hStreamThread;
thread_local bool t_OnStreamThread = false;
std::mutex s_StreamSection;
std::atomic<AudioStreamDS7*> s_UpdateStream{nullptr};
std::atomic<bool> s_StreamClosed{true};

// The stream the thread has taken from the table and not let go of yet.
std::mutex s_HeldLock;
std::condition_variable s_HeldReleased;
AudioStreamDS7* s_HeldStream = nullptr;

// What the thread reports waits here for the UI thread, which owns the log.
struct ThreadMessage {
    bool assertion;
    std::string text;
};
std::mutex s_MessageLock;
std::vector<ThreadMessage> s_Messages;
int s_MessagesDropped = 0;
// A stream that fails at every segment while nobody flushes would otherwise grow the list for ever.
constexpr size_t kMaxThreadMessages = 256;

void KeepMessage(bool assertion, const char* text)
{
    std::lock_guard<std::mutex> guard(s_MessageLock);
    if (s_Messages.size() < kMaxThreadMessages)
        s_Messages.push_back({assertion, text});
    else
        ++s_MessagesDropped;
}

void StreamLog(const char* format, ...) ZINT_PRINTF_FORMAT(1, 2);
void StreamLog(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!t_OnStreamThread) {
        LogPrint("%s", text);
        return;
    }
    KeepMessage(false, text);
}

// A failed check on the stream thread, reported later by the UI thread.
bool ThreadCheck(bool condition, const char* text)
{
    if (!condition)
        KeepMessage(true, text);
    return condition;
}

// Changes the tables under the global lock; while the thread runs, the changed event first makes it
// leave the lock, and the change-done event lets it go on.
template <typename Change>
void ChangeTables(Change change)
{
    if (!s_hStreamThread.joinable()) {
        std::lock_guard<std::mutex> global(s_StreamSection);
        change();
        return;
    }
    s_StreamChangeDone->Reset();
    s_StreamEventChanged->Set();
    {
        std::lock_guard<std::mutex> global(s_StreamSection);
        change();
        s_StreamEventChanged->Reset();
    }
    s_StreamChangeDone->Set();
}

// The entry of the stream's event: removed from both tables, their order kept.
void RemoveEntry(AudioStreamDS7* stream)
{
    const int n = s_StreamHandles.Size();
    ZINT_ASSERT_TEXT(n == s_StreamEvents.Size(), "nb == s_StreamEvents.Size()");
    for (int i = 0; i < n && i < s_StreamEvents.Size(); ++i)
        if (s_StreamEvents[i].Stream == stream) {
            s_StreamEvents.RemoveAt(i);
            s_StreamHandles.RemoveAt(i);
            return;
        }
    ReportAssert("s_StreamEvents[i].Stream == pStream", __FILE__, __LINE__);
}

uint8_t SilenceOf(const WaveFormat& format) { return format.bitsPerSample == 8 ? 0x80 : 0x00; }

} // namespace

void StreamThreadProc(AudioStreamDS7* pStream)
{
    t_OnStreamThread = true;
    ThreadCheck(pStream != nullptr, "pStream != NULL");
    s_StreamClosed = false;
    for (;;) {
        std::unique_lock<std::mutex> global(s_StreamSection);
        const int result = WaitForEvents(s_StreamHandles.GetData(), s_StreamHandles.Size(), kWaitInfinite);
        if (result < 0 || result >= s_StreamHandles.Size())
            continue;
        if (!ThreadCheck(result < s_StreamEvents.Size(), "dwResult < s_StreamEvents.Size()"))
            continue;
        const StreamEntry entry = s_StreamEvents[result];
        if (entry.kind == kEntryExit) {
            ThreadCheck(entry.Stream == nullptr, "s_StreamEvents[dwResult].Stream == NULL");
            global.unlock();
            s_StreamClosed = true;
            return;
        }
        if (entry.kind == kEntryChanged) {
            ThreadCheck(entry.Stream == nullptr, "s_StreamEvents[dwResult].Stream == NULL");
            global.unlock();
            s_StreamChangeDone->Wait();
            continue;
        }
        AudioStreamDS7* stream = entry.Stream;
        if (!ThreadCheck(stream != nullptr, "stream!=NULL"))
            continue;
        // Marked while the table is still held: a closing stream waits until it is let go.
        {
            std::lock_guard<std::mutex> held(s_HeldLock);
            s_HeldStream = stream;
        }
        s_UpdateStream = stream;
        global.unlock();
        {
            std::lock_guard<std::mutex> section(stream->m_Section);
            // Cleared meanwhile: the stream is closing.
            if (s_UpdateStream == stream && !stream->Refill())
                StreamLog("WARNING: Failed to update stream <%s>", stream->m_Name.c_str());
        }
        AudioStreamDS7* expected = stream;
        s_UpdateStream.compare_exchange_strong(expected, nullptr);
        {
            std::lock_guard<std::mutex> held(s_HeldLock);
            s_HeldStream = nullptr;
        }
        s_HeldReleased.notify_all();
    }
}

// ---- the thread, seen from the UI thread ----

bool AudioStreamDS7::IsThreadRunning() { return s_hStreamThread.joinable(); }

// The UI thread alone changes the tables.
int AudioStreamDS7::GetNumTableEntries() { return s_StreamEvents.Size(); }

bool AudioStreamDS7::WaitForRefills(int milliseconds)
{
    if (!s_hStreamThread.joinable() || !s_StreamEventExit)
        return true;
    return WaitUntilWaitedOn(*s_StreamEventExit, milliseconds);
}

void AudioStreamDS7::FlushThreadMessages()
{
    std::vector<ThreadMessage> messages;
    int dropped = 0;
    {
        std::lock_guard<std::mutex> guard(s_MessageLock);
        messages.swap(s_Messages);
        std::swap(dropped, s_MessagesDropped);
    }
    for (const ThreadMessage& m : messages) {
        if (m.assertion)
            ReportAssert(m.text.c_str(), __FILE__, __LINE__);
        else
            LogPrint("%s", m.text.c_str());
    }
    if (dropped > 0)
        LogPrint("WARNING: %d more messages of the stream thread were dropped", dropped);
}

double AudioStreamDS7::GetThreadCpuSeconds()
{
    if (!s_hStreamThread.joinable())
        return 0.0;
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(s_hStreamThread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0.0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

namespace {

// The last stream is gone: the thread ends and the tables are emptied; the three events stay for a
// later thread.
void JoinThread()
{
    ZINT_ASSERT_TEXT(s_StreamEvents.Size() > 0 && s_StreamEvents[0].Stream == nullptr, "s_StreamEvents[0].Stream==NULL");
    ZINT_ASSERT_TEXT(s_StreamHandles.Size() == s_StreamEvents.Size(), "s_StreamHandles.Size()==s_StreamEvents.Size()");
    ZINT_ASSERT_TEXT(s_StreamHandles.Size() > 0 && s_StreamHandles[0] == s_StreamEventExit.get(),
                     "s_StreamHandles[0]==s_StreamEventExit");
    s_StreamEventExit->Set();
    s_hStreamThread.join();
    ZINT_ASSERT_TEXT(s_StreamClosed, "s_StreamClosed == true");
    s_StreamEvents.RemoveAll();
    s_StreamHandles.RemoveAll();
}

} // namespace

void AudioStreamDS7::EndThread()
{
    if (s_hStreamThread.joinable())
        JoinThread();
    // Streams still open keep their events; they are no longer waited for.
    ZINT_ASSERT_TEXT(s_StreamEvents.Size() == s_StreamHandles.Size(), "s_StreamEvents.Size()==s_StreamHandles.Size()");
    s_StreamEvents.RemoveAll();
    s_StreamHandles.RemoveAll();
}

// ---- AudioStreamDS7 ----

AudioStreamDS7::~AudioStreamDS7()
{
    ZINT_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount == 0");
    Close();
}

bool AudioStreamDS7::Open(const char* name, uint32_t flags)
{
    if (m_Decoder || !name)
        return false;
    m_Decoder = CreateStreamDecoder(name);
    if (!m_Decoder)
        return false;
    m_Flags = flags;
    if (!m_Decoder->Open(name) || !RegisterStream() || !CreateBuffer())
        return false;
    m_Name = name;
    return true;
}

bool AudioStreamDS7::RegisterStream()
{
    if (!ZINT_CHECK_TEXT(!(m_Flags & kUnsupported), "!(m_Flags & STREAM_FLAG_NOT_SUPPORTED)"))
        return false;
    const bool startThread = !s_hStreamThread.joinable();
    if (startThread) {
        if (!s_StreamEventExit)
            s_StreamEventExit = std::make_unique<Event>();
        if (!s_StreamEventChanged)
            s_StreamEventChanged = std::make_unique<Event>();
        if (!s_StreamChangeDone)
            s_StreamChangeDone = std::make_unique<Event>();
        s_StreamEventExit->Reset();
        s_StreamEventChanged->Reset();
        s_StreamChangeDone->Reset();
        ZINT_ASSERT_TEXT(s_StreamHandles.Size() == 0, "s_StreamHandles.Size() == 0");
        ZINT_ASSERT_TEXT(s_StreamEvents.Size() == 0, "s_StreamEvents.Size() == 0");
        s_StreamEvents.RemoveAll();
        s_StreamHandles.RemoveAll();
        s_StreamEvents.Add({nullptr, kEntryExit});
        s_StreamHandles.Add(s_StreamEventExit.get());
        s_StreamEvents.Add({nullptr, kEntryChanged});
        s_StreamHandles.Add(s_StreamEventChanged.get());
    }
    m_SectionInitialised = true;
    if (!m_hStreamEvent) {
        m_hStreamEvent = std::make_unique<Event>();
        ZINT_ASSERT_TEXT(s_StreamHandles.Size() > 0, "s_StreamHandles.Size() > 0");
        ChangeTables([this] {
            s_StreamEvents.Add({this, kEntryStream});
            s_StreamHandles.Add(m_hStreamEvent.get());
        });
    }
    if (startThread) {
        s_hStreamThread = std::thread(StreamThreadProc, this);
    }
    return true;
}

bool AudioStreamDS7::CreateBuffer()
{
    ZINT_ASSERT_TEXT(m_RefAudio != nullptr, "m_RefAudio");
    m_Buffer.reset();
    Audio::Device* device = m_RefAudio ? m_RefAudio->GetDevice() : nullptr;
    if (!device || !m_Decoder)
        return false;
    const WaveFormat& f = m_Decoder->GetFormat();
    uint32_t segment = (f.samplesPerSec * f.blockAlign * 3u) >> 4;
    if (f.blockAlign)
        segment -= segment % f.blockAlign;
    if (segment == 0)
        return false;
    Audio::BufferDesc desc;
    desc.caps = Audio::kBufferGetCurrentPosition2 | Audio::kBufferCtrlPositionNotify | Audio::kBufferCtrlVolume |
                Audio::kBufferSoftware;
    desc.bytes = kSegments * segment;
    desc.format = {f.channels, f.samplesPerSec, f.bitsPerSample};
    int result = Audio::kBufferOk;
    m_Buffer = device->CreateSoundBuffer(desc, result);
    if (!m_Buffer)
        return false;
    ZINT_ASSERT_TEXT(m_hStreamEvent != nullptr, "m_hStreamEvent!=NULL");
    std::vector<Audio::NotifyPosition> positions;
    for (uint32_t k = 1; k <= kSegments; ++k)
        positions.push_back({k * segment - 1, m_hStreamEvent.get()});
    result = m_Buffer->SetNotificationPositions(positions);
    if (result != Audio::kBufferOk)
        LogPrint("WARNING: Failed to SetNotificationPositions, code (0x%X)", unsigned(result));
    m_BufferSize = desc.bytes;
    m_SegmentSize = m_FillSize = segment;
    return result == Audio::kBufferOk;
}

uint32_t AudioStreamDS7::Decode(uint8_t* out, uint32_t bytes)
{
    uint32_t done = 0;
    while (done < bytes) {
        int got = 0;
        if (!m_Decoder->Read(out + done, int(bytes - done), got) || got <= 0)
            break;
        done += uint32_t(got);
    }
    return done;
}

bool AudioStreamDS7::Prime()
{
    if (!m_Buffer || !m_Decoder)
        return false;
    const WaveFormat& f = m_Decoder->GetFormat();
    m_WriteCursor = uint32_t(f.blockAlign * uint32_t(f.samplesPerSec * 0.3)) % m_BufferSize;
    m_EndOfData = false;
    m_LastPlayCursor = 0;
    m_PlayedPosition = -int64_t(m_WriteCursor);
    m_DecodedPosition = 0;
    m_FillSize = uint32_t(1.5 * m_SegmentSize);
    if (m_StartTime == 0.0f) {
        if (!m_Decoder->Rewind())
            return false;
    } else {
        if (!m_Decoder->SeekTime(m_StartTime))
            return false;
        const uint32_t offset = f.blockAlign * uint32_t(double(f.samplesPerSec) * m_StartTime);
        m_PlayedPosition += offset;
        m_DecodedPosition = offset;
    }
    if (m_Buffer->SetCurrentPosition(0) != Audio::kBufferOk)
        return false;
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (m_Flags & kFillWholeBuffer) {
        if (m_Buffer->Lock(0, m_BufferSize, &first, &firstBytes, &second, &secondBytes) != Audio::kBufferOk)
            return false;
        auto* p = static_cast<uint8_t*>(first);
        const uint32_t got = Decode(p, firstBytes);
        std::memset(p + got, SilenceOf(f), firstBytes - got);
        m_Buffer->Unlock(first, firstBytes, second, 0);
        m_DecodedPosition = got;
        m_WriteCursor = firstBytes % m_BufferSize;
        // The buffer is full: each notification refills the segment just played.
        m_FillSize = m_SegmentSize;
        return true;
    }
    if (m_WriteCursor != 0) {
        if (m_Buffer->Lock(0, m_WriteCursor, &first, &firstBytes, &second, &secondBytes) != Audio::kBufferOk)
            return false;
        std::memset(first, SilenceOf(f), firstBytes);
        m_Buffer->Unlock(first, firstBytes, second, 0);
    }
    return Refill();
}

bool AudioStreamDS7::Refill()
{
    if (!m_Buffer || !m_Decoder)
        return false;
    // The device's buffers are never lost, so there is nothing to restore.
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    const int locked = m_Buffer->Lock(m_WriteCursor, m_FillSize, &first, &firstBytes, &second, &secondBytes);
    if (locked != Audio::kBufferOk) {
        StreamLog("WARNING: Failed to lock sound buffer, result : 0x%X | %d %d", unsigned(locked), int(m_WriteCursor),
                  int(m_FillSize));
        // The segment that was not written is made up at the next refill, so the data keeps its lead
        // on the play cursor (a few segments at most: a queue that ran dry starts again from nothing).
        m_FillSize = std::min(m_FillSize + m_SegmentSize, kCatchUpSegments * m_SegmentSize);
        return false;
    }
    // Only the first region is written; the write cursor reaches the second at the next refill.
    auto* p = static_cast<uint8_t*>(first);
    const WaveFormat& f = m_Decoder->GetFormat();
    if (m_EndOfData) {
        std::memset(p, SilenceOf(f), firstBytes);
    } else {
        uint32_t done = Decode(p, firstBytes);
        m_DecodedPosition += done;
        while (done < firstBytes) {
            if (!m_Looping) {
                std::memset(p + done, SilenceOf(f), firstBytes - done);
                m_EndOfData = true;
                break;
            }
            if (!m_Decoder->Rewind()) {
                m_Buffer->Unlock(first, 0, second, 0);
                StreamLog("WARING: Failed to reset stream position");
                return false;
            }
            m_DecodedPosition = 0;
            const uint32_t got = Decode(p + done, firstBytes - done);
            m_DecodedPosition += got;
            done += got;
            if (got == 0) {
                // A file that yields nothing after a rewind would loop here for ever.
                std::memset(p + done, SilenceOf(f), firstBytes - done);
                m_EndOfData = true;
                break;
            }
        }
    }
    if (const int unlocked = m_Buffer->Unlock(first, firstBytes, second, 0); unlocked != Audio::kBufferOk) {
        StreamLog("WARNING: Failed to unlock sound buffer, result : 0x%X", unsigned(unlocked));
        return false;
    }
    // What was queued is behind the write cursor whatever follows.
    m_WriteCursor = (m_WriteCursor + firstBytes) % m_BufferSize;
    uint32_t play = 0;
    if (m_Buffer->GetCurrentPosition(&play, nullptr) != Audio::kBufferOk) {
        StreamLog("WARNING: GetCurrentPosition for stream failed");
        return false;
    }
    m_PlayedPosition += int64_t(play) - int64_t(m_LastPlayCursor);
    if (play < m_LastPlayCursor)
        m_PlayedPosition += m_BufferSize;
    m_LastPlayCursor = play;
    const uint32_t length = m_Decoder->GetLength();
    if (m_EndOfData && m_PlayedPosition >= int64_t(length))
        m_Buffer->Stop();
    if (length)
        m_PlayedPosition %= int64_t(length);
    m_FillSize = m_SegmentSize;
    return true;
}

bool AudioStreamDS7::Play(bool looping, float startSeconds)
{
    if (!m_Buffer)
        return false;
    std::lock_guard<std::mutex> section(m_Section);
    if (m_Buffer->GetStatus() & Audio::kBufferPlaying)
        return true;
    m_StartTime = startSeconds;
    m_Looping = looping;
    if (!Prime())
        return false;
    ApplyVolume(m_RefAudio ? m_RefAudio->GetStreamVolume() : 1.0f);
    m_Flags &= ~kPaused;
    return m_Buffer->Play(true) == Audio::kBufferOk;
}

void AudioStreamDS7::SetVolume(float volume)
{
    if (!m_Buffer)
        return;
    std::lock_guard<std::mutex> section(m_Section);
    ApplyVolume(volume);
}

void AudioStreamDS7::ApplyVolume(float volume)
{
    // The level on a logarithmic scale: 0.5 × log10(100 × gain), so a tenth of the gain is half the level.
    const float g = m_Volume[0] * volume * m_Volume[1];
    const float a = g > 0.0f ? std::clamp(0.5f * std::log10(100.0f * g), 0.0f, 1.0f) : 0.0f;
    m_Buffer->SetVolume(a <= 0.0f ? Audio::kVolumeMin : int32_t((1.0f - a) * -5000.0f));
}

void AudioStreamDS7::Stop()
{
    if (!m_Buffer)
        return;
    std::lock_guard<std::mutex> section(m_Section);
    m_Buffer->Stop();
}

bool AudioStreamDS7::Pause()
{
    if (!m_Buffer)
        return false;
    std::lock_guard<std::mutex> section(m_Section);
    if (!(m_Buffer->GetStatus() & Audio::kBufferPlaying))
        return false;
    m_Buffer->Stop();
    m_Flags |= kPaused;
    return true;
}

bool AudioStreamDS7::Resume()
{
    if (!m_Buffer)
        return false;
    std::lock_guard<std::mutex> section(m_Section);
    if (!(m_Flags & kPaused))
        return false;
    m_Buffer->Play(true);
    m_Flags &= ~kPaused;
    return true;
}

bool AudioStreamDS7::Seek(float seconds)
{
    if (!m_Decoder)
        return false;
    std::lock_guard<std::mutex> section(m_Section);
    if (!m_Decoder->SeekTime(seconds))
        return false;
    const WaveFormat& f = m_Decoder->GetFormat();
    m_DecodedPosition = f.blockAlign * uint32_t(double(seconds) * f.samplesPerSec);
    return true;
}

float AudioStreamDS7::GetPosition()
{
    // The thread moves the played position while it refills.
    std::lock_guard<std::mutex> section(m_Section);
    if (!m_Decoder)
        return 0.0f;
    const WaveFormat& f = m_Decoder->GetFormat();
    if (!f.blockAlign || !f.samplesPerSec)
        return 0.0f;
    return float(double(std::max<int64_t>(m_PlayedPosition, 0)) / f.blockAlign / f.samplesPerSec);
}

float AudioStreamDS7::GetLength()
{
    if (!m_Decoder)
        return 0.0f;
    const WaveFormat& f = m_Decoder->GetFormat();
    if (!f.blockAlign || !f.samplesPerSec)
        return 0.0f;
    return float(double(m_Decoder->GetLength()) / f.blockAlign / f.samplesPerSec);
}

void AudioStreamDS7::Close()
{
    // Off the thread's table first: from here on the thread cannot take this stream up again.
    if (m_hStreamEvent) {
        ChangeTables([this] {
            RemoveEntry(this);
            AudioStreamDS7* self = this;
            s_UpdateStream.compare_exchange_strong(self, nullptr);
        });
        // A refill already under way is waited out.
        std::unique_lock<std::mutex> held(s_HeldLock);
        s_HeldReleased.wait(held, [this] { return s_HeldStream != this; });
    }
    {
        std::lock_guard<std::mutex> section(m_Section);
        if (m_Buffer)
            m_Buffer->Stop();
        m_Buffer.reset();
        if (m_Decoder)
            m_Decoder->Close();
        m_Decoder.reset();
        m_Flags = 0;
        m_SegmentSize = m_BufferSize = 0;
        m_PlayedPosition = 0;
        m_SectionInitialised = false;
    }
    // The buffer that set the event is gone.
    m_hStreamEvent.reset();
    if (s_hStreamThread.joinable() && s_StreamEvents.Size() == 2) {
        ZINT_ASSERT_TEXT(s_StreamEvents[0].Stream == nullptr, "s_StreamEvents[0].Stream==NULL");
        ZINT_ASSERT_TEXT(s_StreamHandles[1] == s_StreamEventChanged.get(), "s_StreamHandles[1]==s_StreamEventChanged");
        JoinThread();
    }
}

} // namespace Zint
