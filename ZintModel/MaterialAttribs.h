// The plug-in's custom attributes on host materials: the surface material attribute (the surface
// type collision and the model script use) and the material attribute (engine shaders, textures and
// constants per skin, in one parameter block of parallel tables). Attributes a scene file brought are
// read and edited the same way: through their parameter block, by parameter name.
//
// Packed table values are float bit patterns, never numbers: a "texturesSkinID" value holds the
// skin (bits 0-15), the mip count (16-23, 255 the default) and the options (24-31: 2 compression,
// 1 high colour); a "colorsInfo" value the skin (0-7), register (8-15), first component (16-23) and
// constant kind (24-31).
#pragma once

#include "ZintModel/AttribConfig.h"

#include "Platform/modelhost/ParamBlock.h"

#include <cstdint>
#include <string>

namespace Zint::Host {
class Mtl;
}

namespace Zint::ZintModel {

struct MaterialVariant;

// Parameters of the material attribute's block "ZmfMatParameters".
namespace matp {
inline constexpr Host::ParamID kSkinCount = 0, kSkinCurrent = 1, kTexturesName = 2, kTexturesSkinID = 3,
                               kTexturesFile = 4, kShaderFX = 5, kColorsName = 6, kColorsColor = 7, kColorsInfo = 8,
                               kBlendMode = 9, kAlphaRef = 10, kGlowWeight = 11;
inline constexpr int kCount = 12;
}  // namespace matp

inline constexpr int kMaxSkins = 255;
inline constexpr int kMaxSourceText = 511;  // a texture source with its folder text
inline constexpr const char* kMatAttribClassName = "Zmf Material";
inline constexpr const char* kSurfaceAttribClassName = "Zmf Surface Material";

Host::ParamBlockDesc2 MatParamBlockDesc();
Host::ParamBlockDesc2 CollMatParamBlockDesc();

uint32_t FloatBits(float f);
float BitsFloat(uint32_t bits);
inline uint32_t PackTexture(int skin, int mips, int options)
{
    return uint32_t(options & 0xFF) << 24 | uint32_t(mips & 0xFF) << 16 | uint32_t(skin & 0xFFFF);
}
inline uint32_t PackConstant(int skin, int reg, int component, int kind)
{
    return uint32_t(kind & 0xFF) << 24 | uint32_t(component & 0xFF) << 16 | uint32_t(reg & 0xFF) << 8 | uint32_t(skin & 0xFF);
}

class CollMatCustAttrib : public Host::CustAttrib {
public:
    CollMatCustAttrib();
    Host::Class_ID ClassID() const override;
    const char* GetName() const override { return "CollDynamicMtl"; }
    void GetClassName(std::string& n) const override { n = kSurfaceAttribClassName; }
};

class MatCustAttrib : public Host::CustAttrib {
public:
    MatCustAttrib();
    Host::Class_ID ClassID() const override;
    const char* GetName() const override { return "DynamicMtl"; }
    void GetClassName(std::string& n) const override { n = kMatAttribClassName; }
};

// The first attribute of the material whose class is "Zmf Surface Material" / "Zmf Material" and
// which has a parameter block, or null (also for a null material).
Host::CustAttrib* FindSurfaceAttrib(const Host::Mtl* mtl);
Host::CustAttrib* FindMatAttrib(const Host::Mtl* mtl);
// "SurfaceType" of the material's surface attribute; false without one ("Generic" when unreadable).
bool MaterialSurfaceType(const Host::Mtl* mtl, std::string& type);

// The skins of a material attribute's block.
class MatSkins {
public:
    explicit MatSkins(Host::IParamBlock2& block);

    int GetSkinCount() const;
    // "SkinCurrent" counted from 1; 0 (a new attribute) shows the first skin.
    int CurrentSkin() const;
    void SetCurrentSkin(int oneBased);
    // Appends skin "Default" (blend 0, alpha reference 128, glow 1.0, the shader's constants);
    // false at 255 skins.
    bool AddDefaultSkin();
    // Appends a copy of skin s (clamped to the last); false at 255 skins.
    bool DuplicateSkin(int s);
    void RemoveSkin(int s);
    // Keeps the textures of skin s the shader has a slot for and gives it the shader's constants.
    void SetSkinShader(const ShaderDesc* shader, int s);

    std::string Shader(int s) const;
    void SetShader(int s, const std::string& name);
    int BlendMode(int s) const;
    int AlphaRef(int s) const;
    float GlowWeight(int s) const;
    void SetBlendMode(int s, int mode);
    void SetAlphaRef(int s, int ref);
    void SetGlowWeight(int s, float glow);
    // Per-skin tables shorter than the skin count are brought up to it (128 and 1.0 for new rows).
    void ExtendSkinTables(int s);

    struct TextureRow {
        int index = -1;
        std::string name;
        std::string source;
        int mips = 255;
        int options = 0;
    };
    // The first texture entry of skin s with that name (without regard to case); false when none.
    bool FindTexture(const std::string& name, int s, TextureRow& out) const;
    void AddTexture(const std::string& name, const std::string& source, int mips, int options, int s);
    void SetTexture(int index, const std::string& source, int mips, int options, int s);

    struct ConstantRow {
        int index = -1;
        std::string name;
        float value[4] = {0, 0, 0, 0};
        int skin = 0, reg = 0, component = 0, kind = 0;
    };
    std::vector<ConstantRow> Constants(int s) const;
    void SetConstantValue(int index, const float value[4]);

    // Skin s as a material variant of the model writer; texture sources over 511 characters are
    // left out with a warning naming the material.
    void GetSkinVariant(int s, MaterialVariant& v, const std::string& material) const;

private:
    Host::ParamID Id(Host::ParamID p) const { return m_ids[p]; }
    int Rows(Host::ParamID p) const;
    uint32_t Bits(Host::ParamID p, int row) const;
    void AppendSkinRows(const std::string& shader, int blend, int alphaRef, float glow);
    void AppendConstant(const std::string& name, const float value[4], int skin, int reg, int component, int kind);
    void AppendShaderConstants(const ShaderDesc* shader, int s);

    Host::IParamBlock2& m_block;
    Host::ParamID m_ids[matp::kCount];
};

}  // namespace Zint::ZintModel
