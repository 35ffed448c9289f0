// The sample game's sounds: a few WAV files written by the generator, the base sound effects file
// with their effects and a reverb preset, and the sample level's sound object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class World;

// A RIFF WAVE file of 16-bit PCM samples (interleaved for two channels).
std::string MakeWavBytes(const std::vector<int16_t>& samples, int channels, int sampleRate);

// Writes "Sounds/Ambient/hum.wav", "Sounds/Ambient/birds.wav", the step sounds of the surfaces
// ("Sounds/Steps/<surface>.wav") and "Sounds/basesoundsfx.zintvs" under `dir`. False with a
// reason when a file cannot be written (the files already there stay as they were).
bool WriteSampleSounds(const std::string& dir, std::string& error);

// The sound object "Hum01": the looped hum, near the perspective view's camera.
bool PlaceSampleSound(World& world, std::string& error);

} // namespace Zint
