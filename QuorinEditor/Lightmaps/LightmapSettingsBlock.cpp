// The "LightmapRender" block of a level project: the stored settings in the block's key order, each
// written only where it differs from its default, and read back after a reset to the defaults.
#include "Lightmaps/LightmapSettings.h"

#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace Zint {

namespace {

// Pairs the two settings records so that one key table can address the live instances and a
// freshly built set of defaults alike.
struct Records {
    LightmapSettings& lm;
    Settings& s;
};

// Bool to Triple name the type of the member a key points at. The three Sg kinds have no fixed
// member, because where their values live depends on the sampler kind in force.
enum class Kind : uint8_t { Bool, Int, Float, Text, Triple, SgKind, SgS0, SgS1 };

// One row of the table that drives both the writer and the reader. `kind` has to match the real
// type of the member `field` returns: the pointer is untyped and is cast without a check.
struct StoredKey {
    const char* name;
    Kind kind;
    void* (*field)(Records&);   // null for the secondary gathering's kind and counts
    // Has to be true for a row made with RS, since the reader's reset to defaults visits only the
    // rows marked here.
    bool render = false;        // a field of Settings
    // With SunEmitRadius at 0.001, a radius of 0.0005 differs from the default 0 and is still not
    // written. NaN can mark "no threshold" because no comparison with it would ever hold.
    float writeAbove = NAN;     // a float written only above this; NaN: whenever it differs
    int minValue = INT_MIN;     // ints are clamped to this range when read
    int maxValue = INT_MAX;
};

// The lambdas capture nothing, so they convert to the plain function pointers that a row stores.
#define LM(f) [](Records& r) -> void* { return &r.lm.f; }
#define RS(f) [](Records& r) -> void* { return &r.s.f; }

// The block's keys in the order it holds them.
const StoredKey kKeys[] = {
    {"Shadows", Kind::Bool, LM(Shadows)},
    {"PixelSamples", Kind::Int, LM(PixelSamples), false, NAN, 1, 16},
    {"Sun", Kind::Bool, LM(Sun)},
    {"SunShadows", Kind::Bool, LM(SunShadows)},
    {"SunShadowIntens", Kind::Float, LM(SunShadowIntens)},
    {"SunAmbient", Kind::Bool, LM(SunAmbient)},
    {"SunAmbientMul", Kind::Float, LM(SunAmbientMul)},
    {"SunEnergy", Kind::Float, LM(SunEnergy)},
    {"SunMult", Kind::Float, LM(SunMult)},
    {"ReflTerrain", Kind::Bool, LM(ReflTerrain)},
    {"Dithering", Kind::Bool, LM(Dithering)},
    {"SunPhotons", Kind::Int, LM(SunPhotons), false, NAN, 0, 100000000},
    {"PerObjPhotons", Kind::Bool, LM(PerObjPhotons)},
    {"PRTSurfaceId", Kind::Bool, LM(PRTSurfaceId)},
    {"LoadPhotonmap", Kind::Text, LM(LoadPhotonmap)},
    {"SavePhotonmap", Kind::Text, LM(SavePhotonmap)},
    {"SunEmitRadius", Kind::Float, LM(SunEmitRadius), false, 0.001f},
    {"TerrainGenGI", Kind::Bool, LM(TerrainGenGI)},
    {"SaveIM", Kind::Bool, LM(SaveIM)},
    {"LoadIM", Kind::Bool, LM(LoadIM)},
    {"Shadowmap", Kind::Bool, LM(Shadowmap)},
    {"TerrainRefl", Kind::Float, LM(TerrainRefl)},
    {"HSV", Kind::Bool, LM(HSV)},
    {"HSV_H", Kind::Float, LM(HSV_H)},
    {"HSV_S", Kind::Float, LM(HSV_S)},
    {"HSV_V", Kind::Float, LM(HSV_V)},
    {"SunAmbientAdd", Kind::Triple, LM(SunAmbientAdd)},
    {"SunDiffuse", Kind::Bool, LM(SunDiffuse)},
    {"SunDiffuseC", Kind::Triple, LM(SunDiffuseC)},
    {"BlurFilter", Kind::Int, LM(BlurFilter)},
    {"FilterDI", Kind::Int, LM(FilterDI)},
    {"Gamma", Kind::Float, LM(Gamma)},
    {"Exposure", Kind::Float, LM(Exposure), false, 0.0f},
    {"OcclFilter", Kind::Int, LM(OcclFilter)},
    {"TriSearch", Kind::Int, LM(TriSearch), false, NAN, 0, 16},
    {"OcclReplace", Kind::Bool, LM(OcclReplace)},
    {"OcclDistance", Kind::Float, LM(OcclDistance)},
    {"OcclSamplesP", Kind::Int, LM(OcclSamplesP), false, NAN, 1, 128},
    {"OcclSamplesT", Kind::Int, LM(OcclSamplesT), false, NAN, 1, 128},
    {"OcclAmbient", Kind::Int, LM(OcclAmbient)},
    {"OcclExpandEdges", Kind::Bool, LM(OcclExpandEdges)},
    {"OcclSampleRegular", Kind::Bool, LM(OcclSampleRegular)},
    {"UseOcclusionMap", Kind::Bool, LM(UseOcclusionMap)},
    {"UseVisArea", Kind::Bool, LM(UseVisArea)},
    {"OptVisArea", Kind::Bool, LM(OptVisArea)},
    {"VegetatCast", Kind::Bool, LM(VegetatCast)},
    {"ExLightRadius", Kind::Float, LM(ExLightRadius), false, 0.0f},
    {"AcubeBrightness", Kind::Float, LM(AcubeBrightness)},
    {"AcubeSamples", Kind::Int, LM(AcubeSamples), false, NAN, 1},
    {"AcubeLRadius", Kind::Float, LM(AcubeLRadius)},
    {"AcubeAmbient", Kind::Int, LM(AcubeAmbient)},
    {"AcubeSampleBox", Kind::Bool, LM(AcubeSampleBox)},
    {"AcubeExclude", Kind::Bool, LM(AcubeExclude)},
    {"Photons", Kind::Int, RS(Photons), true, NAN, 1, kMaxEstimatePhotons},
    {"PhSearchDist", Kind::Float, RS(PhSearchDist), true},
    {"PhSpacing", Kind::Int, RS(PhSpacing), true, NAN, 1},
    {"DirectIllum", Kind::Bool, RS(DirectIllum), true},
    {"IndirectIllum", Kind::Bool, RS(IndirectIllum), true},
    {"FinalGather", Kind::Bool, RS(FinalGather), true},
    {"SecondGather", Kind::Bool, RS(SecondGather), true},
    {"PRT", Kind::Bool, RS(PRT), true},
    {"PixSampleW", Kind::Int, RS(m_pixelSampling.m_RegularW), true, NAN, 1, 16},
    {"PixSampleH", Kind::Int, RS(m_pixelSampling.m_RegularH), true, NAN, 1, 16},
    {"PrimFgStratW", Kind::Int, RS(m_primaryGather.m_StratifiedW), true, NAN, 1, 64},
    {"PrimFgStratH", Kind::Int, RS(m_primaryGather.m_StratifiedH), true, NAN, 1, 64},
    {"SgSampling", Kind::SgKind, nullptr, true},
    {"SgDistTh", Kind::Float, RS(SgDistTh), true},
    {"CompressLightmaps", Kind::Bool, LM(CompressLightmaps)},
    {"GenerateMips", Kind::Bool, LM(GenerateMips)},
    {"SgS0", Kind::SgS0, nullptr, true, NAN, 1, 64},
    {"SgS1", Kind::SgS1, nullptr, true, NAN, 1, 64},
    {"OcclusionBuilder", Kind::Bool, LM(OcclusionBuilder)},
    {"ShadowMaskBuilder", Kind::Bool, LM(ShadowMaskBuilder)},
    {"ShadowMaskAA", Kind::Int, LM(ShadowMaskAA), false, NAN, 1, 16},
    {"ShadowMaskBlur", Kind::Int, LM(ShadowMaskBlur)},
    {"SelectedBuilder", Kind::Bool, LM(SelectedBuilder)},
    {"UpdateExisting", Kind::Bool, LM(UpdateExisting)},
};

#undef LM
#undef RS

// These two repeat what the initialiser of Settings::m_secondaryGather says and have to change
// together with it. The writer and the reader use them in place of a default record, since the Sg
// rows have no field to compare.
constexpr int kDefaultSecondaryKind = Settings::REGULAR_SAMPLING;
constexpr int kDefaultSecondaryCount = 4;

// Needs a row with a field, and a T that is the member's exact type. Rows of the Sg kinds must not
// come here, as their `field` is null.
template <class T> T& At(const StoredKey& k, Records& r) { return *static_cast<T*>(k.field(r)); }

// The secondary gathering's counts of the kind in force (kind 0 has one); false for another kind.
bool SecondaryCounts(Settings::SamplingSettings& g, int*& first, int*& second)
{
    // The pointers lead into `g` itself, so a caller can read or write the counts through them. An
    // unknown kind leaves both pointers as they were, which is why callers start them at null.
    switch (g.m_type) {
    case Settings::RANDOM_SAMPLING: first = &g.m_RandomCount; second = nullptr; return true;
    case Settings::REGULAR_SAMPLING: first = &g.m_RegularW; second = &g.m_RegularH; return true;
    case Settings::STRATIFIED_SAMPLING: first = &g.m_StratifiedW; second = &g.m_StratifiedH; return true;
    default: return false;
    }
}

void Warn(const char* name, const char* what) { LogPrint("WARNING: LightmapRender key \"%s\" %s", name, what); }

// Value `index` of a key as a number (ints, bools and floats convert); false, with a warning, for a
// text, a missing value or a float that is not finite.
bool ReadNumber(const VScriptKey& key, int index, double& out)
{
    // The index is checked against the count first, so a key without values ends in the warning
    // below.
    const VScriptValue* v = index < key.GetNumValues() ? key.GetValue(index) : nullptr;
    if (!v) {
        Warn(key.GetName(), "holds no value; the default is kept");
        return false;
    }
    switch (v->type) {
    case T_INT:
    // A double holds every 32-bit integer exactly, so ints pass through here without loss and
    // ReadInt can clamp them afterwards.
    case T_BOOL: out = v->AsInt(); return true;
    case T_FLOAT:
        out = v->AsFloat();
        if (std::isfinite(out))
            return true;
        Warn(key.GetName(), "is not a finite number; the default is kept");
        return false;
    default: Warn(key.GetName(), "holds a text where a number belongs; the default is kept"); return false;
    }
}

// An int key clamped to its range, with a warning when it was outside.
bool ReadInt(const StoredKey& k, const VScriptKey& key, int& out)
{
    // On failure `out` is left untouched, so the caller's default survives.
    double v = 0.0;
    if (!ReadNumber(key, 0, v))
        return false;
    // The fraction is dropped before the range test, so it alone causes no warning: for
    // PixelSamples (1 to 16), 16.7 becomes 16 silently, while 40 becomes 16 with a warning.
    // Clamping is done in double because converting a float such as 1e10 straight to int would be
    // undefined.
    const double clamped = std::clamp(std::trunc(v), double(k.minValue), double(k.maxValue));
    if (clamped != std::trunc(v))
        LogPrint("WARNING: LightmapRender key \"%s\" %.0f is outside %d to %d; %.0f is used", k.name, v, k.minValue,
                 k.maxValue, clamped);
    out = int(clamped);
    return true;
}

// Photon map files end in ".qpm"; a project cannot name another file for a bake to overwrite.
bool IsPhotonMapName(std::string_view name)
{
    // The length has to exceed 4, so a bare ".qpm" without a name is refused and "a.qpm" passes.
    return name.size() > 4 && Ascii::EqualsNoCase(name.substr(name.size() - 4), ".qpm");
}

// Reads one key into its field. The secondary gathering's values go to the caller's locals
// instead, because the kind and its counts are separate keys and the counts can be placed only
// once the kind is known. A value that cannot be read leaves its target as it was, which after the
// reset in LoadLightmapSettings means the default.
void ReadKey(const StoredKey& k, const VScriptKey& key, Records& r, int& kind, int& count0, int& count1)
{
    double v = 0.0;
    switch (k.kind) {
    case Kind::Bool:
        if (ReadNumber(key, 0, v))
            At<bool>(k, r) = v != 0.0;
        break;
    case Kind::Int: ReadInt(k, key, At<int>(k, r)); break;
    case Kind::Float:
        if (ReadNumber(key, 0, v))
            At<float>(k, r) = float(v);
        break;
    case Kind::Text: {
        const VScriptValue* value = key.GetNumValues() > 0 ? key.GetValue(0) : nullptr;
        // Both text types are taken; a number is not turned into a file name.
        if (!value || (value->type != T_STRING && value->type != T_TOKEN)) {
            Warn(k.name, "holds no text; it stays empty");
            break;
        }
        std::string text = value->text.GetText();
        // Both text keys share this case, so the one that a bake writes to is recognised by the
        // address of its field. An empty name passes, as it names no file.
        if (k.field(r) == &r.lm.SavePhotonmap && !text.empty() && !IsPhotonMapName(text)) {
            LogPrint("WARNING: LightmapRender key \"%s\" <%s> is no photon map file (.qpm); it stays empty", k.name,
                     text.c_str());
            break;
        }
        At<std::string>(k, r) = std::move(text);
        break;
    }
    case Kind::Triple: {
        // The field is an array of three floats, whose address is also that of its first element.
        // The components are read one by one: with two values given, the third keeps its default,
        // and a bad one does not stop the rest.
        float* out = static_cast<float*>(k.field(r));
        if (key.GetNumValues() < 3)
            LogPrint("WARNING: LightmapRender key \"%s\" holds %d of its 3 values", k.name, key.GetNumValues());
        for (int i = 0; i < 3 && i < key.GetNumValues(); ++i)
            if (ReadNumber(key, i, v))
                out[i] = float(v);
        break;
    }
    case Kind::SgKind: {
        // The row of this key sets no range, so ReadInt passes an out-of-range kind through as it
        // is. A 7 then falls back to the default kind instead of being clamped to the nearest one,
        // which would pick a sampler nobody asked for.
        int read = kind;
        if (!ReadInt(k, key, read))
            break;
        if (read < Settings::RANDOM_SAMPLING || read > Settings::STRATIFIED_SAMPLING) {
            LogPrint("WARNING: LightmapRender key \"%s\" %d is no sampler kind (0, 1 or 2); %d is used", k.name, read,
                     kDefaultSecondaryKind);
            read = kDefaultSecondaryKind;
        }
        kind = read;
        break;
    }
    // The counts are clamped to 1 to 64 by their rows, whichever kind they end up in.
    case Kind::SgS0: ReadInt(k, key, count0); break;
    case Kind::SgS1: ReadInt(k, key, count1); break;
    }
}

// Turns one console text into a typed script value; a triple calls it once for each component.
// Ranges are not checked here, since the block's reader clamps later.
bool ParseValue(Kind kind, const std::string& text, ScriptValue& out)
{
    char* end = nullptr;
    switch (kind) {
    case Kind::Bool:
        out.type = T_BOOL;
        if (text == "1" || Ascii::EqualsNoCase(text, "true"))
            out.intValue = 1;
        else if (text == "0" || Ascii::EqualsNoCase(text, "false"))
            out.intValue = 0;
        else
            return false;
        return true;
    case Kind::Float:
    case Kind::Triple:
        out.type = T_FLOAT;
        // Parsing has to end at the terminator, so "2.2x" is refused. An empty text needs its own
        // test, because there the end pointer also stands on the terminator.
        out.floatValue = std::strtof(text.c_str(), &end);
        return !text.empty() && *end == '\0';
    case Kind::Text:
        out.type = T_STRING;
        out.text = text;
        return true;
    // Serves the plain ints and the three Sg kinds.
    default: {
        out.type = T_INT;
        // Base 0 accepts C prefixes: "0x10" gives 16 and "010" gives 8. The clamp keeps a larger
        // number from wrapping when it is narrowed to 32 bits.
        const long long v = std::strtoll(text.c_str(), &end, 0);
        out.intValue = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        return !text.empty() && *end == '\0';
    }
    }
}

} // namespace

// Goes through a whole block instead of writing the field directly, so a console value meets the
// same conversions, clamps and fallbacks as one from a project. The new value reaches the live
// settings only in the final LoadLightmapSettings call; an unknown key, a wrong count or a text
// that does not parse returns before that.
bool SetLightmapSetting(std::string_view name, const std::vector<std::string>& values, std::string* error)
{
    // Returns false so that each check can report and leave in one statement; the message is
    // dropped when the caller passed no string.
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    const StoredKey* k = nullptr;
    for (const StoredKey& key : kKeys)
        if (Ascii::EqualsNoCase(key.name, name))
            k = &key;
    if (!k)
        return fail("no lightmap setting is named " + std::string(name));
    const size_t wanted = k->kind == Kind::Triple ? 3 : 1;
    if (values.size() != wanted)
        return fail(std::string(k->name) + " takes " + std::to_string(wanted) + (wanted == 1 ? " value" : " values"));
    // The current block with this key replaced, read back as a project's block would be.
    Script current;
    // LoadLightmapSettings resets everything first, so the other settings have to be in the block
    // to survive. Those the writer leaves out come back as their defaults.
    SaveLightmapSettings(current);
    Script next;
    next.SetName("LightmapRender");
    for (const auto& key : current.Keys()) {
        // The old entry is left out so that the block does not hold two values under one name.
        if (Ascii::EqualsNoCase(key->GetName(), k->name))
            continue;
        ScriptKey* copy = next.AddKey(key->GetName().c_str());
        for (const auto& value : key->Values())
            *copy->AddValue(value->type) = *value;
    }
    // The key lands at the end instead of at its usual place, which is harmless because the reader
    // looks keys up by name.
    ScriptKey* set = next.AddKey(k->name);
    for (const std::string& text : values) {
        ScriptValue parsed;
        if (!ParseValue(k->kind, text, parsed))
            return fail("'" + text + "' is no value of " + k->name);
        *set->AddValue(parsed.type) = parsed;
    }
    // The writer fills a Script and the reader takes a VScriptBlock, so the settings cross from
    // one to the other as bytes.
    const std::string bytes = next.ToBytes(true);
    VScript read;
    if (!read.ReadBytes(bytes.data(), bytes.size(), "LightmapRender"))
        return fail("the settings did not read back");
    LoadLightmapSettings(read);
    return true;
}

void SaveLightmapSettings(Script& block)
{
    if (!IsRenderSettingsInitialised())
        InitRenderSettings();
    // `cur` refers to the live records and `def` to fresh local ones, so the same row reads the
    // current value from one and the default from the other.
    Records cur{GetLightmapSettings(), GetRenderSettings()};
    LightmapSettings defaultLm;
    Settings defaultRs;
    Records def{defaultLm, defaultRs};
    int* counts[2] = {nullptr, nullptr};
    // False for a sampler kind that is not one of the three; no counts are written then.
    const bool hasCounts = SecondaryCounts(cur.s.m_secondaryGather, counts[0], counts[1]);
    for (const StoredKey& k : kKeys) {
        switch (k.kind) {
        case Kind::Bool:
            if (At<bool>(k, cur) != At<bool>(k, def))
                block.AddBoolKey(k.name, At<bool>(k, cur));
            break;
        case Kind::Int:
            if (At<int>(k, cur) != At<int>(k, def))
                block.AddIntKey(k.name, At<int>(k, cur));
            break;
        case Kind::Float: {
            const float v = At<float>(k, cur);
            // Thresholded floats ignore their default altogether: Exposure, with its threshold of
            // 0, is written at 0.5 but not at -1.
            if (std::isnan(k.writeAbove) ? v != At<float>(k, def) : v > k.writeAbove)
                block.AddFloatKey(k.name, v);
            break;
        }
        case Kind::Text:
            if (!At<std::string>(k, cur).empty())
                block.AddStringKey(k.name, At<std::string>(k, cur).c_str());
            break;
        case Kind::Triple: {
            const float* v = static_cast<const float*>(k.field(cur));
            const float* d = static_cast<const float*>(k.field(def));
            // One differing component writes all three, so the reader finds a complete triple.
            if (v[0] != d[0] || v[1] != d[1] || v[2] != d[2]) {
                ScriptKey* key = block.AddKey(k.name);
                for (int i = 0; i < 3; ++i)
                    key->AddValue(T_FLOAT)->floatValue = v[i];
            }
            break;
        }
        case Kind::SgKind:
            if (cur.s.m_secondaryGather.m_type != kDefaultSecondaryKind)
                block.AddIntKey(k.name, cur.s.m_secondaryGather.m_type);
            break;
        case Kind::SgS0:
        case Kind::SgS1: {
            // Kind 0 has one count; its second is the default.
            const int* count = hasCounts ? counts[k.kind == Kind::SgS0 ? 0 : 1] : nullptr;
            // For kind 0 the second pointer is null, so SgS1 takes the default and is not written.
            // With regular sampling at 8 by 4, only SgS0 is written, and a load gets the 4 back
            // from the starting value of its count.
            const int value = count ? *count : kDefaultSecondaryCount;
            if (hasCounts && value != kDefaultSecondaryCount)
                block.AddIntKey(k.name, value);
            break;
        }
        }
    }
}

// Works in a fixed order: reset, read the keys, place the secondary gathering's values, then hand
// the result to the World. A key missing from the block therefore ends at its default and not at
// the value of the level loaded before.
void LoadLightmapSettings(const VScriptBlock& block)
{
    // Has to come first: it replaces the whole render record, so a later first call would wipe the
    // values read below.
    if (!IsRenderSettingsInitialised())
        InitRenderSettings();
    Records cur{GetLightmapSettings(), GetRenderSettings()};
    // Assigns through the reference, so the live instance itself is reset, its photon map names
    // included.
    cur.lm = LightmapSettings();
    // The stored fields of Settings go back to their defaults; the others are kept.
    Settings defaultRs;
    LightmapSettings unused;
    Records def{unused, defaultRs};
    // Rows without a field are skipped here, as the secondary gathering is set from the locals
    // further down. The rows marked `render` hold no texts or triples, so three cases are enough.
    for (const StoredKey& k : kKeys) {
        if (!k.render || !k.field)
            continue;
        switch (k.kind) {
        case Kind::Bool: At<bool>(k, cur) = At<bool>(k, def); break;
        case Kind::Int: At<int>(k, cur) = At<int>(k, def); break;
        case Kind::Float: At<float>(k, cur) = At<float>(k, def); break;
        default: break;
        }
    }
    // These start at the defaults, so a block without the Sg keys restores regular sampling with 4
    // and 4.
    int kind = kDefaultSecondaryKind, count0 = kDefaultSecondaryCount, count1 = kDefaultSecondaryCount;
    // The loop runs over the table and not over the block, so the order of the keys in the project
    // does not matter and unknown names are never looked at.
    for (const StoredKey& k : kKeys)
        if (const VScriptKey* key = block.GetKey(k.name))
            ReadKey(k, *key, cur, kind, count0, count1);
    Settings::SamplingSettings& secondary = cur.s.m_secondaryGather;
    secondary.m_type = kind;
    int* counts[2] = {nullptr, nullptr};
    // Runs after all keys are read, when the kind is final. With kind 0 and SgS0 at 16, the random
    // count becomes 16 and `count1` is dropped, as there is no second count. The counts of the
    // kinds not in force keep what they held.
    if (SecondaryCounts(secondary, counts[0], counts[1])) {
        *counts[0] = count0;
        if (counts[1])
            *counts[1] = count1;
    }
    // Comes last so that the World gets the values just read and not those of the reset.
    ApplyLightmapSettingsToWorld();
}

} // namespace Zint
