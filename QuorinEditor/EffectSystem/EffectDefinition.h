// An effect definition: the loaded, shared content of one effect file (a bounding box, a duration,
// looping, a few flags and up to eight particle systems). It makes the running instances, loads the
// particle textures once, reads its body from an effect file and re-emits the same body through a
// game exporter.
//
// The body of the standard effect (class 1), little-endian, after the 16-byte file header:
//   i32 version 257, box minimum and maximum (3 floats each), i32 duration (frames), i32 second word,
//   u32 flags, float distance, i32 looped, the tag "SYSP", i32 size, i32 system count n, then n records
//   of {i32 class id, the tag "TDSP", i32 size s, s bytes of the system's data}.
#pragma once

#include "Kernel/String.h"
#include "Platform/win32/Win32Types.h"
#include "math/Box3.h"

#include <cstdint>
#include <memory>

class IFileStream;

namespace Zint {

class IEffect;
class IExporter;
class IParticleSystem;
struct Matrix;

// Tags of the body, as the u32 values of their bytes in file order.
inline constexpr uint32_t kSystemsTag = 0x50535953;   // "SYSP"
inline constexpr uint32_t kSystemDataTag = 0x50534454;   // "TDSP"

class EffectInterface {
public:
    virtual IEffect* CreateInstance(const Matrix* transform, const void* attachment) = 0;
    virtual void LoadTextures() = 0;
    virtual void ReleaseTextures() = 0;
    virtual ~EffectInterface() = default;
    virtual bool Load(IFileStream* stream) { (void)stream; return false; }
    virtual bool Convert(IFileStream* stream, IExporter* out) { (void)stream; (void)out; return false; }

    int32_t GetClassId() const { return m_ClassId; }
    uint32_t GetNameId() const { return m_NameId; }
    void SetNameId(uint32_t id) { m_NameId = id; }
    const char* GetFilePath() const { return m_FilePath.GetText(); }
    void SetFilePath(const char* path) { m_FilePath.Assign(path); }
    bool IsReloading() const { return m_Reloading; }
    void SetReloading(bool on) { m_Reloading = on; }
    const FILETIME& GetFileTime() const { return m_FileTime; }
    void SetFileTime(const FILETIME& time) { m_FileTime = time; }

protected:
    int32_t m_ClassId = 0;
    uint32_t m_NameId = 0;
    String m_FilePath;
    bool m_Reloading = false;
    FILETIME m_FileTime{};
};

class EffectStd : public EffectInterface {
public:
    static constexpr int32_t kClassId = 1;
    static constexpr int32_t kVersion = 257;
    static constexpr int MAX_PARTICLE_SYSTEMS = 8;

    enum Flags : uint32_t {
        EFFECT_USE_BOX = 0x1,   // instances take this bounding box
        EFFECT_FLAG_2 = 0x2,    // bits 1 and 2 are passed to the instances
        EFFECT_FLAG_4 = 0x4,
    };

    EffectStd();
    ~EffectStd() override;

    IEffect* CreateInstance(const Matrix* transform, const void* attachment) override;
    void LoadTextures() override;
    void ReleaseTextures() override;
    bool Load(IFileStream* stream) override;
    bool Convert(IFileStream* stream, IExporter* out) override;

    const Box3& GetBoundingBox() const { return m_BoundingBox; }
    int GetDuration() const { return m_Duration; }
    int GetSecondWord() const { return m_SecondWord; }
    uint32_t GetFlags() const { return m_Flags; }
    float GetDistanceSquared() const { return m_DistanceSquared; }
    bool IsLooped() const { return m_Looped; }
    int GetNumParticleSystems() const { return m_NumParticleSystems; }
    IParticleSystem* GetParticleSystem(int i) const { return m_ParticleSystems[i].get(); }
    bool AreTexturesLoaded() const { return m_TexturesLoaded; }

private:
    Box3 m_BoundingBox;
    int32_t m_Duration = 0;
    int32_t m_SecondWord = 1;
    uint32_t m_Flags = 7;
    float m_DistanceSquared = 160000.0f;
    bool m_Looped = false;
    std::unique_ptr<IParticleSystem> m_ParticleSystems[MAX_PARTICLE_SYSTEMS];
    int m_NumParticleSystems = 0;
    bool m_TexturesLoaded = false;
};

} // namespace Zint
