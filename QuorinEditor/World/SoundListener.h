// The ear of the editor's sound: the World moves it to the active view's camera before each frame
// (World::UpdateSoundListener). The application installs the sound manager's listener; without one
// nothing is moved.
#pragma once

#include "math/Vector3.h"

namespace Zint {

class ISoundListener {
public:
    virtual ~ISoundListener() = default;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual void SetVelocity(const Vector3& velocity) = 0;
    virtual void SetOrientFront(const Vector3& front) = 0;
    virtual void SetOrientTop(const Vector3& top) = 0;
    // The reverb preset of the visibility area around the ear (0 outside every area); a change
    // marks the listener changed.
    virtual void SetReverbPreset(int preset) = 0;
    virtual void Commit() = 0;
};

ISoundListener* GetSoundListener();
void SetSoundListener(ISoundListener* listener);

} // namespace Zint
