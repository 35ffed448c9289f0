// The "material" block of a skin: reading it into a fresh material and writing back what differs
// from the defaults.
#include "MeshSystem/Material.h"
#include "MeshSystem/MaterialText.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"

#include <cmath>
#include <iterator>

namespace Zint {

namespace {

// The position of a word is its slot number.
constexpr const char* kSlotWords[] = {"Diffuse", "Normalmap", "Envmap2D"};
// The position plus 1 is the MATERIAL_BLEND_ value: "AdditiveBlend" is at 2 and means mode 3.
// Loading and saving both depend on this order.
constexpr const char* kBlendWords[] = {"AlphaTest", "AlphaBlend", "AdditiveBlend", "AdditiveBlur"};

// The slot a "Texture" key names: an int, or one of the three words; -1 for any other word.
int TextureSlot(const VScriptValue& value)
{
    // Returned unchecked; LoadFromScript does the range test.
    if (value.type == T_INT)
        return value.AsInt();
    if (value.type == T_STRING || value.type == T_TOKEN) {
        for (int i = 0; i < int(std::size(kSlotWords)); ++i)
            if (StringEqualsNoCase(value.text.GetText(), kSlotWords[i]))
                return i;
    }
    return -1;
}

bool IsNearZero(const float v[4])
{
    // A constant with all four values within 0.001 of zero is not saved, so tiny values are lost
    // on a save and load.
    for (int i = 0; i < 4; ++i)
        if (v[i] < -0.001f || v[i] > 0.001f)
            return false;
    return true;
}

} // namespace

// Reads the keys in an order that matters: the blend mode comes before shadow receive, colour and
// bloom, whose meaning depends on it. The result is true even for a null block, so it does not
// tell whether anything was read.
bool Material::LoadFromScript(const VScriptBlock* block)
{
    if (!ZINT_CHECK_TEXT(block, "block"))
        return true;
    SetName(block->GetId());

    VScriptIterator it;
    for (const VScriptKey* k = block->FindFirstKey("Texture", it); k; k = block->FindNextKey(it)) {
        if (!ZINT_CHECK_TEXT(k->GetNumValues() == 2, "k_texture->NumberOfArgs()==2"))
            continue;
        const char* file = k->GetString(1);
        // The check for exactly two values above is what allows value 0 to be dereferenced here.
        const int slot = TextureSlot(*k->GetValue(0));
        // The unsigned comparison rejects the -1 of an unknown word together with indices above 7.
        if (uint32_t(slot) >= uint32_t(MAX_NUM_TEXTURES)) {
            LogPrint("WARNING: Invalid texture index %d for material (%s) , texture (%s)..", slot, m_Name, file);
            continue;
        }
        // The first key for a slot wins. This relies on a fresh material, since names left from
        // before would be reported as duplicates.
        if (m_TextureNames[slot]) {
            LogPrint("WARNING: Duplicate texture index %d for material (%s), texture (%s)..", slot, m_Name, file);
            continue;
        }
        SetTextureName(slot, file);
    }

    for (const VScriptKey* k = block->FindFirstKey("MatConstant", it); k; k = block->FindNextKey(it)) {
        // Value 0 is the register and values 1 to 4 are its components. A negative register
        // becomes a huge unsigned number and is skipped as well.
        const uint32_t reg = uint32_t(k->GetInt(0));
        if (reg > 3)
            continue;
        for (int c = 0; c < 4; ++c)
            m_Constants[reg][c] = k->GetFloat(c + 1);
    }

    const char* shader = block->GetString("ShaderFX");
    // Only the name is stored here; this method does not select an effect.
    SetShaderName(shader ? shader : "default");
    int value = 0;
    if (block->ReadInt("RenderId", value))
        m_RenderId = uint32_t(value);

    if (const char* blend = block->GetString("Blendmode")) {
        // An unknown word leaves the mode at none.
        m_BlendMode = MATERIAL_BLEND_NONE;
        for (int i = 0; i < int(std::size(kBlendWords)); ++i)
            if (StringEqualsNoCase(blend, kBlendWords[i]))
                m_BlendMode = uint16_t(i + 1);
        // Must come before the "ShadowRecieve" key is read, so that an explicit key can turn
        // shadow receive on again for a blended material.
        if (m_BlendMode != MATERIAL_BLEND_NONE)
            m_Flags &= ~MATERIAL_RECEIVE_SHADOWS;
    }

    if (block->ReadInt("AlphaRef", value))
        m_AlphaRef = uint16_t(value);
    block->ReadFloat("SpecularStrength", m_SpecularStrength);
    block->ReadFloat("SpecularGloss", m_SpecularGloss);
    // The two fields were filled directly, without their setters, so the packed value has to be
    // rebuilt here.
    m_PackedSpecular = PackMaterialSpecular(m_SpecularStrength, m_SpecularGloss);

    bool on = false;
    if (block->ReadBool("ShadowRecieve", on))
        SetShadowReceive(on);

    // Only the fourth number of the key is used, and only for modes from alpha blending up: "255
    // 255 255 128" gives 0x80000000. Without the key such a material gets full alpha and bloom
    // 255. Unblended and alpha-tested materials start from 0.
    const VScriptKey* diffuse = block->GetKey("DiffuseColor");
    if (m_BlendMode == MATERIAL_BLEND_NONE) {
        m_ConstantColor = 0;
    } else if (diffuse && m_BlendMode != MATERIAL_BLEND_ALPHA_TEST) {
        m_ConstantColor = uint32_t(diffuse->GetInt(3)) << 24;
    } else if (m_BlendMode != MATERIAL_BLEND_ALPHA_TEST) {
        m_Bloom = 255;
        m_ConstantColor = 0xFF000000;
    } else {
        m_ConstantColor = 0;
    }

    float bloom = 0.0f;
    if (block->ReadFloat("Bloom", bloom)) {
        m_Bloom = uint8_t(fx::FloatToInt(bloom * 255.0f));
        // Without blending the top byte of the colour carries the glow, so bloom 1.0 gives
        // 0xFF000000. For blended modes that byte is the alpha set above and must stay.
        if (m_BlendMode <= MATERIAL_BLEND_ALPHA_TEST)
            m_ConstantColor = uint32_t(m_Bloom) << 24;
    }

    String surface;
    if (block->ReadString("SurfaceType", surface))
        m_SurfaceType = surface;
    // Only the brightness is taken from this block; render occlusion is not read here.
    if (const VScriptBlock* lightmap = block->GetBlock("Lightmap"))
        lightmap->ReadFloat("Brightness", m_Lightmap.m_Brightness);

    if (const VScriptBlock* animate = block->GetBlock("Animate"))
        CompileAnimateBlock(animate);
    return true;
}

void Material::CompileAnimateBlock(const VScriptBlock* block)
{
    // The list has to be empty because linking starts at the head; commands already there would be
    // cut off without being freed.
    if (!ZINT_CHECK_TEXT(block, "block") || !ZINT_CHECK_TEXT(m_AnimateCmd == nullptr, "m_AnimateCmd==NULL"))
        return;
    ShaderConstantModifier* tail = nullptr;
    for (int i = 0; i < block->GetNumKeys(); ++i) {
        const VScriptKey* k = block->GetKeyAt(i);
        const VScriptValue* first = k->GetValue(0);
        // A key whose first value is a bool is a switch; any other key is a command named by the
        // key. A false switch is skipped and clears nothing.
        if (first && first->type == T_BOOL) {
            if (first->slot != 0) {
                if (StringEqualsNoCase(k->GetName(), "textures"))
                    m_Flags |= MATERIAL_ANIMATED_TEXTURES;
                else if (StringEqualsNoCase(k->GetName(), "perobject"))
                    m_Flags |= MATERIAL_ANIMATE_PER_OBJECT | MATERIAL_PER_OBJECT_REQUESTED;
            }
            continue;
        }
        const int n = k->GetNumValues();
        ShaderConstantModifier* command = nullptr;
        // A command needs a destination and one source; the third and fourth values are optional
        // further sources.
        if (n >= 2)
            command = ShaderConstantModifier::ParseCommand(m_Name, m_Constants, k->GetName(), k->GetString(0),
                                                           k->GetString(1), n >= 3 ? k->GetString(2) : nullptr,
                                                           n >= 4 ? k->GetString(3) : nullptr);
        // Also reached with fewer than two values. The key is skipped and the rest still compile,
        // unlike CompileAnimationScript, which gives up at the first bad line.
        if (!command) {
            LogPrint("WARNING: Unknown material animation cmd <%s,%s>..", m_Name, k->GetName());
            continue;
        }
        command->m_Owner = this;
        command->m_Next = nullptr;
        (tail ? tail->m_Next : m_AnimateCmd) = command;
        tail = command;
    }
    // A "perobject" switch alone does not make the material animated; it takes a command or
    // animated textures.
    if (m_AnimateCmd || (m_Flags & MATERIAL_ANIMATED_TEXTURES))
        m_Flags |= MATERIAL_ANIMATED;
}

// Writes mostly what differs from what LoadFromScript would set without the key, so a changed
// default must be changed in both methods.
bool Material::SaveToScript(VScriptSave* skinBlock) const
{
    if (!ZINT_CHECK_TEXT(skinBlock, "blockSkin"))
        return false;
    VScriptSave* block = skinBlock->AddBlock("material", m_Name);
    if (!block)
        return false;

    for (int i = 0; i < MAX_NUM_TEXTURES; ++i) {
        const char* name = GetTextureName(i);
        // A name in a slot that the shader's description does not list is dropped from the file.
        if (!name || !*name || !GetMaterialParamDescName(i, *this))
            continue;
        VScriptSaveKey* k = block->AddKey("Texture");
        k->AddInt(i);
        k->AddString(name);
    }
    for (int r = 0; r < 4; ++r) {
        if (IsNearZero(m_Constants[r]))
            continue;
        VScriptSaveKey* k = block->AddKey("MatConstant");
        k->AddInt(r);
        k->AddFloats(m_Constants[r], 4);
    }
    // This and the next two tests compare with the initial values in the class, so those must
    // change together with the numbers here.
    if (m_SpecularStrength != 0.0f)
        block->AddKey("SpecularStrength")->AddFloat(m_SpecularStrength);
    if (m_SpecularGloss != 10.0f)
        block->AddKey("SpecularGloss")->AddFloat(m_SpecularGloss);
    if (m_AlphaRef != 128)
        block->AddKey("AlphaRef")->AddInt(m_AlphaRef);
    // A blended material read without the key takes full alpha and full bloom, so it always writes it.
    const bool defaultColour = m_ConstantColor == 0 || m_ConstantColor == 0x00FFFFFF || m_ConstantColor == 0xFF969696;
    const bool blended = m_BlendMode >= MATERIAL_BLEND_ALPHA && m_BlendMode <= MATERIAL_BLEND_ADDITIVE_BLUR;
    if (!defaultColour || blended) {
        // Order is red, green, blue, alpha: 0x80FFFFFF is written as 255 255 255 128.
        // LoadFromScript takes only the last of them back.
        VScriptSaveKey* k = block->AddKey("DiffuseColor");
        k->AddInt(int((m_ConstantColor >> 16) & 0xFF));
        k->AddInt(int((m_ConstantColor >> 8) & 0xFF));
        k->AddInt(int(m_ConstantColor & 0xFF));
        k->AddInt(int(m_ConstantColor >> 24));
    }
    // A blend mode clears shadow receive when read, so a blended material that receives shadows says so.
    const bool receives = (m_Flags & MATERIAL_RECEIVE_SHADOWS) != 0;
    // Without the key, a material receives shadows exactly when it has no blend mode, so the key
    // is written only for the opposite. No blend mode and no shadows compares false with false and
    // writes false; alpha blending with shadows writes true.
    if (receives == (m_BlendMode != MATERIAL_BLEND_NONE))
        block->AddKey("ShadowRecieve")->AddBool(receives);
    if (!m_SurfaceType.IsEmpty() && !StringEqualsNoCase(m_SurfaceType.GetText(), "Generic"))
        block->AddKey("SurfaceType")->AddString(m_SurfaceType.GetText());
    // A missing key is read as "default", so that name need not be written.
    if (m_ShaderName[0] && !StringEqualsNoCase(m_ShaderName, "default"))
        block->AddKey("ShaderFX")->AddString(m_ShaderName);
    if (m_RenderId != 0)
        block->AddKey("RenderId")->AddInt(int(m_RenderId));
    // The range test also guards the table index: mode 1 uses word 0 and mode 4 uses word 3.
    if (m_BlendMode >= MATERIAL_BLEND_ALPHA_TEST && m_BlendMode <= MATERIAL_BLEND_ADDITIVE_BLUR)
        block->AddKey("Blendmode")->AddString(kBlendWords[m_BlendMode - 1]);
    // Bloom 0 needs no key even for a blended material, because the DiffuseColor key written above
    // keeps the load from taking 255.
    if (m_Bloom != 0)
        block->AddKey("Bloom")->AddFloat(float(m_Bloom) / 255.0f);

    // With the textures not loaded their kinds are unknown: the flag read from the file stands.
    const bool texturesKnown = (m_Flags & MATERIAL_TEXTURES_LOADED) != 0;
    // Once the textures are loaded, the flag is saved only if one of the three slots that can
    // animate really holds an animated texture.
    const bool animatedTextures = (m_Flags & MATERIAL_ANIMATED_TEXTURES) &&
                                  (!texturesKnown || HasAnimatedTexture(0) || HasAnimatedTexture(1) ||
                                   HasAnimatedTexture(2));
    // A material that is animated only through its effect's commands gets no block, since those
    // commands are not in its own list.
    if ((m_Flags & MATERIAL_ANIMATED) && (m_AnimateCmd || animatedTextures)) {
        VScriptSave* animate = block->AddBlock("Animate");
        animate->AddKey("textures")->AddBool(animatedTextures);
        // Tests the requested flag, not MATERIAL_ANIMATE_PER_OBJECT, so per-object updates forced
        // by an effect do not end up in the file.
        if (m_Flags & MATERIAL_PER_OBJECT_REQUESTED)
            animate->AddKey("perobject")->AddBool(true);
        String line;
        for (const ShaderConstantModifier* c = m_AnimateCmd; c;) {
            const ShaderConstantModifier* next = FormatAnimationCommand(c, line);
            // The text form is split again so that the operation becomes the key name and each
            // operand a string value, the layout CompileAnimateBlock reads.
            std::vector<std::string> words = SplitCommandLine(line.GetText());
            if (words.size() > 16)
                words.resize(16);
            // A command that could not be formed gives an empty line and so no words, and is left
            // out of the file.
            if (words.size() >= 3) {
                VScriptSaveKey* k = animate->AddKey(words[0].c_str());
                for (size_t w = 1; w < words.size(); ++w)
                    k->AddString(words[w].c_str());
            }
            c = next;
        }
    }
    return true;
}

} // namespace Zint
