/*
 * Answers script reads on a skin: counts and flags are taken from the skin at the moment of the
 * read, the material list is built as a new Lua table, and keys that neither method knows go on to
 * the base class.
 */
#include "MeshSystem/Skin.h"
#include "MeshSystem/script/MaterialScript.h"

namespace Zint {

void SkinScript::Push(Skin* skin, lua_State* L) { ILuaMetaTable::PushTemp(new SkinScript(skin), L); }

LuaValue& SkinScript::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("NumMaterials") || key.EqualsString("Num_Materials"))
        return out = LuaValue::Int(m_skin->GetNumMaterials());
    if (key.EqualsString("UseEnvSamples") || key.EqualsString("Use_Env_Samples"))
        return out = LuaValue::Bool((m_skin->GetFlags() & SKIN_USES_ENV_SAMPLES) != 0);
    if (key.EqualsString("USEONLYREFRACTION") || key.EqualsString("USE_ONLY_REFRACTION"))
        return out = LuaValue::Bool((m_skin->GetFlags() & SKIN_ONLY_REFRACTION) != 0);
    return ILuaMetaTable::GetValue(out, key);
}

void SkinScript::Index(const LuaValue& key, lua_State* L)
{
    if (!key.EqualsString("materials") && !key.EqualsString("material"))
        return ILuaMetaTable::Index(key, L);
    lua_settop(L, 0);
    lua_newtable(L);
    for (int i = 0; i < m_skin->GetNumMaterials(); ++i) {
        MaterialScript::Push(m_skin->GetMaterial(i), L);
        // Lua arrays start at 1, so material 0 becomes materials[1]. A script that stores into
        // this table changes only its own copy.
        lua_rawseti(L, -2, i + 1);
    }
}

} // namespace Zint
