/*
 * Keeps per-model lightmap settings, by skin and material, and moves them between models and a
 * little-endian binary stream. SyncModel stores a model's settings in the record that Find matches
 * by name, and ApplyToModel puts them back when the skin and material counts still agree. Write
 * lays out storage, record, skin and material levels, each led by its own version, and Read walks
 * the same layout through Reader and ReadRecord. The constructor publishes the storage through
 * g_LightmapInfoStorage, which the destructor resets.
 */
#include "MeshSystem/LightmapInfo.h"

#include <cstring>

#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "Kernel/VScriptFormat.h"

namespace Zint {

LightmapInfoStorage* g_LightmapInfoStorage = nullptr;

namespace {
constexpr uint32_t kMaterialVersion = 0x101;
// Entries of this version end after the brightness, without the occlusion byte.
constexpr uint32_t kMaterialVersionNoOcclusion = 0x100;
constexpr size_t kMaxNameKept = 511;

// Shifts fix the byte order whatever the host's: 0x101 is appended as 01 01 00 00.
void PutU32(std::string& out, uint32_t v)
{
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

// Little-endian reads over the payload bytes; nothing is read past their end.
struct Reader {
    vscript::Cursor in;
    bool U32(uint32_t& v) { return in.ReadU32(v); }
    bool I32(int32_t& v)
    {
        uint32_t u = 0;
        if (!in.ReadU32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u = 0;
        if (!in.ReadU32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    // base must be the start of the same bytes the cursor walks, because Position is used as an
    // offset from it.
    bool U16(uint16_t& v, const uint8_t* base)
    {
        if (in.Left() < 2)
            return false;
        const uint8_t* p = base + in.Position();
        v = ReadLE16(p);
        return in.Skip(2);
    }
    bool U8(uint8_t& v, const uint8_t* base)
    {
        if (in.Left() < 1)
            return false;
        v = base[in.Position()];
        return in.Skip(1);
    }
};

// Fills info as it goes, so after false it may hold part of a record and the caller has to drop
// it.
bool ReadRecord(Reader& r, const uint8_t* base, LightmapInfo& info)
{
    uint32_t version = 0;
    uint16_t length = 0;
    if (!r.U32(version) || version != 0 || !r.U16(length, base) || r.in.Left() < length)
        return false;
    const char* text = reinterpret_cast<const char*>(base + r.in.Position());
    // The stored length counts the terminator, so the name ends at the first zero byte or, lacking
    // one, at length. At most 511 characters are kept, but the cursor still skips the full length
    // to stay in step with the stream.
    const size_t n = strnlen(text, length);
    info.m_Name.assign(text, n < kMaxNameKept ? n : kMaxNameKept);
    r.in.Skip(length);
    int32_t skins = 0;
    // A skin entry takes at least 8 bytes, a material entry at least 4.
    if (!r.I32(skins) || skins < 0 || !r.in.CountFits(uint32_t(skins), 8))
        return false;
    // Resized only after the count passed the check against the bytes left, so a corrupt count
    // fails before it can ask for a huge allocation.
    info.m_Skins.resize(size_t(skins));
    for (SkinLightmapSettings& skin : info.m_Skins) {
        int32_t materials = 0;
        if (!r.U32(version) || version != 0 || !r.I32(materials) || materials < 0 ||
            !r.in.CountFits(uint32_t(materials), 4))
            return false;
        skin.m_Materials.resize(size_t(materials));
        for (MaterialLightmapSettings& m : skin.m_Materials) {
            if (!r.U32(version))
                return false;
            // An entry of version 0x100 leaves m_RenderOcclusion as constructed. Any other
            // unlisted version takes up just its four version bytes and leaves both settings as
            // constructed.
            if (version == kMaterialVersionNoOcclusion || version == kMaterialVersion) {
                if (!r.F32(m.m_Brightness))
                    return false;
                if (version == kMaterialVersion && !r.U8(m.m_RenderOcclusion, base))
                    return false;
            }
        }
    }
    return true;
}
}  // namespace

// Stops at the first setting that is not default; a model without skins or materials counts as
// default.
bool IsModelLightmapDefault(const ILightmapModel& model)
{
    for (int s = 0; s < model.GetNumSkins(); ++s)
        for (int m = 0; m < model.GetNumMaterials(s); ++m)
            if (!model.GetSettings(s, m).IsDefault())
                return false;
    return true;
}

void LightmapInfo::BuildFromModel(const ILightmapModel& model)
{
    // Cleared first, so a model without skins leaves an empty record that keeps its earlier name.
    m_Skins.clear();
    const int skins = model.GetNumSkins();
    if (skins <= 0)
        return;
    m_Name = model.GetName();
    m_Skins.resize(size_t(skins));
    for (int s = 0; s < skins; ++s) {
        const int materials = model.GetNumMaterials(s);
        for (int m = 0; m < materials; ++m)
            m_Skins[size_t(s)].m_Materials.push_back(model.GetSettings(s, m));
    }
}

// Compares counts only, neither names nor settings: skins with 2 and 3 materials match only a
// model with two skins of 2 and 3 materials, in that order.
bool LightmapInfo::MatchesModel(const ILightmapModel& model) const
{
    if (int(m_Skins.size()) != model.GetNumSkins())
        return false;
    for (size_t s = 0; s < m_Skins.size(); ++s)
        if (int(m_Skins[s].m_Materials.size()) != model.GetNumMaterials(int(s)))
            return false;
    return true;
}

void LightmapInfo::CopyFromModel(const ILightmapModel& model)
{
    // A changed shape rebuilds the whole record, name included; otherwise the settings are
    // overwritten in place and the name stays.
    if (!MatchesModel(model)) {
        BuildFromModel(model);
        return;
    }
    for (size_t s = 0; s < m_Skins.size(); ++s)
        for (size_t m = 0; m < m_Skins[s].m_Materials.size(); ++m)
            m_Skins[s].m_Materials[m] = model.GetSettings(int(s), int(m));
}

LightmapInfoStorage::LightmapInfoStorage()
{
    ZINT_ASSERT(g_LightmapInfoStorage == NULL);
    g_LightmapInfoStorage = this;
}

LightmapInfoStorage::~LightmapInfoStorage()
{
    m_Records.clear();
    ZINT_ASSERT(g_LightmapInfoStorage != NULL);
    // Resets the global only if it still points here, so another storage registered since then
    // stays reachable.
    if (g_LightmapInfoStorage == this)
        g_LightmapInfoStorage = nullptr;
}

// Builds the whole stream in memory and hands it to the file in one call. Every material is
// written with version 0x101, so data read as 0x100 gains its occlusion byte when saved again.
bool LightmapInfoStorage::Write(FILE* file) const
{
    std::string out;
    PutU32(out, 0);
    PutU32(out, uint32_t(m_Records.size()));
    for (const LightmapInfo& info : m_Records) {
        PutU32(out, 0);
        // Cut to 65534 characters so that the length with its terminator still fits 16 bits. The
        // name "box" is stored as length 4, bytes 04 00, then its three letters and a zero.
        const std::string name = info.m_Name.substr(0, 0xFFFE);
        const uint16_t length = uint16_t(name.size() + 1);
        out.push_back(char(length & 0xFF));
        out.push_back(char(length >> 8));
        out.append(name.c_str(), name.size() + 1);
        PutU32(out, uint32_t(info.m_Skins.size()));
        for (const SkinLightmapSettings& skin : info.m_Skins) {
            PutU32(out, 0);
            PutU32(out, uint32_t(skin.m_Materials.size()));
            for (const MaterialLightmapSettings& m : skin.m_Materials) {
                // The float's bits are copied unchanged, the reverse of Reader::F32, so brightness
                // survives a round trip exactly.
                uint32_t bits;
                std::memcpy(&bits, &m.m_Brightness, 4);
                PutU32(out, kMaterialVersion);
                PutU32(out, bits);
                out.push_back(char(m.m_RenderOcclusion));
            }
        }
    }
    return vscript::WriteAll(file, out);
}

// Existing records are replaced only once the version and count have been read; a failure before
// that leaves them alone.
bool LightmapInfoStorage::Read(FILE* file)
{
    std::string bytes;
    long start = 0;
    if (!vscript::ReadRest(file, bytes, start))
        return false;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes.data());
    Reader r{vscript::Cursor(bytes.data(), bytes.size())};
    uint32_t version = 0, count = 0;
    bool whole = r.U32(version) && version == 0 && r.U32(count);
    if (whole) {
        m_Records.clear();
        // A record takes at least 10 bytes.
        m_Records.reserve(r.in.CountFits(count, 10) ? count : 0);
        for (uint32_t i = 0; i < count; ++i) {
            // A record cut short by a bad count or version is not kept: its settings are not whole.
            m_Records.emplace_back();
            if (!ReadRecord(r, base, m_Records.back())) {
                m_Records.pop_back();
                whole = false;
                break;
            }
        }
    }
    // ReadRest took in more than this block may own, so the file is put back just behind the last
    // byte the walk consumed, also after a failure.
    fseek(file, start + long(r.in.Position()), SEEK_SET);
    // False for a later version or a cut record; the records before it are kept.
    return whole;
}

// Ignores case and returns the first match. The pointer refers into m_Records, so don't hold it
// across calls that add or clear records.
LightmapInfo* LightmapInfoStorage::Find(const char* modelName)
{
    if (!modelName)
        return nullptr;
    for (LightmapInfo& info : m_Records)
        if (vscript::EqualsNoCase(info.m_Name, modelName))
            return &info;
    return nullptr;
}

void LightmapInfoStorage::SyncModel(const ILightmapModel& model)
{
    // A known model is updated even when its settings are all default again, so old values don't
    // linger in its record. Only a model without a record is skipped for being default.
    if (LightmapInfo* info = Find(model.GetName())) {
        info->CopyFromModel(model);
        return;
    }
    if (IsModelLightmapDefault(model))
        return;
    m_Records.emplace_back();
    m_Records.back().BuildFromModel(model);
}

void LightmapInfoStorage::ApplyToModel(ILightmapModel& model)
{
    LightmapInfo* info = Find(model.GetName());
    if (!info)
        return;
    // Settings for another shape can't be assigned by index, so here the model wins: its current
    // settings replace the record and the model is left unchanged.
    if (!info->MatchesModel(model)) {
        info->BuildFromModel(model);
        return;
    }
    for (size_t s = 0; s < info->m_Skins.size(); ++s)
        for (size_t m = 0; m < info->m_Skins[s].m_Materials.size(); ++m)
            model.SetSettings(int(s), int(m), info->m_Skins[s].m_Materials[m]);
}

}  // namespace Zint
