// The one registry of loaded effect definitions: reads effect files through Arkive, keeps each
// definition under its file path, hands out instances by path (compared without regard to case),
// reloads the definitions whose files changed on disk and re-emits an effect file through a game
// exporter. It owns the lifetime of the effect random table.
//
// Effect file header (little-endian): the bytes "ZEFF", the bytes "V001", i32 class id (1: the
// standard effect), u32 name id (a four-character code, unique among the loaded definitions), then the
// body of the class (EffectDefinition.h). The editor reads effect files and writes none.
#pragma once

#include "EffectSystem/EffectDefinition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IFileStream;

namespace Zint {

class IEffect;
class IExporter;
struct Matrix;

inline constexpr uint32_t kEffectFileMagic = 0x4646455A;     // "ZEFF"
inline constexpr uint32_t kEffectFileVersion = 0x31303056;   // "V001"

class EffectsManager {
public:
    // Makes a definition of a class id (user value: the entry's own).
    using Factory = std::function<std::unique_ptr<EffectInterface>(int classId, void* user)>;

    // Builds the random table and becomes g_sgEffectMgr (a second manager is reported and stays
    // unregistered).
    EffectsManager();
    ~EffectsManager();
    EffectsManager(const EffectsManager&) = delete;
    EffectsManager& operator=(const EffectsManager&) = delete;

    // An entry searched before the built-in classes.
    void RegisterFactory(int classId, Factory factory, void* user);
    // The first factory entry of the class id, else class 1 gives an EffectStd; null for any other.
    std::unique_ptr<EffectInterface> CreateEffect(int classId);

    // Loads and registers one effect file; null on any failure (a missing file says nothing).
    EffectInterface* LoadEffect(const char* path);
    // An instance of the loaded definition of the path (case ignored), loading it first if needed;
    // null when no definition can be had.
    IEffect* GetEffect(const char* path, const Matrix* transform);
    EffectInterface* FindEffect(const char* path) const;
    // Reads the file into a new definition as LoadEffect does, without its line and with the
    // duplicate check ignoring definitions being reloaded; not registered.
    std::unique_ptr<EffectInterface> ReloadEffectFile(const char* path);
    // Reloads every definition whose file was written since it was read; the number of definitions
    // now waiting in the reloaded list.
    int ReloadEffects();
    // Releases the definitions a reload replaced.
    void ClearReloadedEffects();
    void FreeEffects();

    // Writes the file header and the converted body of an effect file; the header comes first even
    // when the body fails.
    bool ConvertEffect(IFileStream* stream, IExporter* out);
    bool ConvertEffectFile(const char* path, IExporter* out);

    int GetNumEffects() const { return int(m_Effects.size()); }
    EffectInterface* GetEffectAt(int i) const { return m_Effects[size_t(i)].get(); }
    int GetNumReloadedEffects() const { return int(m_ReloadedEffects.size()); }

    // The last write time of an effect file, its name resolved as Arkive opens it (path aliases, the
    // root paths, letter case); false for names with no file of their own (memory files, archives).
    static bool QueryFileTime(const char* path, FILETIME* time);

private:
    std::unique_ptr<EffectInterface> ReadEffectFile(const char* path, bool reloading);
    bool IsNameTaken(uint32_t nameId, bool ignoreReloading) const;

    struct FactoryEntry {
        int classId;
        Factory factory;
        void* user;
    };
    std::vector<FactoryEntry> m_Factories;
    std::vector<std::unique_ptr<EffectInterface>> m_Effects;
    std::vector<std::unique_ptr<EffectInterface>> m_ReloadedEffects;
    bool m_Registered = false;
};

// The manager; null while none exists.
extern EffectsManager* g_sgEffectMgr;

} // namespace Zint
