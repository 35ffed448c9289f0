// Test helpers: text dumps of effects, render states and passes, so that a parsed description can be
// compared with what it should build in one readable string; shader lists as file bytes.
#pragma once

#include "Kernel/VScriptSave.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace Zint::Test {

// Writes no leading zeros and upper-case digits, so 10 becomes 0xA. The longest result has 10
// characters and a terminator, which fits the buffer.
inline std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Writes a pass as one line in a fixed order and leaves out what is not set. The expected strings
// in the tests repeat this order, so moving a block here breaks them.
inline std::string DumpPass(const Shader::Pass& p)
{
    std::string s = "pass flags " + Hex(p.GetFlags());
    // State numbers are decimal and values hexadecimal: CULLMODE = NONE comes out as rs22=0x1.
    for (const auto& r : p.GetRenderStates())
        s += " rs" + std::to_string(r.State) + "=" + Hex(r.Value);
    for (const auto& t : p.GetTextureStageStates())
        s += " tss" + std::to_string(t.Stage) + ":" + std::to_string(t.Type) + "=" + Hex(t.Value);
    for (const auto& t : p.GetSamplerStates())
        s += " ss" + std::to_string(t.Stage) + ":" + std::to_string(t.Type) + "=" + Hex(t.Value);
    for (const auto& c : p.GetConstants()) {
        // %g drops trailing zeros, so 1.0 prints as 1, and pc4(1,2,3,4) is pixel constant register
        // 4. snprintf cuts the text at the buffer's end instead of writing past it.
        char buf[96];
        std::snprintf(buf, sizeof buf, " %s%u(%g,%g,%g,%g)", c.Pixel ? "pc" : "vc", unsigned(c.Register),
                      double(c.Value[0]), double(c.Value[1]), double(c.Value[2]), double(c.Value[3]));
        s += buf;
    }
    for (int i = 0; i < p.GetNumTextures(); ++i)
        s += " tex" + std::to_string(p.GetTexture(i).Stage) + "->" + std::to_string(p.GetTexture(i).SamplerHandle);
    // Inside the brackets stand the first register and the register count, then four parts written
    // as type:index.component, one for each component of the constant.
    for (const auto& d : p.GetDynamicStates()) {
        s += " dyn" + std::to_string(d.Kind) + "[r" + std::to_string(d.Register) + "x" +
             std::to_string(d.RegisterCount) + (d.Swizzle ? " swz" : "");
        for (int i = 0; i < 4; ++i)
            s += " " + std::to_string(d.ParamType[i]) + ":" + std::to_string(d.Index[i]) + "." +
                 std::to_string(d.Component[i]);
        s += "]";
    }
    for (const auto& l : p.GetLightBindings())
        s += " light[r" + std::to_string(l.Register) + "x" + std::to_string(l.LightCount) + " @" +
             std::to_string(l.LightStart) + (l.IsPixel() ? " ps" : " vs") + " g" + std::to_string(l.Group()) + "]";
    // NO_SHADER means the pass leaves the pixel shader alone and prints nothing. A pass that sets
    // it to null is different: it prints an empty name with version 0xFFFF0000.
    if (p.GetPixelShaderVersion() != Shader::Pass::NO_SHADER)
        s += " ps\"" + std::string(p.GetPixelShaderName().GetText()) + "\" " + Hex(p.GetPixelShaderVersion()) + " " +
             Hex(p.GetPixelShaderKey());
    if (p.GetVertexShaderVersion() != Shader::Pass::NO_SHADER) {
        const VertexShaderKey& k = p.GetVertexShaderKey();
        // The braces hold the flags, the point lights, the directional lights and the texture
        // coordinate field, for example {0x2,2,0,0x1}.
        s += " vs\"" + std::string(p.GetVertexShaderName().GetText()) + "\" " + Hex(p.GetVertexShaderVersion()) + " {" +
             Hex(uint32_t(k.Flags)) + "," + std::to_string(k.PointLights) + "," + std::to_string(k.DirLights) + "," +
             Hex(uint32_t(k.TexCoordsProjectors)) + "}";
    }
    if (p.GetSkipLights())
        s += " skip" + std::to_string(p.GetSkipLights());
    return s;
}

// Calls itself for blend states, each level indented by two more spaces, so nesting can be read
// from the text.
inline std::string DumpRenderState(const Shader::RenderState& rs, const std::string& indent)
{
    std::string s = indent + "rstate \"" + rs.GetName().GetText() + "\" mask " + Hex(rs.GetConditionMask()) +
                    " flags " + Hex(rs.GetFlags()) + " key " + Hex(rs.GetKey()) + "\n";
    for (int i = 0; i < rs.GetNumPasses(); ++i)
        s += indent + " " + DumpPass(*rs.GetPass(i)) + "\n";
    if (rs.GetRestorePass())
        s += indent + " restore " + DumpPass(*rs.GetRestorePass()) + "\n";
    // The number printed is the slot, not a running count: with slot 0 empty, a state in slot 1
    // still appears as blend1.
    for (int b = 0; b < Shader::RenderState::BLEND_NUMSTATES; ++b)
        if (rs.GetBlendState(b))
            s += indent + " blend" + std::to_string(b) + "\n" + DumpRenderState(*rs.GetBlendState(b), indent + "  ");
    return s;
}

inline std::string DumpEffect(Shader::Effect& e)
{
    std::string s = "effect \"" + std::string(e.GetName()) + "\" variant " + Hex(e.GetVariantFlags()) + " flags " +
                    Hex(e.GetFlags()) + "\n";
    if (e.GetDefaultRenderState())
        s += " default \"" + std::string(e.GetDefaultRenderState()->GetName().GetText()) + "\"\n";
    for (const auto& [mask, rs] : e.GetRenderStates())
        s += DumpRenderState(*rs, " ");
    for (int i = 0; i < Shader::Effect::MAX_NUM_SPECIAL_RSTATES; ++i)
        if (Shader::RenderState* rs = e.GetSpecialRenderState(i))
            s += " special" + std::to_string(i) + "\n" + DumpRenderState(*rs, "  ");
    // LODs are effects of their own and appear by name and flags only; their render states are not
    // dumped.
    for (int i = 0; i < e.GetNumLods(); ++i)
        s += " lod" + std::to_string(i) + " \"" + e.GetLod(i)->GetName() + "\" " + Hex(e.GetLod(i)->GetVariantFlags()) +
             "\n";
    // The modifiers form a linked list without a stored length, so they are counted by walking it.
    // Only their number is dumped.
    int modifiers = 0;
    for (ShaderConstantModifier* m = e.GetModifiers(); m; m = m->m_Next)
        ++modifiers;
    if (modifiers)
        s += " modifiers " + std::to_string(modifiers) + "\n";
    return s;
}

// The bytes of a shader list: block "shaders" with a "shader" key per (alias, file) and an optional
// "common" key.
inline std::string MakeShaderList(std::initializer_list<std::pair<const char*, const char*>> entries,
                                  const char* common = nullptr)
{
    // The root has to be initialised before blocks are added to it.
    VScriptSave root;
    root.InitRoot();
    VScriptSave* list = root.AddBlock("shaders");
    for (const auto& [alias, file] : entries) {
        VScriptSaveKey* key = list->AddKey("shader");
        // The two strings belong to one key and their order carries the meaning: alias first, file
        // second.
        key->AddString(alias);
        key->AddString(file);
    }
    if (common)
        list->AddKey("common")->AddString(common);
    return root.ToBytes();
}

// Releases the effect until it is gone.
inline void ReleaseAll(Shader::Effect* e)
{
    // Accepts null, so it can take the result of a load that may have failed. It drops other
    // owners' references too, so nobody may use the effect afterwards.
    if (e)
        while (e->Release() != -1) {
        }
}

} // namespace Zint::Test
