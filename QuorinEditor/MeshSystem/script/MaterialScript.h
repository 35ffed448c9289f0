// Script views of a material and of a skin. A view is made for each access (it lives for the script
// run); every write a script makes through a material view is one executed undo record, except the
// animation script, which is compiled in place. Skins are read-only to scripts.
#pragma once

#include "script/LuaObject.h"

#include <cstdint>

namespace Zint {

class Material;
class Skin;

class MaterialScript : public ILuaMetaTable {
public:
    explicit MaterialScript(Material* material);

    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;
    const char* GetScriptClassName() override { return "object"; }
    Material* GetMaterial() const { return m_material; }

    // Pushes a view of the material for the current run.
    static void Push(Material* material, lua_State* L);

private:
    // The material, or a script error when it went (a model reload) after the view was made.
    Material* Live() const;

    Material* m_material;
    uint64_t m_serial;
};

class SkinScript : public ILuaMetaTable {
public:
    explicit SkinScript(Skin* skin) : m_skin(skin) {}

    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    const char* ToString() override { return "skin"; }
    const char* GetScriptClassName() override { return "skin"; }
    Skin* GetSkin() const { return m_skin; }

    static void Push(Skin* skin, lua_State* L);

private:
    Skin* m_skin;
};

} // namespace Zint
