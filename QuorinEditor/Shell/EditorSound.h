// The editor's sound: the sound manager made and started at start-up with g_soundengine and
// g_sounddevice, the base sound effects file loaded, the idle handler's pause, resume and update,
// the World's listener moved before each frame, and the console commands render_sound and
// sound_stream.
#pragma once

#include "Shell/EditorApp.h"
#include "World/SoundListener.h"

#include <memory>

namespace Zint {

class SoundManager;

class EditorSound : public IEditorSound, public ISoundListener {
public:
    static constexpr const char* kBaseSoundEffects = "game:Sounds\\basesoundsfx.zintvs";

    EditorSound();
    ~EditorSound() override;

    // Makes the manager, starts it and installs it for the sound objects, the World and the idle
    // handler; false (with the warning logged) when the device does not start: the editor then runs
    // without sound.
    bool Start(void* window);
    SoundManager* GetManager() const { return m_Manager.get(); }

    // ---- IEditorSound ----
    bool HasBackEnd() const override;
    void PauseAll() override;
    void ResumeAll() override;
    void Update(float seconds) override;
    void StopAll() override;

    // ---- ISoundListener ----
    void SetPosition(const Vector3& position) override;
    void SetVelocity(const Vector3& velocity) override;
    void SetOrientFront(const Vector3& front) override;
    void SetOrientTop(const Vector3& top) override;
    void SetReverbPreset(int preset) override;
    void Commit() override;

private:
    std::unique_ptr<SoundManager> m_Manager;
};

} // namespace Zint
