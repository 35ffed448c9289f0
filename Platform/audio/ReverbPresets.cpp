/*
 * Builds the table of named reverb environments and converts I3DL2 values into the device's native
 * record. The table draws on two sources: EFX presets copied field by field, and environments
 * written in I3DL2 units that pass through ConvertI3DL2. It is built on first use and then only
 * read, and both the getters and the name search work on it. An index found by name is the one the
 * getters take.
 */
#include "Platform/audio/ReverbPresets.h"

#include <AL/efx-presets.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <strings.h>

namespace Zint::Audio {

namespace {

// -10000 mB and below is silence.
float MillibelsToGain(int32_t mB) { return mB <= -10000 ? 0.0f : std::pow(10.0f, float(mB) / 2000.0f); }

// The EFX record has no wet level, so wetLevel keeps its default of 1, the full share.
ReverbProperties FromEfx(const EFXEAXREVERBPROPERTIES& p)
{
    ReverbProperties r;
    r.density = p.flDensity;
    r.diffusion = p.flDiffusion;
    r.gain = p.flGain;
    r.gainHF = p.flGainHF;
    r.gainLF = p.flGainLF;
    r.decayTime = p.flDecayTime;
    r.decayHFRatio = p.flDecayHFRatio;
    r.decayLFRatio = p.flDecayLFRatio;
    r.reflectionsGain = p.flReflectionsGain;
    r.reflectionsDelay = p.flReflectionsDelay;
    r.lateReverbGain = p.flLateReverbGain;
    r.lateReverbDelay = p.flLateReverbDelay;
    r.echoTime = p.flEchoTime;
    r.echoDepth = p.flEchoDepth;
    r.modulationTime = p.flModulationTime;
    r.modulationDepth = p.flModulationDepth;
    r.airAbsorptionGainHF = p.flAirAbsorptionGainHF;
    r.hfReference = p.flHFReference;
    r.lfReference = p.flLFReference;
    r.roomRolloffFactor = p.flRoomRolloffFactor;
    r.decayHFLimit = p.iDecayHFLimit != 0;
    return r;
}

// The environments EFX does not carry, in I3DL2 units.
I3DL2Reverb Env(int32_t room, int32_t roomHF, float decay, float decayHF, int32_t refl, float reflDelay,
                int32_t reverb, float reverbDelay, float diffusion)
{
    // Wet/dry mix, rolloff, density and the high-frequency reference are not parameters here and
    // keep the I3DL2Reverb defaults.
    I3DL2Reverb e;
    e.room = room;
    e.roomHF = roomHF;
    e.decayTime = decay;
    e.decayHFRatio = decayHF;
    e.reflections = refl;
    e.reflectionsDelay = reflDelay;
    e.reverb = reverb;
    e.reverbDelay = reverbDelay;
    e.diffusion = diffusion;
    return e;
}

struct Named {
    const char* name;
    ReverbProperties properties;
};

const std::array<Named, kNumNamedReverbPresets>& Table()
{
    // A static local is initialised once, even when threads race to the first call, and lives
    // until the program ends, so references into it stay valid.
    static const std::array<Named, kNumNamedReverbPresets> table = [] {
        // The order must match names 1 to 23, since entries are paired by position alone.
        const EFXEAXREVERBPROPERTIES efx[] = {
            EFX_REVERB_PRESET_GENERIC,       EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
            EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_LIVINGROOM,      EFX_REVERB_PRESET_STONEROOM,
            EFX_REVERB_PRESET_AUDITORIUM,    EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
            EFX_REVERB_PRESET_ARENA,         EFX_REVERB_PRESET_HANGAR,          EFX_REVERB_PRESET_CARPETEDHALLWAY,
            EFX_REVERB_PRESET_HALLWAY,       EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
            EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CITY,            EFX_REVERB_PRESET_MOUNTAINS,
            EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
            EFX_REVERB_PRESET_SEWERPIPE,     EFX_REVERB_PRESET_UNDERWATER,
        };
        // The position of a name is its public index: moving one changes what callers get for a
        // stored number. Index 0 has its own entry, 1 to 23 take the EFX presets and 24 to 29 the
        // rooms below.
        const char* names[] = {"DEFAULT",     "GENERIC",       "PADDEDCELL",      "ROOM",       "BATHROOM",
                               "LIVINGROOM",  "STONEROOM",     "AUDITORIUM",      "CONCERTHALL", "CAVE",
                               "ARENA",       "HANGAR",        "CARPETEDHALLWAY", "HALLWAY",    "STONECORRIDOR",
                               "ALLEY",       "FOREST",        "CITY",            "MOUNTAINS",  "QUARRY",
                               "PLAIN",       "PARKINGLOT",    "SEWERPIPE",       "UNDERWATER", "SMALLROOM",
                               "MEDIUMROOM",  "LARGEROOM",     "MEDIUMHALL",      "LARGEHALL",  "PLATE"};
        const I3DL2Reverb rooms[] = {
            Env(-1000, -600, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f),    // SMALLROOM
            Env(-1000, -600, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f),  // MEDIUMROOM
            Env(-1000, -600, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f), // LARGEROOM
            Env(-1000, -600, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f),  // MEDIUMHALL
            Env(-1000, -600, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f), // LARGEHALL
            Env(-1000, -200, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 75.0f),          // PLATE
        };
        std::array<Named, kNumNamedReverbPresets> t{};
        // The default room level of -10000 mB converts to a gain of 0, which makes this entry
        // silent.
        t[0] = {names[0], ConvertI3DL2(I3DL2Reverb{})};
        // The bounds 23 and 6 are written by hand and must follow the two arrays: 1 + 23 + 6 fills
        // the 30 entries. An added environment needs its name, its bound, the offset of the rooms
        // and kNumNamedReverbPresets changed together.
        for (int i = 0; i < 23; ++i)
            t[size_t(i + 1)] = {names[i + 1], FromEfx(efx[i])};
        for (int i = 0; i < 6; ++i)
            t[size_t(i + 24)] = {names[i + 24], ConvertI3DL2(rooms[i])};
        return t;
    }();
    return table;
}

} // namespace

// Levels go from millibels to linear gain, then each value is clamped to its range. A room of
// -1000 mB gives 10^-0.5, about 0.316, while a positive room level is held to 1. Echo, modulation,
// air absorption, the low-frequency reference and the decay limit have no I3DL2 counterpart and
// keep the ReverbProperties defaults.
ReverbProperties ConvertI3DL2(const I3DL2Reverb& in)
{
    ReverbProperties r;
    r.gain = std::clamp(MillibelsToGain(in.room), 0.0f, 1.0f);
    r.gainHF = std::clamp(MillibelsToGain(in.roomHF), 0.0f, 1.0f);
    // I3DL2Reverb carries no low-frequency values, so this gain and the decay ratio below are set
    // to the neutral 1.
    r.gainLF = 1.0f;
    r.roomRolloffFactor = std::clamp(in.roomRolloffFactor, 0.0f, 10.0f);
    r.decayTime = std::clamp(in.decayTime, 0.1f, 20.0f);
    r.decayHFRatio = std::clamp(in.decayHFRatio, 0.1f, 2.0f);
    r.decayLFRatio = 1.0f;
    r.reflectionsGain = std::clamp(MillibelsToGain(in.reflections), 0.0f, 3.16f);
    r.reflectionsDelay = std::clamp(in.reflectionsDelay, 0.0f, 0.3f);
    // Late reverb may amplify: the 500 mB of SMALLROOM becomes about 1.78, well under the limit of
    // 10.
    r.lateReverbGain = std::clamp(MillibelsToGain(in.reverb), 0.0f, 10.0f);
    r.lateReverbDelay = std::clamp(in.reverbDelay, 0.0f, 0.1f);
    r.diffusion = std::clamp(in.diffusion / 100.0f, 0.0f, 1.0f);
    r.density = std::clamp(in.density / 100.0f, 0.0f, 1.0f);
    r.hfReference = std::clamp(in.hfReference, 1000.0f, 20000.0f);
    r.wetLevel = std::clamp(in.wetDryMix / 100.0f, 0.0f, 1.0f);
    return r;
}

const ReverbProperties& GetNamedReverbPreset(int index)
{
    const auto& t = Table();
    // The -1 of a failed FindReverbPreset also lands on entry 0, so an unknown name passed
    // straight through yields the silent reverb.
    return t[size_t(index >= 0 && index < kNumNamedReverbPresets ? index : 0)].properties;
}

const char* GetReverbPresetName(int index)
{
    // The range is tested before Table is called, so a bad index neither reads nor builds the
    // table.
    return index >= 0 && index < kNumNamedReverbPresets ? Table()[size_t(index)].name : nullptr;
}

int FindReverbPreset(const char* name)
{
    // The null test sits in the loop condition, so a null name skips the search and returns -1
    // without reaching strcasecmp.
    for (int i = 0; name && i < kNumNamedReverbPresets; ++i)
        if (strcasecmp(Table()[size_t(i)].name, name) == 0)
            return i;
    return -1;
}

} // namespace Zint::Audio
