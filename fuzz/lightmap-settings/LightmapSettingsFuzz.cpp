// The lightmap compiler's settings read from "LightmapRender" blocks made from arbitrary bytes. The
// first byte picks the form: a block whose keys (the stored ones, in any letter case, and others),
// value counts, types and values the bytes choose, or the bytes read as a whole VScript document whose
// root is the block. Every block must load without harm into settings the bakes can use, and the
// settings must be a fixed point of writing: saving, loading and saving again gives the same block.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Lightmaps/LightmapSettings.h"
#include "FuzzBytes.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

using Fuzz::Bytes;

const char* const kKeys[] = {
    "Shadows", "PixelSamples", "Sun", "SunShadowIntens", "SunEnergy", "SunPhotons", "LoadPhotonmap", "SavePhotonmap",
    "SunEmitRadius", "TerrainGenGI", "TerrainRefl", "HSV_H", "SunAmbientAdd", "SunDiffuseC", "Gamma", "Exposure",
    "TriSearch", "OcclSamplesP", "OcclSamplesT", "OcclAmbient", "OcclExpandEdges", "ExLightRadius", "AcubeSamples",
    "AcubeAmbient", "Photons", "PhSearchDist", "PhSpacing", "PRT", "PixSampleW", "PixSampleH", "PrimFgStratW",
    "PrimFgStratH", "SgSampling", "SgDistTh", "SgS0", "SgS1", "ShadowMaskAA", "UpdateExisting", "photons", "SGSAMPLING",
    "Unknown", "",
};
const char* const kTexts[] = {"", "a.qpm", "maps/Level.QPM", "/etc/passwd", ".qpm", "x", "C:\\Maps\\l.qpm"};

std::string WriteBlock(Script& block) { return block.ToBytes(true); }

void Check(const LightmapSettings& lm, const Settings& s)
{
    const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (!in(s.Photons, 1, kMaxEstimatePhotons) || !in(lm.AcubeSamples, 1, INT32_MAX) || !in(lm.PixelSamples, 1, 16) ||
        !in(lm.OcclSamplesP, 1, 128) || !in(lm.OcclSamplesT, 1, 128) || !in(lm.TriSearch, 0, 16) ||
        !in(lm.ShadowMaskAA, 1, 16) || !in(lm.SunPhotons, 0, 100000000) || !in(s.PhSpacing, 1, INT32_MAX) ||
        !in(s.m_pixelSampling.m_RegularW, 1, 16) || !in(s.m_pixelSampling.m_RegularH, 1, 16) ||
        !in(s.m_primaryGather.m_StratifiedW, 1, 64) || !in(s.m_primaryGather.m_StratifiedH, 1, 64) ||
        !in(s.m_secondaryGather.m_type, 0, 2))
        std::abort();
    const Settings::SamplingSettings& g = s.m_secondaryGather;
    const int first = g.m_type == 0 ? g.m_RandomCount : g.m_type == 1 ? g.m_RegularW : g.m_StratifiedW;
    const int second = g.m_type == 1 ? g.m_RegularH : g.m_type == 2 ? g.m_StratifiedH : 1;
    if (first < 1 || second < 1)
        std::abort();
    for (float f : {lm.SunEnergy, lm.Gamma, lm.OcclDistance, s.PhSearchDist, s.SgDistTh, lm.SunAmbientAdd[2], lm.SunDiffuseC[1]})
        if (!std::isfinite(f))
            std::abort();
    const std::string& save = lm.SavePhotonmap;
    if (!save.empty() && (save.size() < 5 || strcasecmp(save.c_str() + save.size() - 4, ".qpm") != 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    Bytes in{data, size};
    VScript doc;
    if (in.Next() & 1) {
        Script block;
        block.SetName("LightmapRender");
        const int keys = in.Next() % 24;
        for (int k = 0; k < keys; ++k) {
            ScriptKey* key = block.AddKey(in.Pick(kKeys));
            const int values = in.Next() % 5;
            for (int v = 0; v < values; ++v) {
                switch (in.Next() % 4) {
                case 0: key->AddValue(T_STRING)->text = in.Pick(kTexts); break;
                case 1: {
                    const uint32_t bits = in.Word();
                    float f;
                    std::memcpy(&f, &bits, 4);
                    key->AddValue(T_FLOAT)->floatValue = f;
                    break;
                }
                case 2: key->AddValue(T_INT)->intValue = int32_t(in.Word()) >> (in.Next() % 32); break;
                default: key->AddValue(T_BOOL)->intValue = in.Next() & 1; break;
                }
            }
        }
        const std::string bytes = WriteBlock(block);
        if (!doc.ReadBytes(bytes.data(), bytes.size(), "fuzz"))
            std::abort();
    } else if (!doc.ReadBytes(in.p, in.n, "fuzz")) {
        return 0;
    }
    LoadLightmapSettings(doc);
    Check(GetLightmapSettings(), GetRenderSettings());

    Script first;
    SaveLightmapSettings(first);
    const std::string a = WriteBlock(first);
    VScript again;
    if (!again.ReadBytes(a.data(), a.size(), "fuzz"))
        std::abort();
    LoadLightmapSettings(again);
    Script second;
    SaveLightmapSettings(second);
    if (WriteBlock(second) != a)
        std::abort();
    return 0;
}
