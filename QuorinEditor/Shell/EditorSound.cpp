/*
 * Connects the editor to the sound system: it creates the sound manager, publishes itself as
 * listener and editor sound, and passes position, orientation and reverb on to the manager's
 * listener. Two console commands work beside the class on the global manager: one mixes the
 * loopback device and measures its level, the other plays one long file as a stream. That stream
 * is held in a variable of this file and belongs to the sound server, so it has to be closed while
 * the manager still lives. Start must come before pausing, resuming or updating, which use the
 * manager without a test.
 */
#include "Shell/EditorSound.h"

#include "Audio/AudioServer.h"
#include "Audio/SoundManager.h"
#include "Audio/StreamDecoder.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "Kernel/Report.h"
#include "Platform/audio/AudioDevice.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

static_assert(kSoundDeviceNone == Audio::kNullDevice && kSoundDeviceLoopback == Audio::kLoopbackDevice,
              "g_sounddevice's words are the device choices");

namespace {

// Null without a manager, and callers allow for that: listener settings made then are dropped and
// not kept for later.
IAudioListener* Listener()
{
    return g_sgSoundMgr ? g_sgSoundMgr->GetListener() : nullptr;
}

// render_sound <milliseconds>: mixes that much of the loopback device and prints its level.
void RenderSound(ParseArgs& args, OutputDevice* out, int)
{
    OutputDevice* device = out ? out : GetOutputDevice();
    IAudioServer* server = g_sgSoundMgr ? g_sgSoundMgr->GetAudio() : nullptr;
    Audio::Device* sound = server ? server->GetDevice() : nullptr;
    if (!sound || !sound->IsLoopback()) {
        if (device)
            device->Print("render_sound: the sound device is not the loopback device (g_sounddevice loopback)");
        return;
    }
    const int ms = args.GetNumArgs() > 1 ? args.GetInt(1) : 100;
    if (ms <= 0 || ms > 60000) {
        if (device)
            device->Print("usage: render_sound <milliseconds, 1..60000>");
        return;
    }
    // The effects move on by the rendered time, in steps an idle pass would take.
    const int channels = sound->GetOutputChannels();
    // A hundredth of a second per block: 441 frames at 44100 Hz. The lower limit of 1 keeps the
    // loop below moving when the rate is under 100.
    const int step = std::max(1, sound->GetSampleRate() / 100);
    // Multiplied in 64 bits because 60000 ms at 44100 Hz is 2,646,000,000, more than a 32-bit int
    // holds. The division rounds down, so 15 ms gives 661 frames, mixed as a block of 441 and one
    // of 220.
    const int frames = int(int64_t(ms) * sound->GetSampleRate() / 1000);
    std::vector<float> block(size_t(step) * size_t(channels));
    double sum = 0.0, peak = 0.0;
    for (int done = 0; done < frames; done += step) {
        const int n = std::min(step, frames - done);
        // Advances the manager by exactly the length of the block before mixing it, so changes
        // over time fall in step with the rendered sound and not with the clock.
        g_sgSoundMgr->Update(float(n) / float(sound->GetSampleRate()));
        server->RenderLoopback(block.data(), n);
        for (int i = 0; i < n * channels; ++i) {
            sum += double(block[size_t(i)]) * block[size_t(i)];
            peak = std::max(peak, double(std::fabs(block[size_t(i)])));
        }
    }
    // The level covers the samples of all channels together, hence the division by frames times
    // channels. A rate so low that no frame results prints 0 and avoids dividing by zero.
    if (device)
        device->Printf("Sound rendered: %d frames, peak %.4f, rms %.4f", frames, peak,
                       frames > 0 ? std::sqrt(sum / (double(frames) * channels)) : 0.0);
}

ConCommand s_renderSound("render_sound", RenderSound, "Mix milliseconds of the loopback sound device and print its level");

// The stream the console plays; closed before the sound manager goes.
IAudioStream* s_ConsoleStream = nullptr;

// Can be called at any time, also twice in a row, since the pointer is cleared after the deletion.
// The stream is deleted through the server it names itself, so the global manager is not needed.
void CloseConsoleStream()
{
    if (!s_ConsoleStream)
        return;
    if (IAudioServer* server = s_ConsoleStream->m_RefAudio)
        server->DeleteStream(s_ConsoleStream);
    s_ConsoleStream = nullptr;
}

// sound_stream <file> [loop] [start seconds] plays a long file through the back end's stream;
// "sound_stream stop" closes it; "sound_stream" alone tells where it is.
void SoundStream(ParseArgs& args, OutputDevice* out, int)
{
    OutputDevice* device = out ? out : GetOutputDevice();
    IAudioServer* server = g_sgSoundMgr ? g_sgSoundMgr->GetAudio() : nullptr;
    if (!device)
        return;
    // The count includes the command's own name, so fewer than two means that no file was given.
    if (args.GetNumArgs() < 2) {
        if (!s_ConsoleStream)
            device->Print("sound_stream: no stream");
        else
            device->Printf("Stream <%s>: %.3f of %.3f s", s_ConsoleStream->m_Name.c_str(), s_ConsoleStream->GetPosition(),
                           s_ConsoleStream->GetLength());
        return;
    }
    const std::string name = args.GetArg(1);
    // Handled before the test for a back end, so an open stream can be closed even when no server
    // is found. The message is chosen before closing, because closing clears the pointer it
    // depends on.
    if (name == "stop") {
        device->Print(s_ConsoleStream ? "Stream closed" : "sound_stream: no stream");
        CloseConsoleStream();
        return;
    }
    if (!server) {
        device->Print("sound_stream: no sound back end");
        return;
    }
    // One console stream at a time: the old one goes before the new one is opened, so a file that
    // fails to open also leaves silence.
    CloseConsoleStream();
    const bool loop = args.GetNumArgs() > 2 && args.GetBool(2);
    const float start = args.GetNumArgs() > 3 ? args.GetFloat(3) : 0.0f;
    // The console takes the editor's path aliases ("game:"); the stream opens the name it is given.
    String path;
    ResolvePathToString(name.c_str(), path);
    s_ConsoleStream = server->OpenStream(path.GetText(), 0);
    if (!s_ConsoleStream) {
        // The stream gives no reason of its own: its decoder, opened alone, tells a file it cannot read.
        std::unique_ptr<StreamDecoder> decoder = CreateStreamDecoder(path.GetText());
        // If the decoder can open the file on its own, the file is readable and the refusal is put
        // down to the back end; otherwise the decoder's own error is shown.
        const std::string why = decoder->Open(path.GetText()) ? "the sound back end refused the stream"
                                                              : decoder->GetError();
        device->Printf("sound_stream: cannot stream <%s> (engine %d): %s", name.c_str(), g_soundengine.GetInt(),
                       why.c_str());
        return;
    }
    // The start is tested before Play is called. With a 10 s file 9.5 is accepted, while 10, a
    // negative number or NaN is refused; a stream of length zero cannot be started at all. A
    // refused stream is closed, so none is left open without playing.
    if (!std::isfinite(start) || start < 0.0f || start >= s_ConsoleStream->GetLength() ||
        !s_ConsoleStream->Play(loop, start)) {
        device->Printf("sound_stream: cannot play <%s> from %.3f s", name.c_str(), start);
        CloseConsoleStream();
        return;
    }
    device->Printf("Stream playing <%s>: %.3f s%s", name.c_str(), s_ConsoleStream->GetLength(), loop ? ", looping" : "");
}

ConCommand s_soundStream("sound_stream", SoundStream, "Stream a long sound file: sound_stream <file> [loop] [start seconds], or stop");

} // namespace

EditorSound::EditorSound() = default;

// The stream is closed first because its server belongs to the manager, which is destroyed after
// this body as a member. Each global is cleared only if it still points to this object's part, so
// a newer EditorSound that has taken over stays connected.
EditorSound::~EditorSound()
{
    CloseConsoleStream();
    if (GetSoundManager() == m_Manager.get())
        SetSoundManager(nullptr);
    if (GetSoundListener() == this)
        SetSoundListener(nullptr);
    if (g_pEditorSound == this)
        g_pEditorSound = nullptr;
}

// The globals are set before Init, so they are already in place while it runs. On failure they
// stay set and the manager is kept; the destructor takes them down later. HasBackEnd tells whether
// there is a server behind the manager.
bool EditorSound::Start(void* window)
{
    m_Manager = std::make_unique<SoundManager>();
    SetSoundManager(m_Manager.get());
    SetSoundListener(this);
    g_pEditorSound = this;
    if (!m_Manager->Init(window, g_soundengine.GetInt(), 0, g_soundspeakers.GetInt(), g_sounddevice.GetInt())) {
        LogPrint("WARNING: Failed to initialize sound");
        return false;
    }
    m_Manager->m_UseSoftwareBuffers = true;
    // A negative result means the effects library was not loaded. That is only logged, and Start
    // still returns true, since sound itself is running.
    const int library = m_Manager->LoadAudioProperties(kBaseSoundEffects);
    LogPrint("Sound started: engine %d, device %d; %s %s", g_soundengine.GetInt(), g_sounddevice.GetInt(), kBaseSoundEffects,
             library >= 0 ? "loaded" : "not loaded");
    return true;
}

bool EditorSound::HasBackEnd() const { return m_Manager && m_Manager->GetAudio(); }
void EditorSound::PauseAll() { m_Manager->PauseAll(); }
void EditorSound::ResumeAll() { m_Manager->ResumeAll(); }
void EditorSound::Update(float seconds) { m_Manager->Update(seconds); }
// Also allowed before Start, when there is no manager yet.
void EditorSound::StopAll()
{
    if (m_Manager)
        m_Manager->StopAll();
}

void EditorSound::SetPosition(const Vector3& position)
{
    if (IAudioListener* l = Listener())
        l->SetPosition(position);
}

void EditorSound::SetVelocity(const Vector3& velocity)
{
    if (IAudioListener* l = Listener())
        l->SetVelocity(velocity);
}

void EditorSound::SetOrientFront(const Vector3& front)
{
    if (IAudioListener* l = Listener())
        l->SetOrientFront(front);
}

void EditorSound::SetOrientTop(const Vector3& top)
{
    if (IAudioListener* l = Listener())
        l->SetOrientTop(top);
}

void EditorSound::SetReverbPreset(int preset)
{
    // Marks the listener as changed only when the preset differs, so setting the same preset each
    // frame does not cause needless work.
    if (IAudioListener* l = Listener(); l && l->m_ReverbPreset != preset) {
        l->m_ReverbPreset = preset;
        l->m_Changed = true;
    }
}

// Meant to follow the setters above, so that position, velocity, orientation and reverb are passed
// on together by one call.
void EditorSound::Commit()
{
    if (IAudioListener* l = Listener())
        l->Commit(false);
}

} // namespace Zint
