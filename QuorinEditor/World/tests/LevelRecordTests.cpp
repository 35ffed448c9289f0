// Layers, lightmap descriptions and mission properties: stored forms per version, export bytes and
// the small rules of each record.
#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/LightmapDesc.h"
#include "Kernel/MemoryExporter.h"
#include "World/MissionProperties.h"
#include "World/tests/WorldTestDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first whatever the host's own byte order, so 257 is stored as 01 01 00 00.
void PutU32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// The two-byte count, low byte first, includes the closing zero: "Walls" becomes 06 00, the five
// letters and 00, eight bytes in all. The count has room for texts of up to 65534 characters.
void PutString(Bytes& b, const std::string& text)
{
    b.push_back(uint8_t(text.size() + 1));
    b.push_back(uint8_t((text.size() + 1) >> 8));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

template <typename F>
Bytes Written(F&& write)
{
    // The temporary file belongs to this call. A failed write is recorded without stopping the
    // test, so the caller still gets whatever bytes were written and its own comparison shows the
    // difference.
    FilePtr f(std::tmpfile());
    EXPECT_TRUE(write(f.get()));
    return Contents(f.get());
}

// ---- layers ----

TEST(LayerRecordStore, RoundTripsAndRefusesOtherVersions)
{
    LayerRecord layer;
    layer.SetName("Walls");
    layer.SetFlags(LAYER_FROZEN | LAYER_NO_LIGHTMAPS);
    const Bytes bytes = Written([&](FILE* f) { return layer.Write(f); });
    // The record is the name followed by the flags, 8 + 4 = 12 bytes. It holds no version of its
    // own, which is why Read has to be given one.
    Bytes expected;
    PutString(expected, "Walls");
    PutU32(expected, 0xA);
    EXPECT_EQ(bytes, expected);

    LayerRecord back;
    FilePtr f(FileWith(bytes));
    ASSERT_TRUE(back.Read(f.get(), 0x100));
    EXPECT_STREQ(back.GetName(), "Walls");
    EXPECT_EQ(back.GetFlags(), 0xAu);

    // 0xFF and 0x101 sit right beside the accepted 0x100. The version must be checked before the
    // stream or the layer is touched, so the position stays at 0 and the earlier name survives.
    for (uint32_t version : {0xFFu, 0x101u, 0u}) {
        LayerRecord other;
        other.SetName("Keep");
        LogCapture log;
        FilePtr again(FileWith(bytes));
        EXPECT_FALSE(other.Read(again.get(), version));
        // The version is printed in upper-case hex without padding, so zero appears as 0x0.
        EXPECT_TRUE(log.Has("WARNING: Unsupported layer store version (0x" + std::string(version == 0xFF ? "FF" : version ? "101" : "0") + ")"));
        EXPECT_STREQ(other.GetName(), "Keep");
        EXPECT_EQ(std::ftell(again.get()), 0) << "nothing is read";
    }
    // A record cut anywhere fails.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        LayerRecord partial;
        FilePtr part(FileWith(Bytes(bytes.begin(), bytes.begin() + long(cut))));
        EXPECT_FALSE(partial.Read(part.get(), 0x100)) << cut;
    }
}

TEST(LayerRecordFlags, SettersChangeOnlyTheirBit)
{
    // SetFlag0 works on LAYER_HIDDEN and SetFlag1 on LAYER_FROZEN. Setting a bit that is already
    // set, or clearing one that is not, must change nothing; a setter that merely toggled would
    // fail the first and fourth rows.
    const struct {
        uint32_t before;
        bool hidden;   // SetFlag0 when true, SetFlag1 otherwise
        bool on;
        uint32_t after;
    } cases[] = {
        {LAYER_HIDDEN, true, true, LAYER_HIDDEN},
        {0, true, true, LAYER_HIDDEN},
        {LAYER_HIDDEN | LAYER_FROZEN, true, false, LAYER_FROZEN},
        {LAYER_NOT_EXPORTED, true, false, LAYER_NOT_EXPORTED},
        {0, false, true, LAYER_FROZEN},
        {LAYER_FROZEN | LAYER_HIDDEN, false, true, LAYER_FROZEN | LAYER_HIDDEN},
        {LAYER_FROZEN | LAYER_NO_LIGHTMAPS, false, false, LAYER_NO_LIGHTMAPS},
    };
    for (const auto& c : cases) {
        LayerRecord layer;
        layer.SetFlags(c.before);
        if (c.hidden)
            layer.SetFlag0(c.on);
        else
            layer.SetFlag1(c.on);
        EXPECT_EQ(layer.GetFlags(), c.after) << c.before << " " << c.hidden << " " << c.on;
    }
}

// ---- mission properties ----

TEST(MissionProperties, FullNameSplitsAtTheFirstColon)
{
    // Text without a colon is stored as both names. "Castle:" stores an empty script name, so
    // GetScriptName falls back to the name and GetFullName drops the colon. Later colons stay in
    // the script name, as "a:b:c" shows, and null empties both names instead of restoring
    // "Untitled".
    const struct {
        const char* text;
        const char* name;
        const char* stored;   // the script name as kept
        const char* script;   // GetScriptName
        const char* full;
    } cases[] = {
        {"Castle:castle_intro", "Castle", "castle_intro", "castle_intro", "Castle:castle_intro"},
        {"Castle", "Castle", "Castle", "Castle", "Castle"},
        {"Castle:", "Castle", "", "Castle", "Castle"},
        {"a:b:c", "a", "b:c", "b:c", "a:b:c"},
        {":intro", "", "intro", "intro", ":intro"},
        {nullptr, "", "", "", ""},
    };
    for (const auto& c : cases) {
        MissionProperties m;
        m.SetFullName(c.text);
        const char* what = c.text ? c.text : "(null)";
        EXPECT_STREQ(m.GetName(), c.name) << what;
        EXPECT_STREQ(m.GetStoredScriptName(), c.stored) << what;
        EXPECT_STREQ(m.GetScriptName(), c.script) << what;
        EXPECT_STREQ(m.GetFullName().GetText(), c.full) << what;
    }
    MissionProperties fresh;
    EXPECT_STREQ(fresh.GetName(), "Untitled");
    EXPECT_STREQ(fresh.GetScriptName(), "Untitled");
    // Reset has to drop the script name too: a leftover "y" would make the full name "Untitled:y".
    fresh.SetFullName("x:y");
    fresh.Reset();
    EXPECT_STREQ(fresh.GetFullName().GetText(), "Untitled");
}

TEST(MissionProperties, StoredVersionsAndExport)
{
    MissionProperties m;
    m.SetFullName("Castle:castle_intro");
    const Bytes bytes = Written([&](FILE* f) { return m.Save(f); });
    // Version 257 is followed by the name and then the script name: 4 + 9 + 15 = 28 bytes.
    Bytes expected;
    PutU32(expected, 257);
    PutString(expected, "Castle");
    PutString(expected, "castle_intro");
    EXPECT_EQ(bytes, expected);

    MissionProperties back;
    FilePtr f(FileWith(bytes));
    ASSERT_TRUE(back.Load(f.get()));
    EXPECT_STREQ(back.GetFullName().GetText(), "Castle:castle_intro");

    // A version 256 record has a single string, and loading it uses that string for the script
    // name as well.
    Bytes old;
    PutU32(old, 256);
    PutString(old, "Harbour");
    MissionProperties fromOld;
    FilePtr g(FileWith(old));
    ASSERT_TRUE(fromOld.Load(g.get()));
    EXPECT_STREQ(fromOld.GetName(), "Harbour");
    EXPECT_STREQ(fromOld.GetStoredScriptName(), "Harbour");

    Bytes bad;
    PutU32(bad, 258);
    PutString(bad, "Nope");
    // The names set beforehand show that a refused version leaves the object as it was.
    MissionProperties kept;
    kept.SetFullName("A:B");
    LogCapture log;
    FilePtr h(FileWith(bad));
    EXPECT_FALSE(kept.Load(h.get()));
    EXPECT_TRUE(log.Has("WARNING: Invalid store version of mission properties"));
    EXPECT_STREQ(kept.GetFullName().GetText(), "A:B");

    // A cut at 13 leaves the version and a whole name, yet it must fail: version 257 promises a
    // second string, and the one-string rule of 256 does not apply.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MissionProperties partial;
        FilePtr part(FileWith(Bytes(bytes.begin(), bytes.begin() + long(cut))));
        EXPECT_FALSE(partial.Load(part.get())) << cut;
    }

    // The export differs from the saved form: the value 0x1000 and then the script name, with
    // "Castle" left out.
    MemoryExporter out;
    m.Export(&out);
    Bytes exported;
    PutU32(exported, 0x1000);
    PutString(exported, "castle_intro");
    EXPECT_EQ(out.GetBytes(), exported);
}

// ---- lightmap descriptions ----

class LightmapDescTest : public ObjectTest {};

// Every field away from its default.
void FillDesc(LightmapDesc& d)
{
    // The object references are left empty here, because VersionEnd counts four bytes for each of
    // them.
    d.SetName("Lightmaps\\wall_0");
    d.m_Width = 512;
    d.m_Height = 128;
    d.m_Value = 7;
    d.m_Ambient = 0x01102030;
    d.m_CompressFormat = 3;
    d.m_MipCount = 4;
    d.m_DirectionMap = 1;
    d.m_DirectionWeight = 0.25f;
    d.m_ShadowChannels = 2;
    d.m_Gamma = 1.5f;
    d.m_Exposure = 2.0f;
    d.m_HsvShift[0] = 0.1f;
    d.m_HsvShift[1] = -0.2f;
    d.m_HsvShift[2] = 0.3f;
    d.m_UseMaterial = 1;
    d.m_PostfilterUpdate = 1;
    d.m_Border = 4;
    d.m_Background = 0xFF00FF00;
    d.m_MaskArea = 0.05f;
    d.m_PackedPage = 3;
    d.m_PackingCode = 2;
    d.m_Type = LIGHTMAP_SHADOW_MASK;
}

// The fields as text, grouped by the version that added them.
std::string Fields(const LightmapDesc& d, uint32_t upTo)
{
    // Each group is appended after the earlier ones, so the text for a lower version is an exact
    // prefix of the text for a higher one. The version test cuts its strings on that basis, so a
    // new group belongs at the end.
    char text[512];
    std::string s;
    std::snprintf(text, sizeof text, "[%s %d %d %d %08X %u %u]", d.GetName(), d.m_Width, d.m_Height, d.m_Value,
                  d.m_Ambient, d.m_CompressFormat, d.m_MipCount);
    s += text;
    if (upTo >= 0x102) {
        std::snprintf(text, sizeof text, "[%u %g]", d.m_DirectionMap, double(d.m_DirectionWeight));
        s += text;
    }
    if (upTo >= 0x103) {
        std::snprintf(text, sizeof text, "[%u]", d.m_ShadowChannels);
        s += text;
    }
    if (upTo >= 0x104) {
        std::snprintf(text, sizeof text, "[%g %g %g %g %g %u %u %u %08X]", double(d.m_Gamma), double(d.m_Exposure),
                      double(d.m_HsvShift[0]), double(d.m_HsvShift[1]), double(d.m_HsvShift[2]), d.m_UseMaterial,
                      d.m_PostfilterUpdate, d.m_Border, d.m_Background);
        s += text;
    }
    if (upTo >= 0x105) {
        std::snprintf(text, sizeof text, "[%g]", double(d.m_MaskArea));
        s += text;
    }
    if (upTo >= 0x106) {
        std::snprintf(text, sizeof text, "[%u %u]", d.m_PackedPage, d.m_PackingCode);
        s += text;
    }
    if (upTo >= 0x107)
        s += "[" + std::to_string(d.m_Type) + "]";
    return s;
}

// Bytes each version adds after the name (object references empty: 4 bytes each).
size_t VersionEnd(uint32_t version, size_t nameBytes)
{
    // One entry per version from 0x101 to 0x107, so a new version needs its own entry here. The
    // 0x104 entry, for example, is five floats, three single bytes and the four-byte background,
    // 27 bytes.
    const size_t sizes[] = {20, 1 + 4 + 4, 1 + 4 * 4, 5 * 4 + 3 + 4, 4, 4, 4};
    // The leading 4 is the version number. With the 19 name bytes FillDesc gives, a 0x101 record
    // ends at 4 + 19 + 20 = 43 and a 0x107 record at 108.
    size_t end = 4 + nameBytes;
    for (uint32_t v = 0x101; v <= version; ++v)
        end += sizes[v - 0x101];
    return end;
}

TEST_F(LightmapDescTest, EachVersionReadsItsFieldsAndKeepsTheRest)
{
    LightmapDesc full;
    FillDesc(full);
    const Bytes bytes = Written([&](FILE* f) { return full.Write(f); });
    const size_t nameBytes = 2 + std::strlen(full.GetName()) + 1;
    // The tests below cut records at these offsets, so a wrong total stops the test here.
    ASSERT_EQ(bytes.size(), VersionEnd(0x107, nameBytes));

    const LightmapDesc defaults;
    for (uint32_t version = 0x101; version <= 0x107; ++version) {
        // Later versions only append fields, so an older record can be made by cutting the newest
        // one and patching its version. The two upper version bytes are zero already.
        Bytes record(bytes.begin(), bytes.begin() + long(VersionEnd(version, nameBytes)));
        record[0] = uint8_t(version);
        record[1] = uint8_t(version >> 8);
        LightmapDesc d;
        FilePtr f(FileWith(record));
        ASSERT_TRUE(d.Read(f.get())) << std::hex << version;
        // The read must stop exactly at the end of its own version's fields.
        EXPECT_EQ(std::ftell(f.get()), long(record.size())) << std::hex << version;
        // Fields up to the version come from the file; later ones keep the defaults.
        const std::string read = Fields(d, 0x107), wrote = Fields(full, version), kept = Fields(defaults, 0x107);
        EXPECT_EQ(read.substr(0, wrote.size()), wrote) << std::hex << version;
        // The default text is cut at the length of its own prefix, not that of the written text,
        // because the same fields can print to different lengths.
        EXPECT_EQ(read.substr(wrote.size()), kept.substr(Fields(defaults, version).size())) << std::hex << version;
    }
    // The defaults a version-0x103 record leaves.
    Bytes v103(bytes.begin(), bytes.begin() + long(VersionEnd(0x103, nameBytes)));
    v103[0] = 0x03;
    LightmapDesc d;
    FilePtr f(FileWith(v103));
    ASSERT_TRUE(d.Read(f.get()));
    EXPECT_EQ(d.m_Gamma, 0.0f);
    EXPECT_EQ(d.m_Exposure, 0.0f);
    EXPECT_FALSE(d.HasOffset());
    EXPECT_EQ(d.m_Border, 1);
    EXPECT_EQ(d.m_MaskArea, 0.0f);
    EXPECT_EQ(d.m_Type, LIGHTMAP_OCCLUSION_MAP);
    EXPECT_EQ(d.m_PackedPage, 0xFFFF);
    EXPECT_EQ(d.m_PackingCode, 0);
    // The weight came with 0x102 and the mip count with 0x101, so both still carry the values from
    // FillDesc.
    EXPECT_EQ(d.m_DirectionWeight, 0.25f);
    EXPECT_EQ(d.m_MipCount, 4);
}

TEST_F(LightmapDescTest, RefusedVersionsAndCutRecordsReadNothingFurther)
{
    LightmapDesc full;
    FillDesc(full);
    const Bytes bytes = Written([&](FILE* f) { return full.Write(f); });
    // These are the neighbours of the accepted range and its extremes. 0xFFFFFFFF also shows that
    // all four version bytes are taken into account.
    for (uint32_t version : {0x100u, 0x108u, 0u, 0xFFFFFFFFu}) {
        Bytes record = bytes;
        record[0] = uint8_t(version);
        record[1] = uint8_t(version >> 8);
        record[2] = uint8_t(version >> 16);
        record[3] = uint8_t(version >> 24);
        LightmapDesc d;
        LogCapture log;
        FilePtr f(FileWith(record));
        EXPECT_FALSE(d.Read(f.get()));
        char expected[80];
        std::snprintf(expected, sizeof expected, "WARNING: Unsupported store version of LightmapDesc (0x%X)", version);
        EXPECT_TRUE(log.Has(expected)) << log.m_text;
        // Just the version has been consumed, and the name and width still have their defaults.
        EXPECT_EQ(std::ftell(f.get()), 4);
        EXPECT_STREQ(d.GetName(), "");
        EXPECT_EQ(d.m_Width, 256);
    }
    // A cut at 43 would be a complete 0x101 record, but the version still says 0x107, so it must
    // fail as well.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        LightmapDesc d;
        FilePtr f(FileWith(Bytes(bytes.begin(), bytes.begin() + long(cut))));
        EXPECT_FALSE(d.Read(f.get())) << cut;
    }
}

TEST_F(LightmapDescTest, ReferencesFindTheirLightsAfterTheLoad)
{
    TestObject light(OBJ_CLASSID_LIGHT), sample(OBJ_CLASSID_TAGPOINT);
    // References are resolved through old pointers. Giving each object its own handle as old
    // pointer lets the same two objects stand for the reloaded ones.
    light.SetOldPointer(light.GetHandle());
    sample.SetOldPointer(sample.GetHandle());
    Bytes bytes;
    {
        LightmapDesc d;
        d.SetType(LIGHTMAP_SHADOW_MASK);
        d.m_ShadowMaskLight.SetTarget(&light);
        d.m_DirectionSample.SetTarget(&sample);
        d.m_Lights[2].SetTarget(&light);
        bytes = Written([&](FILE* f) { return d.Write(f); });
        // The bytes were taken before this change, so they still hold the mask light and the
        // shadow mask type that are checked after the load.
        d.SetType(LIGHTMAP_OCCLUSION_MAP);
        EXPECT_TRUE(d.m_ShadowMaskLight.IsEmpty()) << "the occlusion map has no mask light";
        EXPECT_EQ(d.m_DirectionSample.GetPtr(), &sample);
    }
    LightmapDesc back;
    FilePtr f(FileWith(bytes));
    ASSERT_TRUE(back.Read(f.get()));
    // One pending entry for each reference that was set: mask light, direction sample and light 2.
    // Empty slots add none.
    EXPECT_EQ(GetPendingObjectRefCount(), 3);
    // Both objects must be in the index before the references are resolved. The light needs one
    // entry although two references lead to it.
    OldPointerIndex index;
    index.Add(&light);
    index.Add(&sample);
    ResolveObjectRefs(index);
    EXPECT_EQ(back.m_ShadowMaskLight.GetPtr(), &light);
    EXPECT_EQ(back.m_DirectionSample.GetPtr(), &sample);
    EXPECT_EQ(back.m_Lights[2].GetPtr(), &light);
    EXPECT_TRUE(back.m_Lights[0].IsEmpty());
    EXPECT_EQ(back.m_Type, LIGHTMAP_SHADOW_MASK);
}

// Kept at namespace scope so that a plain function can fill it. The descriptions are being
// deleted, so the pointers are good for comparing addresses and not for access.
std::vector<LightmapDesc*> g_released;
void NoteRelease(LightmapDesc* d) { g_released.push_back(d); }

TEST_F(LightmapDescTest, ReleaseDeletesAtTheLastReference)
{
    g_released.clear();
    SetLightmapReleaseHook(&NoteRelease);
    // The count starts at 0 and the object goes when it drops below that, so a single Release
    // gives -1.
    auto* unowned = new LightmapDesc;
    EXPECT_EQ(unowned->Release(), -1) << "no owner yet: deleted at once";
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], unowned);

    auto* shared = new LightmapDesc;
    shared->AddRef();
    shared->AddRef();
    EXPECT_EQ(shared->GetRefCount(), 2);
    EXPECT_EQ(shared->Release(), 1);
    // Reaching 0 does not delete: the hook has still run just once. After two AddRef calls the
    // third Release, from 0 to -1, ends the object.
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(shared->Release(), -1);
    EXPECT_EQ(g_released.size(), 2u);
    // The hook outlives the test unless it is taken out, and later releases would still land in
    // the list.
    SetLightmapReleaseHook(nullptr);

    LightmapDesc d;
    EXPECT_FALSE(d.IsAmbient());
    // The lower three bytes stay zero, so the top byte alone is enough to make it ambient.
    d.m_Ambient = 0x01000000;
    EXPECT_TRUE(d.IsAmbient());
    const struct {
        float h, s, v;
        bool offset;
    } shifts[] = {{0, 0, 0, false}, {0.001f, -0.001f, 0.0005f, false}, {0.0011f, 0, 0, true}, {0, 0, -0.002f, true}};
    // A shift of 0.001 in either direction still counts as none. One component beyond that is
    // enough, whatever its sign.
    for (const auto& c : shifts) {
        d.m_HsvShift[0] = c.h;
        d.m_HsvShift[1] = c.s;
        d.m_HsvShift[2] = c.v;
        EXPECT_EQ(d.HasOffset(), c.offset) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(MemoryExporterBytes, ValuesAreLittleEndianInCallOrder)
{
    // Values follow each other without padding or type marks. Strings carry their count and
    // closing zero, and a null string is written like an empty one, 01 00 00. The array has no
    // count in front, and its "w" does not reach the output.
    MemoryExporter out;
    out.WriteUChar(0xAB);
    out.WriteChar(-1);
    out.WriteShort(-2);
    out.WriteInt(-3);
    out.WriteUInt(0x01020304);
    out.WriteFloat(1.0f);
    out.WriteVector3({1.0f, 2.0f, -2.0f});
    out.WriteQuaternion({0, 0, 0, 1});
    out.WriteStdString("ab");
    out.WriteKString(nullptr);
    const uint16_t arr[2] = {0x1122, 0x3344};
    out.WriteArray(arr, 2, 2, "w");
    const Bytes expected = {0xAB, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01,
                            0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                            0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F,
                            0x03, 0x00, 'a', 'b', 0x00, 0x01, 0x00, 0x00, 0x22, 0x11, 0x44, 0x33};
    EXPECT_EQ(out.GetBytes(), expected);

    // A text the u16 count cannot hold is cut; the count still matches the bytes.
    out.Clear();
    // With its closing zero the text needs 70001 bytes, so it is cut to 65534 characters plus the
    // zero, and the count is 0xFFFF. A count that wrapped would say 4465 and leave a reader in the
    // middle of the text.
    out.WriteStdString(std::string(70000, 'x'));
    ASSERT_EQ(out.GetSize(), 2u + 0xFFFF);
    EXPECT_EQ(out.GetBytes()[0], 0xFF);
    EXPECT_EQ(out.GetBytes()[1], 0xFF);
    EXPECT_EQ(out.GetBytes().back(), 0);
}

} // namespace
} // namespace Zint::Test
