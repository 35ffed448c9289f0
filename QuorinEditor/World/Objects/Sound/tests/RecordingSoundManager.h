// A sound manager that records every call; starts give handles 1, 2, ... unless refused.
#pragma once

#include "World/Objects/Sound/SoundManager.h"

#include <string>
#include <vector>

namespace Zint::Test {

// Construction makes this the current sound manager and destruction sets none, whichever was
// current by then, so two of them should not overlap. Calls land in one list in the order they
// came, which lets a test check order as well as content.
class RecordingSoundManager : public ISoundManager {
public:
    struct Call {
        std::string what;
        int handle = kNoEffect;
        Vector3 position;
        float value = 0.0f;
    };

    RecordingSoundManager() { SetSoundManager(this); }
    ~RecordingSoundManager() override { SetSoundManager(nullptr); }

    int StartSoundEffect(const SoundEffectDesc& desc, const Vector3& position) override
    {
        // Noted before the refusal is decided, so a refused start counts here too, and its entry
        // in the calls carries kNoEffect.
        started.push_back(desc);
        // A refused start uses up no number; the next granted one continues the sequence.
        const int handle = refuse ? kNoEffect : ++m_next;
        calls.push_back({"start", handle, position, 0.0f});
        return handle;
    }
    void StopSoundEffect(int handle) override { calls.push_back({"stop", handle, {}, 0.0f}); }
    void SetEffectPosition(int handle, const Vector3& position, bool update) override
    {
        // The update argument is kept in the name, so a test comparing names also checks it.
        calls.push_back({update ? "position" : "position-noupdate", handle, position, 0.0f});
    }
    void SetEffectMinDistance(int handle, float d) override { calls.push_back({"min", handle, {}, d}); }
    void SetEffectMaxDistance(int handle, float d) override { calls.push_back({"max", handle, {}, d}); }
    void SetEffectVolumeCurve(int handle, uint32_t c) override { calls.push_back({"curve", handle, {}, float(c)}); }
    void SetEffectReverbLevel(int handle, float l) override { calls.push_back({"reverb", handle, {}, l}); }
    void SetEffectVolume(int handle, float v) override { calls.push_back({"volume", handle, {}, v}); }

    // Drops handles and values so that a whole sequence can be compared in one expectation.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.what);
        return out;
    }

    std::vector<Call> calls;
    std::vector<SoundEffectDesc> started;
    bool refuse = false;

private:
    int m_next = 0;
};

} // namespace Zint::Test
