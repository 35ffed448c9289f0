// Effect files written from a description, for the tests, the fuzz seeds, the benchmark and the sample
// game (the editor itself writes none). Every count and length is the description's own unless an
// override asks for another value, so damaged files are made the same way as good ones.
#pragma once

#include "math/Box3.h"
#include "math/Vector3.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zint::Zef {

struct Key {
    float time = 0.0f;
    uint32_t flags = 0;
    Vector3 value;            // a float track's value is value.x
    Vector3 range;
    std::array<uint8_t, 4> color{255, 255, 255, 255};
    std::array<uint8_t, 4> colorRange{0, 0, 0, 0};
};

struct Track {
    bool smooth = false;
    std::vector<Key> keys;
    std::optional<int32_t> count;   // the stored key count (default: the keys')
};

inline Key MakeKey(float time, const Vector3& value, uint32_t flags = 0, const Vector3& range = Vector3())
{
    Key k;
    k.time = time;
    k.value = value;
    k.flags = flags;
    k.range = range;
    return k;
}
// A float track's key.
inline Key MakeKey(float time, float value, uint32_t flags = 0, float range = 0.0f)
{
    return MakeKey(time, Vector3{value, 0.0f, 0.0f}, flags, Vector3{range, 0.0f, 0.0f});
}
inline Track MakeTrack(std::vector<Key> keys, bool smooth = false)
{
    Track t;
    t.keys = std::move(keys);
    t.smooth = smooth;
    return t;
}

struct Material {
    int32_t loop = 0;
    float frameRate = 0.0f;
    int32_t blend = 2;
    std::vector<std::array<float, 8>> frames;   // as stored: v from the other edge
    std::optional<int32_t> frameCount;
    std::string file, folder;                   // stored with their NUL
    std::optional<int32_t> fileLength;
    int32_t mips = 255;
};

struct System {
    int32_t classId = 1;
    uint32_t tag = 0x50534454;                  // "TDSP"
    std::optional<int32_t> size;                // the record's stored data size
    std::string data;                           // when set, stored in place of the fields below
    int32_t particles = 50;
    uint32_t flags = 0;
    std::string name = "Sparks";
    std::optional<int32_t> nameLength;
    float power = 1.0f, emitRate = 1.0f;
    int32_t spare = 0;
    Material material;
    std::optional<Track> rotation, scale, position, powerTrack, emit;
    float lifetime = 30.0f, lifetimeRange = 0.0f;
    Vector3 magnetPosition, magnetFactor;
    float baseSize = 1.0f, sizeRange = 0.0f;
    std::array<uint8_t, 4> color{255, 255, 255, 255};
    Vector3 jitter;
    int32_t shape = 0, seed = 0, seedStep = 0;
    float s1 = 1.0f, s2 = 1.0f, s3 = 1.0f;
    Vector3 line, offset;
    std::optional<Track> lifetimeTrack, magnetFactorTrack, magnetPositionTrack, colorTrack, sizeTrack, velocity,
        force, emitterPosition;
    std::optional<std::vector<Vector3>> points;
    std::optional<int32_t> pointCount;
};

struct Effect {
    uint32_t magic = 0x4646455A;     // "ZEFF"
    uint32_t version = 0x31303056;   // "V001"
    int32_t classId = 1;
    uint32_t nameId = 0x46495245;    // "FIRE", printed top byte first
    int32_t bodyVersion = 257;
    Box3 box{{-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}};
    int32_t duration = 60, second = 1;
    uint32_t flags = 7;
    float distance = 40.0f;
    int32_t looped = 1;
    uint32_t systemsTag = 0x50535953;   // "SYSP"
    std::vector<System> systems;
    std::optional<int32_t> systemCount;
};

// The data of one particle-system record (without its class id, tag and size).
std::vector<uint8_t> SystemData(const System& system);
// The whole file.
std::vector<uint8_t> Write(const Effect& effect);

// A small effect of one system with tracks of every kind, used where any good file will do.
Effect SampleEffect();

// A particle texture: an uncompressed 32-bit TGA of a soft round spot of the colour (0xRRGGBB), its
// alpha falling from the centre to the edge.
std::vector<uint8_t> SpotTexture(int size, uint32_t rgb);

} // namespace Zint::Zef
