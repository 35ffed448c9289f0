// Particle objects: the running effect, the store and export records, the effect library, the script
// properties and rows.
#include "World/Objects/Effects/ParticleObject.h"

#include "World/Objects/Sound/BrowseFiles.h"

#include "World/Objects/Effects/ResourceNames.h"
#include "World/FileStore.h"
#include "Kernel/MemoryExporter.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoTemplates.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

using FlagsUndo = GetSet_ByVal_Const_Undo<ParticleObject, uint32_t>;
// Fixes the bit at compile time, so one pair of accessors for the whole flag word serves every
// flag.
template <uint32_t Mask>
using FlagUndo = GetSet_Flag_Undo<uint32_t, Mask, FlagsUndo>;

std::string Resolved(const char* path)
{
    String out;
    ResolvePathToString(path, out);
    return out.GetText();
}

// While an effect file loads, the effects system's reports stay reports, as they are outside a
// script: a script's throwing mode would stop the load half way and lose the object's effect.
class ParticleLoadReportsScope {
public:
    // The previous mode is remembered and put back by the destructor on every way out of the
    // scope, early returns and exceptions included. Copying is disabled because a second copy
    // would restore the mode again at its own end.
    ParticleLoadReportsScope() : m_Saved(GetThrowOnError()) { SetThrowOnError(0); }
    ~ParticleLoadReportsScope() { SetThrowOnError(m_Saved); }
    ParticleLoadReportsScope(const ParticleLoadReportsScope&) = delete;
    ParticleLoadReportsScope& operator=(const ParticleLoadReportsScope&) = delete;

private:
    int m_Saved;
};

// Packs four characters with the first in the lowest byte; the array of 5 is those four plus the
// NUL. "ZEFS" gives 0x5346455A. The uint8_t casts stop a negative char from spreading its sign
// into the higher bytes.
constexpr uint32_t Chars(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

} // namespace

ParticleObject::ParticleObject()
{
    // The kind is what the selection and export loops filter by before they treat an effect as a
    // ParticleObject.
    m_EffectKind = EFFECT_PARTICLE;
    m_Color = 0xFF00FF00u;
}

ParticleObject::~ParticleObject() = default;

// Gives null without an effects system, for an empty path or when the system returns none. It
// leaves the object untouched, so SetEffectFromScript can use it as a trial load.
std::unique_ptr<IEffectInstance> ParticleObject::MakeInstance(const char* path) const
{
    IEffectsManager* manager = GetEffectsManager();
    if (!manager || !path || !path[0])
        return nullptr;
    ParticleLoadReportsScope reportsOnly;
    return manager->GetEffect(Resolved(path).c_str(), m_WorldMatrix);
}

void ParticleObject::SetEffect(const char* path)
{
    const std::string given = path ? path : "";   // the path may be our own text
    // The new effect is made before the old one goes, so nothing is lost half way.
    std::unique_ptr<IEffectInstance> made = MakeInstance(given.c_str());
    m_Effect = std::move(made);
    // Without a running effect the editor model stands in for it. The path is still stored below,
    // so OnEffectsChanged can try it again when a system is installed.
    if (!m_Effect) {
        if (!m_Model)
            LoadEditorModel(kModelName);
        SetPosition(&m_Position);
    }
    m_EffectPath = given;
    // Render hands the effect its accumulated time, so a new instance has to begin at zero.
    m_EffectTime = 0.0f;
    SetPosition(&m_Position);
}

void ParticleObject::Restart()
{
    // Acts only when the running instance reports that it was reloaded. The old instance is
    // released before SetEffect makes the new one, unlike in a plain SetEffect, and the path is
    // copied because SetEffect overwrites it.
    if (m_Effect && m_Effect->IsReloaded()) {
        const std::string path = m_EffectPath;
        m_Effect.reset();
        SetEffect(path.c_str());
    }
}

void ParticleObject::OnEffectsChanged(bool installed)
{
    // With a system installed, objects that have a path but no instance load it now. When the
    // system goes, the instance is dropped and the path kept, which is what lets the next
    // installation bring the effect back.
    if (installed) {
        if (!m_Effect && !m_EffectPath.empty()) {
            const std::string path = m_EffectPath;
            SetEffect(path.c_str());
        }
        return;
    }
    if (m_Effect) {
        m_Effect.reset();
        if (!m_Model)
            LoadEditorModel(kModelName);
        SetPosition(&m_Position);
    }
}

void ParticleObject::UpdateEffectTransform()
{
    if (m_Effect)
        m_Effect->SetTransform(m_WorldMatrix);
}

void ParticleObject::GetLocalAABB(Box3* out) const
{
    // A running effect supplies its own bounds; otherwise the base class answers.
    if (m_Effect)
        *out = m_Effect->GetBoundingBox();
    else
        EffectObject::GetLocalAABB(out);
}

void ParticleObject::Render(float step, RenderServer* server, uint32_t color, IParticleRenderer* renderer)
{
    if (!m_Effect) {
        EffectObject::Render(server);
        return;
    }
    // Update receives the total time since the effect was set, not the step: three steps of 0.02
    // pass 0.02, 0.04 and 0.06. The effect is advanced before it is added for rendering, so this
    // frame shows the new state. The server is needed only for the box.
    m_EffectTime += step;
    m_Effect->Update(m_EffectTime);
    m_Effect->UpdateEmitters();
    m_Effect->AddToRender(renderer);
    if ((m_ParticleFlags & PARTICLE_SHOW_BOX) && server)
        server->DrawBox(m_WorldBox.min, m_WorldBox.max, color);
}

// ---- script ----

LuaValue& ParticleObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("effectClass"))
        return out = LuaValue::Str("Particles");
    if (key.EqualsString("ShowBox"))
        return out = LuaValue::Bool(m_ParticleFlags & PARTICLE_SHOW_BOX);
    if (key.EqualsString("IndoorOnly"))
        return out = LuaValue::Bool(m_ParticleFlags & PARTICLE_INDOOR_ONLY);
    if (key.EqualsString("ExportLib"))
        return out = LuaValue::Bool(m_ParticleFlags & PARTICLE_EXPORT_LIB);
    // Returns the path as it was given, with any alias still in it, not the resolved file name.
    if (key.EqualsString("Effect"))
        return out = LuaValue::Str(m_EffectPath.c_str());
    return EffectObject::GetValue(out, key);
}

void ParticleObject::SetValue(const LuaValue& key, const LuaValue& value)
{
    // Both accessors work on the whole flag word; the template argument of FlagUndo picks the bit
    // that a write changes.
    const auto setter = &ParticleObject::SetParticleFlags;
    const auto getter = &ParticleObject::GetParticleFlags;
    if (key.EqualsString("ShowBox"))
        DoAndPushUndo(new FlagUndo<PARTICLE_SHOW_BOX>(this, value.ToBool(), setter, getter));
    else if (key.EqualsString("IndoorOnly"))
        DoAndPushUndo(new FlagUndo<PARTICLE_INDOOR_ONLY>(this, value.ToBool(), setter, getter));
    else if (key.EqualsString("ExportLib"))
        DoAndPushUndo(new FlagUndo<PARTICLE_EXPORT_LIB>(this, value.ToBool(), setter, getter));
    else if (key.EqualsString("Effect"))
        SetEffectFromScript(value.ToString());
    else
        EffectObject::SetValue(key, value);
}

void ParticleObject::SetEffectFromScript(const std::string& path)
{
    // A file the installed effects system cannot run is refused and the effect kept; without a
    // system the path is taken as the property row takes it.
    if (!path.empty() && GetEffectsManager() && !MakeInstance(path.c_str())) {
        ReportError("Failed to load effect <%s>, the object keeps <%s>..", path.c_str(), m_EffectPath.c_str());
        return;
    }
    // The trial instance is already gone here; the undo step works by path through SetEffect,
    // which loads the effect itself. An empty path skips the trial and so clears the effect.
    DoAndPushUndo(new StringGetSet_Undo<ParticleObject>(this, path.c_str(), &ParticleObject::SetEffect,
                                                        &ParticleObject::GetEffectPath));
}

// ---- clone and records ----

std::unique_ptr<ObjectClass> ParticleObject::Clone() const
{
    auto copy = std::make_unique<ParticleObject>();
    // The shared part is copied before SetEffect, which builds an instance from the copy's own
    // matrix. The clone therefore runs a separate effect from time zero instead of sharing this
    // one.
    CopyEffectTo(*copy);
    if (!m_EffectPath.empty())
        copy->SetEffect(m_EffectPath.c_str());
    copy->m_ParticleFlags = m_ParticleFlags;
    return copy;
}

bool ParticleObject::Serialize(FILE* file, bool save)
{
    // The base record comes first in both directions, followed by the flags and the path as given.
    if (!EffectObject::Serialize(file, save))
        return false;
    if (save)
        return WriteU32(file, m_ParticleFlags) && WriteFileString(file, m_EffectPath.c_str());
    String path;
    if (!ReadU32(file, m_ParticleFlags) || !ReadFileString(file, path, kFileStringBuffer))
        return false;
    if (path.GetText()[0]) {
        // MakeInstance is called directly because SetEffect would store the path even when the
        // load fails, and here that depends on whether a system is installed.
        m_Effect = MakeInstance(path.GetText());
        if (m_Effect)
            m_Effect->SetTransform(m_WorldMatrix);
        // A path the installed effects system cannot load is dropped; without a system nothing can
        // be told about it, so it is kept for the next save.
        if (m_Effect || !GetEffectsManager())
            m_EffectPath = path.GetText();
    }
    // Covers an empty path as well as a failed load, so the object still has something to show.
    if (!m_Effect && !m_Model)
        LoadEditorModel(kModelName);
    return true;
}

bool ParticleObject::ExportToGame(IExporter* exporter)
{
    // Everything that can refuse the export is checked before the first write.
    // ExportParticleObjects counts only the objects that return true, so a refusal after writing
    // would leave bytes no count covers.
    if (!exporter || !m_Effect || m_EffectPath.empty())
        return false;
    std::string name = EffectBaseName(m_EffectPath);
    // A name that is too long is cut, not refused.
    if (name.size() > kMaxExportName)
        name.resize(kMaxExportName);
    exporter->WriteVector3(m_Position);
    exporter->WriteQuaternion(m_Rotation);
    exporter->WriteUInt(uint32_t(m_UniqueId));
    exporter->WriteUInt(m_Effect->GetNameId());
    // Written as 1 or 0, so the record does not depend on which bit the editor uses.
    exporter->WriteUInt((m_ParticleFlags & PARTICLE_INDOOR_ONLY) ? 1u : 0u);
    exporter->WriteStdString(name);
    return true;
}

// ---- rows ----

void ParticleObject::FillPropertyRows(PropertyRowList& rows)
{
    // The row numbers must match the switch in OnPropertyChanged; Effect is row 2 although it is
    // added last. The Effect row also gets a browse function for picking a file.
    const bool single = SelectedObjectCount() == 1;
    char id[8] = {};
    if (single && m_UniqueId != 0)
        FourCCToString(uint32_t(m_UniqueId), id, int(sizeof id));
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddText(1, "UniqueID", id);
    rows.AddColor(3, "Color", single ? ArgbToColorRef(m_Color) : -1);
    rows.AddCheck(4, "ShowBox", single ? (m_ParticleFlags & PARTICLE_SHOW_BOX) != 0 : true);
    rows.AddCheck(5, "IndoorOnly", (m_ParticleFlags & PARTICLE_INDOOR_ONLY) != 0);
    rows.AddCheck(6, "ExportLib", (m_ParticleFlags & PARTICLE_EXPORT_LIB) != 0);
    rows.AddFile(2, "Effect", single ? m_EffectPath : "").browse = &BrowseEffectFile;
}

void ParticleObject::OnPropertyChanged(int row, const LuaValue& value)
{
    // Sets or clears one bit on every selected particle effect and leaves the other flags alone.
    // The static_cast relies on the kind filter, since the constructor gives this class
    // EFFECT_PARTICLE.
    const auto flag = [&](uint32_t bit) {
        ForEachSelectedEffect(EFFECT_PARTICLE, [&](EffectObject& e) {
            auto& p = static_cast<ParticleObject&>(e);
            p.m_ParticleFlags = value.ToBool() ? (p.m_ParticleFlags | bit) : (p.m_ParticleFlags & ~bit);
        });
        RequestWorldRedraw();
    };
    switch (row) {
    case 0: {
        // Naming covers all selected objects, not only particles, and passes them in one call as a
        // group.
        std::vector<ObjectClass*> objects;
        ForEachSelectedObject([&](ObjectClass* o) { objects.push_back(o); });
        ObjectClass::NameObjects(objects, RowText(value).c_str());
        break;
    }
    case 1: ApplyUniqueIdRow(value, true); break;
    case 2: {
        // Unlike a script write, the row makes no trial load: a path that cannot be loaded is
        // still stored and the editor model shown.
        const std::string path = RowText(value);
        ForEachSelectedEffect(EFFECT_PARTICLE, [&](EffectObject& e) { static_cast<ParticleObject&>(e).SetEffect(path.c_str()); });
        RequestWorldRedraw();
        break;
    }
    case 3: ApplyColorRow(value); break;
    case 4: flag(PARTICLE_SHOW_BOX); break;
    case 5: flag(PARTICLE_INDOOR_ONLY); break;
    case 6: flag(PARTICLE_EXPORT_LIB); break;
    default: break;
    }
}

// ---- mission ----

bool ExportParticleObjects(IExporter& exporter)
{
    if (!g_WorldSg)
        return false;
    std::vector<ParticleObject*> objects;
    g_WorldSg->ForEachInList(OBJ_CLASSID_EFFECT, [&](ObjectClass* o) {
        auto* p = dynamic_cast<ParticleObject*>(o);
        if (p && p->GetEffectKind() == EFFECT_PARTICLE)
            objects.push_back(p);
    });
    // With no particle object nothing is written and the result is false. If there are some but
    // none can be exported, a count and version of 0 are written and the result is true.
    if (objects.empty())
        return false;
    // The count stands ahead of the records but is known only after each object has been tried, so
    // they are collected in memory first. Of three lightmapped objects, one without a running
    // effect, two are counted and written.
    MemoryExporter records;
    uint32_t count = 0, version = 0;
    for (ParticleObject* p : objects)
        if (p->IsLightmapped() && p->ExportToGame(&records)) {
            ++count;
            version = p->GetExportVersion();
        }
    exporter.WriteUInt(count);
    exporter.WriteUInt(version);
    if (records.GetSize())
        exporter.WriteArray(records.GetBytes().data(), 1, records.GetSize(), "b");
    return true;
}

std::vector<std::string> CollectEffectLibrary()
{
    std::vector<std::string> paths;
    if (!g_WorldSg)
        return paths;
    g_WorldSg->ForEachInList(OBJ_CLASSID_EFFECT, [&](ObjectClass* o) {
        auto* p = dynamic_cast<ParticleObject*>(o);
        if (!p || p->GetEffectKind() != EFFECT_PARTICLE || !p->IsLightmapped() ||
            !(p->GetParticleFlags() & PARTICLE_EXPORT_LIB) || !p->GetEffectPath()[0])
            return;
        // Paths are compared after resolving, so two spellings of one file become a single entry,
        // in order of first appearance. The comparison is exact, so a difference in letter case
        // keeps both.
        const std::string path = Resolved(p->GetEffectPath());
        if (std::find(paths.begin(), paths.end(), path) != paths.end())
            return;
        const char* given = p->GetEffectPath();
        const char* colon = std::strchr(given, ':');
        // True when the text before the first colon is "scripts" in any case: the colon must stand
        // at index 7. A path such as "data:fx" has it at 4 and brings the warning, but is still
        // added.
        const bool scripts = colon && size_t(colon - given) == 7 && strncasecmp(given, "scripts", 7) == 0;
        if (!scripts)
            LogPrint("WARNING: Placing effect <%s> to level library that can be already placed..", path.c_str());
        paths.push_back(path);
    });
    return paths;
}

void ExportEffectLibrary(IExporter& exporter, const std::vector<std::string>& paths)
{
    // An effect goes in whole or not at all: each is converted once on trial (with the type checks of
    // the mission's writer), and only those that convert are written.
    IEffectsManager* manager = GetEffectsManager();
    std::vector<std::string> convertible;
    for (const std::string& entry : paths) {
        const std::string path = Resolved(entry.c_str());
        MemoryExporter trial(true);
        // The return value and the writer's failure state are both checked, as either can rule an
        // effect out. Without an effects system nothing converts, and the library below is written
        // with a count of 0.
        if (manager && manager->ConvertEffectFile(path.c_str(), trial) && !trial.HasFailed())
            convertible.push_back(path);
        else
            LogPrint("WARNING: Failed to place effect <%s> to export lib..", path.c_str());
    }
    if (convertible.size() < paths.size())
        LogPrint("WARNING: %d of %d effects were left out of the level's effect library", int(paths.size() - convertible.size()),
                 int(paths.size()));
    // The outer chunk holds the count and then one inner chunk per effect. The count is written
    // before any of them, which is why the trial above has to settle the list first.
    exporter.BeginChunk(Chars("ZEFS"));
    exporter.WriteInt(int32_t(convertible.size()));
    for (const std::string& path : convertible) {
        // A path without a folder part gets an empty name.
        const bool hasFolder = path.find_last_of("\\/") != std::string::npos;
        std::string name = hasFolder ? EffectBaseName(path) : std::string();
        // The game reads the name into 256 bytes: with its NUL and padding it stays below that.
        if (name.size() > ParticleObject::kMaxLibraryName)
            name.resize(ParticleObject::kMaxLibraryName);
        exporter.BeginChunk(Chars("ZEFX"));
        exporter.WritePaddedStdString(name);
        // The manager cannot be null here, since only a successful trial fills the list. A failure
        // at this point is only logged and the chunk still closed, so the number of chunks keeps
        // matching the count.
        if (!manager->ConvertEffectFile(path.c_str(), exporter))
            LogPrint("WARNING: Failed to place effect <%s> to export lib..", path.c_str());
        exporter.EndChunk();
    }
    exporter.EndChunk();
}

} // namespace Zint
