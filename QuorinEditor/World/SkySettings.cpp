/*
 * Turns the sky settings into a script holding only the values that differ from their defaults,
 * and reads them back. Save compares the fields with a freshly made SkySettings, and Load resets
 * to those same defaults before it reads keys, so an absent key means the default on both sides.
 * Save, Load and operator== each go through the fields by hand: a new field has to be added to all
 * three, under the same key name in Save and Load.
 */
#include "World/SkySettings.h"

#include "Kernel/Script.h"
#include "Kernel/VScript.h"

#include <cstring>

namespace Zint {

namespace {

// Compares the stored bytes, not the numbers: 0.0 and -0.0 count as different, and a NaN equals an
// identical NaN. The scalar floats here are compared with != and ==, where the opposite holds.
bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void AddVector(Script& root, const char* name, const Vector3& v)
{
    ScriptKey* key = root.AddKey(name);
    for (int i = 0; i < 3; ++i)
        key->AddValue(T_FLOAT)->floatValue = v[i];
}

void AddInt(Script& root, const char* name, int value) { root.AddKey(name)->AddValue(T_INT)->intValue = value; }
void AddBool(Script& root, const char* name, bool value) { root.AddKey(name)->AddValue(T_BOOL)->intValue = value ? 1 : 0; }
void AddText(Script& root, const char* name, const String& text) { root.AddKey(name)->AddValue(T_STRING)->text = text.GetText(); }

// When ReadFloats fails, out keeps the default that Reset gave it; v may be uninitialised then and
// must not be copied.
void ReadVector(const VScriptBlock& block, const char* name, Vector3& out)
{
    float v[3];
    if (block.ReadFloats(name, v, 3))
        out = Vector3{v[0], v[1], v[2]};
}

void ReadText(const VScriptBlock& block, const char* name, String& out)
{
    if (const char* text = block.GetString(name))
        out.Assign(text);
}

} // namespace

void SkySettings::Save(Script& root) const
{
    // Because defaults are left out, changing one in the struct also changes what saved documents
    // load as: a size of 80000 is not written and would come back as the new default.
    const SkySettings d;
    if (enabled != d.enabled)
        AddBool(root, "Enabled", enabled);
    if (size != d.size)
        root.AddFloatKey("Size", size);
    if (!SameBits(position, d.position))
        AddVector(root, "Position", position);
    if (!SameBits(scale, d.scale))
        AddVector(root, "Scale", scale);
    if (fog != d.fog)
        root.AddFloatKey("Fog", fog);
    if (showSun != d.showSun)
        AddBool(root, "ShowSun", showSun);
    if (flareAlpha != d.flareAlpha)
        AddInt(root, "FlareAlpha", flareAlpha);
    if (flareSize != d.flareSize)
        AddInt(root, "FlareSize", flareSize);
    if (querySize != d.querySize)
        AddInt(root, "QuerySize", querySize);
    if (showQuery != d.showQuery)
        AddBool(root, "ShowQuery", showQuery);
    if (!SameBits(flarePos, d.flarePos))
        AddVector(root, "FlarePos", flarePos);
    if (subSurface != d.subSurface)
        root.AddFloatKey("SubSurface", subSurface);
    if (flareSky != d.flareSky)
        root.AddFloatKey("FlareSky", flareSky);
    // The texture names default to empty, so a test for text replaces the comparison with d. The
    // block is made only when at least one key goes into it.
    if (!topTexture.IsEmpty() || !frontBackTexture.IsEmpty() || !leftRightTexture.IsEmpty()) {
        Script* faces = root.AddBlock("faces");
        if (!topTexture.IsEmpty())
            AddText(*faces, "top", topTexture);
        if (!frontBackTexture.IsEmpty())
            AddText(*faces, "frontback", frontBackTexture);
        if (!leftRightTexture.IsEmpty())
            AddText(*faces, "leftright", leftRightTexture);
    }
    if (!lensFlareTexture.IsEmpty())
        AddText(root, "lensflare", lensFlareTexture);
}

void SkySettings::Load(const VScriptBlock& block)
{
    // Without this, a key missing from the block would leave the value of the settings held
    // before.
    Reset();
    block.ReadBool("Enabled", enabled);
    block.ReadFloat("Size", size);
    ReadVector(block, "Position", position);
    ReadVector(block, "Scale", scale);
    block.ReadFloat("Fog", fog);
    block.ReadBool("ShowSun", showSun);
    block.ReadInt("FlareAlpha", flareAlpha);
    block.ReadInt("FlareSize", flareSize);
    block.ReadInt("QuerySize", querySize);
    block.ReadBool("ShowQuery", showQuery);
    ReadVector(block, "FlarePos", flarePos);
    block.ReadFloat("SubSurface", subSurface);
    block.ReadFloat("FlareSky", flareSky);
    if (const VScriptBlock* faces = block.GetBlock("faces")) {
        ReadText(*faces, "top", topTexture);
        ReadText(*faces, "frontback", frontBackTexture);
        ReadText(*faces, "leftright", leftRightTexture);
    }
    ReadText(block, "lensflare", lensFlareTexture);
}

// Texture names are compared by exact text, so a difference in case alone makes two settings
// unequal.
bool operator==(const SkySettings& a, const SkySettings& b)
{
    return a.enabled == b.enabled && a.size == b.size && SameBits(a.position, b.position) &&
           SameBits(a.scale, b.scale) && a.fog == b.fog && a.showSun == b.showSun && a.flareAlpha == b.flareAlpha &&
           a.flareSize == b.flareSize && a.querySize == b.querySize && a.showQuery == b.showQuery &&
           SameBits(a.flarePos, b.flarePos) && a.subSurface == b.subSurface && a.flareSky == b.flareSky &&
           std::strcmp(a.topTexture.GetText(), b.topTexture.GetText()) == 0 &&
           std::strcmp(a.frontBackTexture.GetText(), b.frontBackTexture.GetText()) == 0 &&
           std::strcmp(a.leftRightTexture.GetText(), b.leftRightTexture.GetText()) == 0 &&
           std::strcmp(a.lensFlareTexture.GetText(), b.lensFlareTexture.GetText()) == 0;
}

} // namespace Zint
