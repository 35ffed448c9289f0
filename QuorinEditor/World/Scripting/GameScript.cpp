// The global "game" object and the name-to-index table of the brush-parameter pages.
#include "World/Scripting/WorldScript.h"

#include "World/World.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace Zint {

// Answers script reads of the level's mission names through one shared object, and keeps a table
// that maps names to indices and back. A read asks for the current World again, so no mission data
// is held between reads. Set fills the table and Find searches it, both through LowerKey, so case
// does not matter.
GameScript& GetGameScript()
{
    static GameScript s_Game;
    return s_Game;
}

LuaValue& GameScript::GetValue(LuaValue& out, const LuaValue& key)
{
    World* world = World::GetSg();
    // A read raises the index error, rather than giving nil, while there is no level or script
    // manager.
    if (key.kind != LVK_STRING || !key.s || !world || !g_ScriptMgr)
        ThrowCantIndex(key);
    const MissionProperties& mission = world->GetMissionProperties();
    if (strcasecmp(key.s, "MissionName") == 0)
        return out = LuaValue::Str(g_ScriptMgr->AllocTempString(mission.GetName()));
    if (strcasecmp(key.s, "MissionScriptName") == 0)
        return out = LuaValue::Str(g_ScriptMgr->AllocTempString(mission.GetScriptName()));
    if (strcasecmp(key.s, "MissionFullName") == 0)
        return out = LuaValue::Str(g_ScriptMgr->AllocTempString(mission.GetFullName().GetText()));
    ThrowCantIndex(key);
}

namespace {

std::string LowerKey(const char* name)
{
    std::string out(name ? name : "");
    if (out.size() > 255)
        out.resize(255);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void NameIndexTable::Set(const char* name, int index)
{
    if (index < 0)
        return;
    // emplace keeps the first index: after Set("Oak", 2) and Set("oak", 5), Find gives 2, while
    // slots 2 and 5 each hold a name.
    m_Index.emplace(LowerKey(name), index);
    if (m_Names.size() <= size_t(index))
        m_Names.resize(size_t(index) + 1);
    m_Names[size_t(index)] = name ? name : "";
}

int NameIndexTable::Find(const char* name) const
{
    const auto it = m_Index.find(LowerKey(name));
    return it == m_Index.end() ? -1 : it->second;
}

} // namespace Zint
