/*
 * Keeps the list of loaded effect definitions, finds them by path, and reads, reloads or converts
 * their files. A load checks the header, refuses a name id already in the list, makes the object
 * for the class id and lets it read the rest of the stream. Reloading replaces a definition in its
 * slot and parks the old one in m_ReloadedEffects, so instances that still point to it stay valid
 * until ClearReloadedEffects. One manager at a time registers in g_sgEffectMgr, and that one
 * controls the lifetime of the random table.
 */
#include "EffectSystem/EffectsManager.h"

#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/EffectStream.h"
#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/win32/FileTime.h"

#include <string>

namespace Zint {

EffectsManager* g_sgEffectMgr = nullptr;

namespace {

constexpr int kMaxPath = 1024;

std::string ResolvedName(const char* path)
{
    // The String dies on return, so its text is copied into the result.
    String resolved;
    ResolvePathToString(path, resolved);
    return resolved.GetText();
}

// An open stream of the effect file, given back when it goes.
class EffectFile {
public:
    explicit EffectFile(const char* path) : m_Stream(VFS_OpenFile(ResolvedName(path).c_str(), VFS_OPEN_EXISTING)) {}
    ~EffectFile()
    {
        if (m_Stream)
            VFS_CloseFile(m_Stream);
    }
    // A copy would close the same stream twice.
    EffectFile(const EffectFile&) = delete;
    EffectFile& operator=(const EffectFile&) = delete;
    IFileStream* Get() const { return m_Stream; }

private:
    IFileStream* m_Stream;
};

// The magic and the version; false after the warning that names the file.
bool CheckHeader(IFileStream* stream, const char* name)
{
    // From the start of a file, the two words leave the stream at byte 8, where the callers go on
    // with the class id and name id.
    uint32_t magic = 0, version = 0;
    if (!ReadStreamValue(stream, magic) || magic != kEffectFileMagic) {
        LogPrint("WARNING: Unrecognized effect file <%s>", name);
        return false;
    }
    if (!ReadStreamValue(stream, version) || version != kEffectFileVersion) {
        LogPrint("WARNING: Unsupported effect file version <%s>", name);
        return false;
    }
    return true;
}

} // namespace

EffectsManager::EffectsManager()
{
    // A second manager stays unregistered, so its destructor leaves the first one's pointer and
    // table alone.
    if (!ZINT_CHECK_TEXT(g_sgEffectMgr == nullptr, "g_sgEffectMgr==NULL"))
        return;
    InitEffectRandomTable();
    g_sgEffectMgr = this;
    m_Registered = true;
}

EffectsManager::~EffectsManager()
{
    // Definitions are destroyed while the random table still exists.
    FreeEffects();
    ClearReloadedEffects();
    m_Factories.clear();
    if (!m_Registered)
        return;
    ZINT_ASSERT_TEXT(g_sgEffectMgr != nullptr, "g_sgEffectMgr!=NULL");
    g_sgEffectMgr = nullptr;
    FreeEffectRandomTable();
}

void EffectsManager::RegisterFactory(int classId, Factory factory, void* user)
{
    m_Factories.push_back({classId, std::move(factory), user});
}

std::unique_ptr<EffectInterface> EffectsManager::CreateEffect(int classId)
{
    // Registered factories come first and the earliest match wins, so one registered for class 1
    // takes the place of EffectStd.
    for (const FactoryEntry& entry : m_Factories)
        if (entry.classId == classId)
            return entry.factory(classId, entry.user);
    if (classId == EffectStd::kClassId)
        return std::make_unique<EffectStd>();
    return nullptr;
}

bool EffectsManager::IsNameTaken(uint32_t nameId, bool ignoreReloading) const
{
    // During a reload the old entry still holds the name id; passing over marked entries keeps it
    // from blocking its own replacement.
    for (const auto& effect : m_Effects)
        if (effect->GetNameId() == nameId && !(ignoreReloading && effect->IsReloading()))
            return true;
    return false;
}

std::unique_ptr<EffectInterface> EffectsManager::ReadEffectFile(const char* path, bool reloading)
{
    EffectFile file(path);
    IFileStream* stream = file.Get();
    if (!stream)
        return nullptr;
    if (!CheckHeader(stream, path))
        return nullptr;
    int32_t classId = 0;
    uint32_t nameId = 0;
    if (!ReadStreamValue(stream, classId) || !ReadStreamValue(stream, nameId)) {
        LogPrint("WARNING: Failed to load effect, file <%s>", path);
        return nullptr;
    }
    if (IsNameTaken(nameId, reloading)) {
        char name[8];
        LogPrint("WARNING: Effect with such name (%s) already exist, %s", FourCCToString(nameId, name, int(sizeof name)),
                 path);
        return nullptr;
    }
    std::unique_ptr<EffectInterface> effect = CreateEffect(classId);
    if (!effect) {
        LogPrint("WARNING: Failed to create effect, classID(%d), file(%s)", int(classId), path);
        return nullptr;
    }
    if (!effect->Load(stream)) {
        LogPrint("WARNING: Failed to load effect, file <%s>", path);
        return nullptr;
    }
    effect->SetNameId(nameId);
    effect->SetFilePath(path);
    FILETIME time{};
    // A failed query leaves the time at zero, and ReloadEffects skips such effects.
    if (QueryFileTime(path, &time))
        effect->SetFileTime(time);
    return effect;
}

EffectInterface* EffectsManager::LoadEffect(const char* path)
{
    if (!path)
        return nullptr;
    LogPrint("LoadEffect: %s", path);
    std::unique_ptr<EffectInterface> effect = ReadEffectFile(path, false);
    if (!effect)
        return nullptr;
    // The list holds unique_ptrs, so the returned pointer stays valid when the vector grows.
    m_Effects.push_back(std::move(effect));
    return m_Effects.back().get();
}

EffectInterface* EffectsManager::FindEffect(const char* path) const
{
    if (!path)
        return nullptr;
    // Compares the path text as it was given at load, not the resolved name; only letter case may
    // differ.
    for (const auto& effect : m_Effects)
        if (StringEqualsNoCase(effect->GetFilePath(), path))
            return effect.get();
    return nullptr;
}

IEffect* EffectsManager::GetEffect(const char* path, const Matrix* transform)
{
    EffectInterface* effect = FindEffect(path);
    if (!effect)
        effect = LoadEffect(path);
    return effect ? effect->CreateInstance(transform, nullptr) : nullptr;
}

std::unique_ptr<EffectInterface> EffectsManager::ReloadEffectFile(const char* path)
{
    return path ? ReadEffectFile(path, true) : nullptr;
}

int EffectsManager::ReloadEffects()
{
    // The parked list should have been emptied since the last call, as the return value counts its
    // whole length.
    ZINT_ASSERT_TEXT(m_ReloadedEffects.empty(), "m_ReloadedEffects.size() == 0");
    for (auto& effect : m_Effects) {
        const FILETIME stored = effect->GetFileTime();
        if (!effect->GetFilePath()[0] || (stored.dwLowDateTime == 0 && stored.dwHighDateTime == 0))
            continue;
        FILETIME now{};
        // Only a file strictly newer than the stored time is read again.
        if (!QueryFileTime(effect->GetFilePath(), &now) || CompareFileTime(&stored, &now) >= 0)
            continue;
        // The mark must be set before the read, or IsNameTaken would find the old entry and refuse
        // the file. On failure it is cleared and the old definition stays with its old time, so
        // the next call tries again.
        effect->SetReloading(true);
        const std::string path = effect->GetFilePath();
        LogPrint("Reload effect: %s", path.c_str());
        std::unique_ptr<EffectInterface> fresh = ReloadEffectFile(path.c_str());
        if (!fresh) {
            effect->SetReloading(false);
            continue;
        }
        // Filling the same slot keeps the order of the list and does not disturb the running loop.
        m_ReloadedEffects.push_back(std::move(effect));
        effect = std::move(fresh);
    }
    return int(m_ReloadedEffects.size());
}

void EffectsManager::ClearReloadedEffects() { m_ReloadedEffects.clear(); }

void EffectsManager::FreeEffects() { m_Effects.clear(); }

bool EffectsManager::ConvertEffect(IFileStream* stream, IExporter* out)
{
    if (!stream || !out)
        return false;
    const char* name = stream->GetName() ? stream->GetName() : "";
    if (!CheckHeader(stream, name))
        return false;
    int32_t classId = 0;
    uint32_t nameId = 0;
    if (!ReadStreamValue(stream, classId) || !ReadStreamValue(stream, nameId))
        return false;
    std::unique_ptr<EffectInterface> effect = CreateEffect(classId);
    if (!effect) {
        LogPrint("WARNING: Failed to create effect, classID(%d), file(%s)", int(classId), name);
        return false;
    }
    // The header is written only once the effect object exists, so earlier failures emit nothing,
    // while a false from Convert can leave partial output.
    out->WriteUInt(kEffectFileMagic);
    out->WriteUInt(kEffectFileVersion);
    out->WriteUInt(uint32_t(classId));
    out->WriteUInt(nameId);
    return effect->Convert(stream, out);
}

bool EffectsManager::ConvertEffectFile(const char* path, IExporter* out)
{
    if (!path)
        return false;
    EffectFile file(path);
    return file.Get() && ConvertEffect(file.Get(), out);
}

bool EffectsManager::QueryFileTime(const char* path, FILETIME* time)
{
    if (!path || !time)
        return false;
    char disk[kMaxPath];
    // The time comes from a file on disk, so a path without one gives false, as does a directory.
    // The caller's time is set only on success.
    if (!VFS_FindDiskFile(ResolvedName(path).c_str(), disk, sizeof disk))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(disk, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *time = data.ftLastWriteTime;
    return true;
}

} // namespace Zint
