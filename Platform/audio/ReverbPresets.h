// Reverb parameters: the device's native record (the EFX EAX reverb properties and the slot's wet
// level), the environmental I3DL2 record that reverb presets are written in, the conversion between
// them, and the 30 named environments.
#pragma once

#include <cstdint>

namespace Zint::Audio {

struct ReverbProperties {
    float density = 1.0f;
    float diffusion = 1.0f;
    float gain = 0.32f;
    float gainHF = 0.89f;
    float gainLF = 1.0f;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float decayLFRatio = 1.0f;
    float reflectionsGain = 0.05f;
    float reflectionsDelay = 0.007f;
    float lateReverbGain = 1.26f;
    float lateReverbDelay = 0.011f;
    float echoTime = 0.25f;
    float echoDepth = 0.0f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float airAbsorptionGainHF = 0.994f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float roomRolloffFactor = 0.0f;
    bool decayHFLimit = true;
    // The share of the reverb in the output, 0..1.
    float wetLevel = 1.0f;
};

// An environment in I3DL2 units (millibels, seconds, percent, hertz).
struct I3DL2Reverb {
    float wetDryMix = 100.0f;
    int32_t room = -10000;
    int32_t roomHF = 0;
    float roomRolloffFactor = 0.0f;
    float decayTime = 1.0f;
    float decayHFRatio = 0.5f;
    int32_t reflections = -10000;
    float reflectionsDelay = 0.02f;
    int32_t reverb = -10000;
    float reverbDelay = 0.04f;
    float diffusion = 100.0f;
    float density = 100.0f;
    float hfReference = 5000.0f;
};

// The native record of an environment; values outside the device's ranges are held to them.
ReverbProperties ConvertI3DL2(const I3DL2Reverb& in);

constexpr int kNumNamedReverbPresets = 30;
// The named environment `index` (0 "DEFAULT", a silent reverb, to 29 "PLATE"); index 0 outside.
const ReverbProperties& GetNamedReverbPreset(int index);
// Its name in capitals, null outside 0..29.
const char* GetReverbPresetName(int index);
// The index of a name compared without regard to case, -1 when none has it.
int FindReverbPreset(const char* name);

} // namespace Zint::Audio
