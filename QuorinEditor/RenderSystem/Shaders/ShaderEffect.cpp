/*
 * Loads shader effects, shares them by path and variant flags, and picks their render states for
 * each draw. Get turns an alias into a file and calls Load, which returns a registered effect or
 * parses, validates and registers a new one. The registry holds plain pointers, and the destructor
 * takes an effect out of it. An effect owns one reference to each of its render states, LODs and
 * condition shaders. The registry and alias table are unlocked statics, so calls that use them
 * must not overlap.
 */
#include "RenderSystem/Shaders/ShaderEffect.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FXDefines.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderParser.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Zint::Shader {

namespace {

// Loaded effects in load order; the registry holds no reference.
std::vector<Effect*>& Registry()
{
    static std::vector<Effect*> registry;
    return registry;
}

std::vector<ShaderAlias>& Aliases()
{
    static std::vector<ShaderAlias> aliases;
    return aliases;
}

// A linear search, so if an alias is listed twice the first entry is used. A null name finds
// nothing.
int FindAlias(const char* name)
{
    const std::vector<ShaderAlias>& aliases = Aliases();
    for (size_t i = 0; name && i < aliases.size(); ++i)
        if (StringEqualsNoCase(aliases[i].Name, name))
            return int(i);
    return -1;
}

} // namespace

FXDefines& GetCommonDefines()
{
    static FXDefines defines;
    return defines;
}

// ---- alias table

int GetNumShaderAliases() { return int(Aliases().size()); }

const char* GetShaderAliasName(int index)
{
    return index >= 0 && size_t(index) < Aliases().size() ? Aliases()[size_t(index)].Name : nullptr;
}

// The text belongs to the table entry and is valid only until LoadShaderList rebuilds the table.
const char* FindShaderAliasFile(const char* name)
{
    const int i = FindAlias(name);
    return i < 0 ? nullptr : Aliases()[size_t(i)].File.GetText();
}

bool Effect::LoadShaderList(const char* path, const char* block)
{
    VScript script;
    if (!path || !script.Load(path))
        return false;
    const VScriptBlock* list = script.FindBlockOrSelf(block);
    if (!list)
        return false;
    std::vector<ShaderAlias>& aliases = Aliases();
    // Cleared only once the script is open and the block is found, so a failed call keeps the old
    // list. Name and file pointers handed out earlier end here.
    aliases.clear();
    VScriptIterator it;
    for (const VScriptKey* k = list->FindFirstKey("shader", it); k; k = list->FindNextKey(it)) {
        // A key that is not two strings is reported and left out.
        if (!ZINT_CHECK_TEXT(k->MatchesFormat("ss"), "k_allias->CheckArgs(\"ss\")"))
            continue;
        ShaderAlias a;
        // strncpy writes no terminator when the source fills all MAX_NAME characters, so the next
        // line adds one. A longer alias is cut, and only its cut form can be looked up.
        std::strncpy(a.Name, k->GetString(0), ShaderAlias::MAX_NAME);
        a.Name[ShaderAlias::MAX_NAME] = 0;
        a.File = k->GetString(1);
        aliases.push_back(std::move(a));
    }
    if (const char* common = list->GetString("common")) {
        String resolved;
        ResolvePathToString(common, resolved);
        Parser parser;
        FXDefines& defines = GetCommonDefines();
        // No effect is passed, so this parse serves only the common parameters and defines. A
        // failure is logged, and the function still returns true because the alias list is usable.
        if (!parser.ParseEffect(resolved.GetText(), nullptr, 0, &GetCommonParameters(), &defines))
            LogPrint("WARNING: Failed to compile common params <%s>..", resolved.GetText());
    }
    return true;
}

// ---- loading and sharing

Effect::Effect() = default;

Effect::~Effect()
{
    if (m_DefaultRenderState)
        m_DefaultRenderState->Release();
    m_DefaultRenderState = nullptr;
    for (auto& [mask, rs] : m_RenderStates)
        rs->Release();
    m_RenderStates.clear();
    for (RenderState*& rs : m_SpecialRenderStates)
        if (rs) {
            rs->Release();
            rs = nullptr;
        }
    for (auto& [condition, effect] : m_ConditionShaders)
        effect->Release();
    m_ConditionShaders.clear();
    for (int i = 0; i < m_NumLods; ++i)
        m_Lods[i]->Release();
    m_NumLods = 0;
    std::vector<Effect*>& registry = Registry();
    // Looked up only after the releases above. They can destroy other effects, whose destructors
    // erase from this same vector and would invalidate an earlier iterator. An effect whose parse
    // failed was never registered, so finding nothing is normal.
    auto it = std::find(registry.begin(), registry.end(), this);
    if (it != registry.end())
        registry.erase(it);
    while (m_Modifiers) {
        // The link is read before the node is freed.
        ShaderConstantModifier* next = m_Modifiers->m_Next;
        ShaderConstantModifier::FreeCommand(m_Modifiers);
        m_Modifiers = next;
    }
}

void Effect::SetName(const char* name)
{
    ZINT_ASSERT_TEXT(name, "name");
    m_Name = name ? name : "";
}

// Null for an effect that was not obtained through an alias. The bounds check also covers a table
// that has become shorter since the index was stored.
const ShaderAlias* Effect::GetAlias() const
{
    return m_AliasIndex >= 0 && size_t(m_AliasIndex) < Aliases().size() ? &Aliases()[size_t(m_AliasIndex)] : nullptr;
}

// Adds no reference, unlike Get and Load, so a caller that keeps the result must call AddRef. The
// name has to be the resolved path, because that is what Load stores.
Effect* Effect::FindLoaded(const char* name, uint32_t variantFlags)
{
    for (Effect* e : Registry())
        if (e->m_VariantFlags == variantFlags && StringEqualsNoCase(e->GetName(), name ? name : ""))
            return e;
    return nullptr;
}

Effect* Effect::Get(const char* alias, uint32_t variantFlags)
{
    if (!alias)
        return nullptr;
    // Finds effects already tied to this alias without resolving a path. One loaded by path alone
    // is missed here, but Load below still finds and shares it.
    for (Effect* e : Registry()) {
        const ShaderAlias* a = e->GetAlias();
        if (a && e->m_VariantFlags == variantFlags && StringEqualsNoCase(a->Name, alias)) {
            e->AddRef();
            return e;
        }
    }
    const int index = FindAlias(alias);
    if (index < 0)
        return nullptr;
    // The file text is copied: loading may not touch the table, but the entry is not ours to hold.
    const std::string file = Aliases()[size_t(index)].File.GetText();
    Effect* e = Load(file.c_str(), variantFlags, nullptr);
    // An effect remembers one alias. If two aliases name the same file, the one requested last
    // holds the index, and a request for the other goes through Load again and gets the same
    // shared effect.
    if (e)
        e->m_AliasIndex = index;
    return e;
}

// Tries the alias, then "default" with the same flags, then an effect registered as
// "_defaultShader" with flags 0. The last step never loads a file, so the result is null when that
// effect has not been created.
Effect* Effect::GetWithFallbacks(const char* alias, uint32_t variantFlags)
{
    if (Effect* e = Get(alias, variantFlags))
        return e;
    if (Effect* e = Get("default", variantFlags))
        return e;
    if (Effect* e = FindLoaded("_defaultShader", 0)) {
        e->AddRef();
        return e;
    }
    return nullptr;
}

// The caller owns one reference to the result, whether it was shared or newly built. Null means a
// null path or a failed parse.
Effect* Effect::Load(const char* path, uint32_t variantFlags, FXDefines* defines)
{
    if (!path)
        return nullptr;
    String resolved;
    ResolvePathToString(path, resolved);
    if (Effect* e = FindLoaded(resolved.GetText(), variantFlags)) {
        e->AddRef();
        return e;
    }
    // The shared table is emptied first, so defines left by an earlier effect do not reach this
    // one. A caller that passes its own table keeps its contents.
    if (!defines) {
        defines = &GetCommonDefines();
        defines->Clear();
    }
    Effect* e = new Effect();
    LogPrint("Compile shader (%s,0x%X)..", resolved.GetText(), unsigned(variantFlags));
    bool parsed = false;
    try {
        Parser parser;
        parsed = parser.ParseEffect(resolved.GetText(), e, variantFlags, &GetCommonParameters(), defines);
    } catch (...) { // the reporter's throw mode: the half-built effect goes
        e->Release();
        throw;
    }
    if (!parsed) {
        e->Release();
        return nullptr;
    }
    // The name is set before registration because FindLoaded compares it. Registering last means a
    // failed or half-parsed effect is never handed out.
    e->SetName(resolved.GetText());
    e->Validate();
    Registry().push_back(e);
    return e;
}

// Registers an effect that has no file behind it and gives its reference to the caller. Name and
// flags are filled in before it is registered, since together they are the key FindLoaded searches
// by.
Effect* CreateEmptyShader(const char* name, uint32_t variantFlags)
{
    if (Effect::FindLoaded(name, variantFlags))
        ReportError("CreateEmptyShader::Shader <%s> already exist.", name ? name : "");
    Effect* e = new Effect();
    e->SetName(name);
    e->m_VariantFlags = variantFlags;
    Registry().push_back(e);
    return e;
}

int Effect::GetNumLoaded() { return int(Registry().size()); }

// Adds no reference. Positions shift down when an earlier effect is destroyed, so an index should
// not be kept across a release.
Effect* Effect::GetLoaded(int index)
{
    if (!ZINT_CHECK_TEXT(index >= 0 && size_t(index) < Registry().size(),
                         "index >= 0 && index < s_LoadedEffects.size()"))
        return nullptr;
    return Registry()[size_t(index)];
}

// ---- building

bool Effect::AddRenderState(RenderState* rstate)
{
    if (!ZINT_CHECK_TEXT(rstate, "rstate"))
        return false;
    // The first state for a mask stays. A duplicate is refused without touching its reference
    // count, so the caller's own reference is unaffected in both cases.
    if (!m_RenderStates.emplace(rstate->GetConditionMask(), rstate).second)
        return false;
    rstate->AddRef();
    return true;
}

void Effect::SetDefaultRenderState(RenderState* rstate)
{
    if (!ZINT_CHECK_TEXT(rstate, "rstate"))
        return;
    // The new state is referenced before the old one is released, so setting the same state again
    // cannot destroy it.
    rstate->AddRef();
    if (m_DefaultRenderState)
        m_DefaultRenderState->Release();
    m_DefaultRenderState = rstate;
}

// Searches only the states stored by condition mask, not the special slots or the default. The
// result carries no new reference.
RenderState* Effect::FindRenderState(const char* name) const
{
    if (!ZINT_CHECK_TEXT(name, "name"))
        return nullptr;
    for (const auto& [mask, rs] : m_RenderStates)
        if (StringEqualsToUpper(rs->GetName().GetText(), name))
            return rs;
    return nullptr;
}

bool Effect::SetSpecialRenderState(int specialId, RenderState* rstate)
{
    if (!ZINT_CHECK_TEXT(specialId >= 0 && specialId < MAX_NUM_SPECIAL_RSTATES,
                         "specialId<Effect::MAX_NUM_SPECIAL_RSTATES") ||
        !rstate)
        return false;
    rstate->AddRef();
    if (m_SpecialRenderStates[specialId])
        m_SpecialRenderStates[specialId]->Release();
    m_SpecialRenderStates[specialId] = rstate;
    return true;
}

// Takes over the caller's reference instead of adding one, unlike AddRenderState. When the list is
// full the LOD is released here, so the caller must not release it after either result.
bool Effect::AddLod(Effect* lod)
{
    if (!lod)
        return false;
    if (m_NumLods >= MAX_NUM_LODS) {
        lod->Release();
        return false;
    }
    m_Lods[m_NumLods++] = lod;
    return true;
}

bool Effect::AddConditionShader(int32_t condition, Effect* shader)
{
    if (!shader)
        return false;
    // Ownership works as in AddLod: the reference is kept or dropped here. The first shader for a
    // condition stays.
    if (!m_ConditionShaders.emplace(condition, shader).second) {
        shader->Release();
        return false;
    }
    return true;
}

void Effect::AppendModifiers(ShaderConstantModifier* first)
{
    if (!first)
        return;
    // Walks the links themselves rather than the nodes, so an empty list needs no special case.
    // The appended chain keeps its order, belongs to this effect and is freed by the destructor.
    ShaderConstantModifier** tail = &m_Modifiers;
    while (*tail)
        tail = &(*tail)->m_Next;
    *tail = first;
}

// ---- per draw

RenderState* Effect::GetRenderState(uint32_t conditionMask) const
{
    auto it = m_RenderStates.find(conditionMask);
    if (it != m_RenderStates.end())
        return it->second;
    // No exact match: the point-light bits are replaced by COND_MULTIPLELIGHTS and the other bits
    // kept, so one general state can serve light combinations that have none of their own.
    if (conditionMask & COND_POINTLIGHTS_MASK) {
        it = m_RenderStates.find((conditionMask & ~COND_POINTLIGHTS_MASK) | COND_MULTIPLELIGHTS);
        if (it != m_RenderStates.end())
            return it->second;
    }
    if (r_shader_print_notfound.GetBool()) {
        LogPrint("WARNING: Render condition not found for shader <%s>", GetName());
        PrintConditionMask(conditionMask);
    }
    // Null when no default was set, so callers have to allow for that.
    return m_DefaultRenderState;
}

RenderState* Effect::GetSpecialRenderState(int specialId) const
{
    if (!ZINT_CHECK_TEXT(specialId >= 0 && specialId < MAX_NUM_SPECIAL_RSTATES, "specialId<MAX_NUM_SPECIAL_RSTATES"))
        return nullptr;
    return m_SpecialRenderStates[specialId];
}

Effect* Effect::GetLod(int index) const
{
    if (!ZINT_CHECK_TEXT(index >= 0 && index < m_NumLods, "index < m_NumLods"))
        return nullptr;
    return m_Lods[index];
}

// Falls back to this effect when the condition has no shader of its own, so the result is never
// null. No reference is added.
Effect* Effect::GetConditionShader(int32_t condition)
{
    auto it = m_ConditionShaders.find(condition);
    return it == m_ConditionShaders.end() ? this : it->second;
}

// ---- validation and device events

bool Effect::Validate()
{
    if (m_Flags & EFFECT_VALIDATED)
        return true;
    // A failed validation is only logged, and the state is compiled all the same. This is why
    // Validate returns true even after warnings.
    auto check = [this](RenderState* rs) {
        if (!rs->Validate())
            LogPrint("WARNING: ShaderEffect(%s), RenderState(%s) failed to validate..", GetName(),
                     rs->GetName().GetText());
        rs->Compile();
    };
    for (auto& [mask, rs] : m_RenderStates)
        check(rs);
    for (RenderState* rs : m_SpecialRenderStates)
        if (rs)
            check(rs);
    // Set first: a LOD or condition shader that refers back to this effect stops here.
    m_Flags |= EFFECT_VALIDATED;
    for (int i = 0; i < m_NumLods; ++i)
        m_Lods[i]->Validate();
    for (auto& [condition, effect] : m_ConditionShaders)
        effect->Validate();
    return true;
}

void Effect::ReleaseDevice(uint16_t stamp) { DeviceEvent(false, stamp); }

void Effect::RestoreDevice(uint16_t stamp) { DeviceEvent(true, stamp); }

void Effect::DeviceEvent(bool restore, uint16_t stamp)
{
    // The stamp identifies one event and is shared by release and restore, so a restore needs a
    // different stamp from the release before it: release with 7, then restore with 8. Using 7
    // again would skip the restore.
    if (stamp == m_DeviceStamp)
        return;
    // Stored before the calls below, so an effect reached twice through LODs or condition shaders
    // handles the event once, and a cycle of references ends.
    m_DeviceStamp = stamp;
    auto state = [&](RenderState* rs) { restore ? rs->RestoreDevice(stamp) : rs->ReleaseDevice(stamp); };
    for (auto& [mask, rs] : m_RenderStates)
        state(rs);
    for (RenderState* rs : m_SpecialRenderStates)
        if (rs)
            state(rs);
    for (int i = 0; i < m_NumLods; ++i)
        m_Lods[i]->DeviceEvent(restore, stamp);
    for (auto& [condition, effect] : m_ConditionShaders)
        effect->DeviceEvent(restore, stamp);
}

} // namespace Zint::Shader
