// The brush store record in every version, the game export record, and the owner of the level's
// brush chunk.
#include "World/Brushes/Brush.h"

#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"

#include <cstring>

namespace Zint {

namespace {

// Writes and reads brush records for the level file, and writes each brush in the layout the game
// reads. BrushChunkOwner puts a version and a count before the records and calls Save or Load for
// each brush. Save writes the current layout only, while Load stops at the field where an older
// version ended. Loading has two stages: Load fills the fields, then FinishLoad brings in the
// model and applies the custom parameters. Save and Load must agree on field order and on the
// flags that make a block optional, because the records carry no field names.
constexpr uint32_t kBrushChunk = LevelChunk::BRSH;

// Bytes left between the position and the end of the file (0 when unknown).
long Remaining(FILE* file)
{
    // The position is put back before returning, so callers can ask in the middle of a record.
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    std::fseek(file, at, SEEK_SET);
    return end > at ? end - at : 0;
}

// Reads three floats starting at x, which relies on x, y and z lying side by side in Vector3.
bool ReadVector(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }
bool WriteVector(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }

// A block whose kind is not built (or did not read): its bytes are kept as stored and written back, so
// a load and a save never lose it.
class StoredCustomParams : public IBrushCustomParams {
public:
    // The kind is kept as text because Save writes GetTypeName before the block; under the same
    // name a later load can find a builder for it.
    StoredCustomParams(const char* kind, std::vector<uint8_t> bytes) : m_Kind(kind), m_Bytes(std::move(bytes)) {}
    const char* GetTypeName() const override { return m_Kind.c_str(); }
    uint32_t GetTypeId() const override { return 0; }
    std::unique_ptr<IBrushCustomParams> Clone() const override
    {
        return std::make_unique<StoredCustomParams>(m_Kind.c_str(), m_Bytes);
    }
    // Works for saving only. The bytes come in through the constructor, so a call to read reports
    // failure.
    bool Serialize(FILE* file, bool save) override { return save && WriteBytes(file, m_Bytes.data(), m_Bytes.size()); }
    // Keeps the block out of both the count and the data that ExportToGame writes; raw bytes have
    // no game form.
    bool IsExported() const override { return false; }

private:
    std::string m_Kind;
    std::vector<uint8_t> m_Bytes;
};

// Bits of the exported game flags word: (source word 1 or 2, source bit, game bit).
struct GameFlag {
    int word;
    uint32_t bit;
    uint32_t game;
};
// Bits copied straight from a source word. 0x400 and 0x40000 are missing because they are set when
// their source bit is clear, and 0x20000000 because it comes from IsShadowCaster; ExportToGame
// adds those three itself.
constexpr GameFlag kGameFlags[] = {
    {1, WBF_OCCLUDER, 0x1},
    {1, WBF_OUTDOOR, 0x2},
    {1, WBF_GAME_0x80, 0x4},
    {1, WBF_CAST_SUN_SHADOW, 0x8},
    {1, WBF_NO_RECV_SUN_SHADOW, 0x10},
    {1, WBF_CAST_SHADOW_MAP, 0x20},
    {1, WBF_NO_RECV_SHADOW_MAP, 0x40},
    {1, WBF_AMBIENT_CUBE, 0x80},
    {1, WBF_NO_SUN_LIGHT, 0x100},
    {2, WBF2_VIEW_INDOOR_ONLY, 0x200},
    {2, WBF2_NO_RECV_PROJ_LIGHT, 0x800},
    {1, WBF_SKIP_OCCLUDER_ID, 0x1000},
    {1, WBF_FLARE_SKIP, 0x2000},
    {1, WBF_INTERSECT_PORTAL, 0x4000},
    {1, WBF_ENV_SAMPLE, 0x8000},
    {1, WBF_NO_TEST_OCCLUDER_VIS, 0x10000},
    {1, WBF_PIVOT_AS_CENTRE, 0x20000},
    {1, WBF_NO_DRAW, 0x80000},
    {1, WBF_PHYSICS, 0x100000},
    {1, WBF_SHADOW_TWO_SIDE, 0x200000},
    {1, WBF_NO_CLIMB, 0x400000},
    {1, WBF_EXPLODABLE, 0x800000},
    {2, WBF2_PORTAL_LIGHTS, 0x1000000},
    {2, WBF2_NO_LIGHTS, 0x2000000},
    {2, WBF2_COLLIDE_PLAYER_ONLY, 0x4000000},
    {2, WBF2_LIGHT_SWITCH_SKIN, 0x8000000},
    {2, WBF2_LIGHT_SWITCH_SKIP, 0x10000000},
};

// Accepts null, so the brush's current lightmap can be tested without a check beforehand.
bool QualifiesAsMainLightmap(const LightmapDesc* d)
{
    return d && d->m_PackedPage != LightmapDesc::kNotPacked && d->m_Type == LIGHTMAP_OCCLUSION_MAP;
}

// Turns down a mask whose area is 0.98 or more, and one whose light is gone or no longer
// lightmapped. A true result also promises that the light pointer is set, which ExportToGame
// relies on when it writes the light's handle.
bool QualifiesAsShadowMask(const LightmapDesc* d)
{
    if (!d || d->m_PackedPage == LightmapDesc::kNotPacked || d->m_Type != LIGHTMAP_SHADOW_MASK || d->m_MaskArea >= 0.98f)
        return false;
    ObjectClass* light = d->m_ShadowMaskLight.GetPtr();
    return light && light->IsLightmapped();
}

} // namespace

// ---- store record ----

bool WorldBrush::Save(FILE* file)
{
    // Once a step fails, ok stays false and the remaining writes are skipped, so the caller gets
    // one answer for the whole record.
    bool ok = ObjectClass::Serialize(file, true);
    const float rotation[4] = {m_Rotation.x, m_Rotation.y, m_Rotation.z, m_Rotation.w};
    ok = ok && WriteFileString(file, m_ModelName.c_str()) && WriteVector(file, m_Position) &&
         WriteVector(file, m_Scale) && WriteF32s(file, rotation, 4) && WriteU32(file, m_BrushFlags) &&
         WriteU8(file, m_Skin) && WriteU32(file, uint32_t(m_Lightmaps.size()));
    for (const LightmapDesc* desc : m_Lightmaps)
        ok = ok && WriteFileString(file, desc->GetName());
    // The index is written only when there are lightmaps. Load reads it under the same condition,
    // so the two must change together.
    if (!m_Lightmaps.empty())
        ok = ok && WriteI32(file, GetCurrentLightmapIndex());
    ok = ok && WriteF32(file, m_ViewDist) && WriteU32(file, m_Color) && WriteU32(file, m_PackedColor) &&
         WriteF32(file, m_Brightness) && WriteU8(file, m_ShadowViewRatio) && WriteF32(file, m_LodDist) &&
         WriteU32(file, m_OccluderId) && WriteF32(file, m_GIReflectance) &&
         WriteF32s(file, &m_AmbientCube[0][0], 24) && WriteF32(file, m_SpareFloat) &&
         WriteU32(file, uint32_t(m_CustomParams.size()));
    for (const auto& params : m_CustomParams) {
        if (!ok)
            break;
        ok = WriteFileString(file, params->GetTypeName()) && WriteU32(file, kCustomTag);
        // Remembers where the tag starts, because the block's size is known only after the block
        // has been written.
        const long tagAt = std::ftell(file) - 4;
        ok = ok && tagAt >= 0 && WriteU32(file, 0) && params->Serialize(file, true);
        const long end = std::ftell(file);
        // Goes back to fill in the size, then returns to the end. With the tag at 100, the size
        // stands at 104 and the data starts at 108; an end at 150 gives 150 - 100 - 8 = 42.
        ok = ok && end >= tagAt + 8 && std::fseek(file, tagAt + 4, SEEK_SET) == 0 &&
             WriteU32(file, uint32_t(end - tagAt - 8)) && std::fseek(file, end, SEEK_SET) == 0;
    }
    ok = ok && WriteU32(file, m_UniqueId);
    // Load decides from the flags word it read earlier whether this block is there, so the test
    // has to use the same bit.
    if (m_BrushFlags & WBF_PHYSICS)
        ok = ok && WriteU8(file, m_PhysicsMaterial) && WriteU8(file, m_PhysicsShape) && WriteU8(file, m_PhysicsTemplate) &&
             WriteF32(file, m_PhysicsWeight);
    ok = ok && WriteU32(file, m_Flags2);
    // m_Flags2 has to be written before this block, as Load needs its bit to know whether the
    // joint follows.
    if (m_Flags2 & WBF2_JOINT)
        ok = ok && WriteU8(file, m_JointType) && WriteVector(file, m_JointAnchor) && WriteVector(file, m_JointAxis);
    return ok && WriteU32(file, m_GameTypeId) && WriteF32(file, m_WindFactor);
}

// Fields are read in the order Save writes them, and each version check returns where that
// version's record ended. Version 0x103, for example, stops after the view distance, and the later
// fields keep the values the new brush had. A false result can leave the brush partly filled.
bool WorldBrush::Load(FILE* file, uint32_t version)
{
    if (version < kFirstStoreVersion || version > kStoreVersion)
        return false;
    // The values 0x10A to 0x10F were never written as such; they are read like the current version.
    const uint32_t v = version >= 0x10A && version <= 0x10F ? kStoreVersion : version;
    // Records of version 0x100 have no base part and begin directly with the model name.
    if (v != 0x100 && !ObjectClass::Serialize(file, false))
        return false;

    String name;
    float rotation[4];
    if (!ReadFileString(file, name) || !ReadVector(file, m_Position) || !ReadVector(file, m_Scale) ||
        !ReadF32s(file, rotation, 4) || !ReadU32(file, m_BrushFlags) || !ReadU8(file, m_Skin))
        return false;
    // Only the name is kept here; the model itself is loaded later by FinishLoad.
    m_ModelName = name.GetText();
    m_Rotation = Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
    if (v < 0x105)
        m_BrushFlags |= WBF_CAST_SUN_SHADOW;   // older brushes always cast a sun shadow
    if (v <= 0x101)
        return true;

    uint32_t count = 0;
    if (!ReadU32(file, count))
        return false;
    // Every name takes at least its two length bytes.
    if (count > uint32_t(Remaining(file) / 2)) {
        // The check comes before the loop so that a damaged count is caught early: with 100 bytes
        // left, at most 50 names can follow.
        LogPrint("WARNING: Brush <%s> names %u lightmaps, more than its record holds", GetName(), count);
        return false;
    }
    if (count > 0) {
        for (uint32_t i = 0; i < count; ++i) {
            String lightmap;
            if (!ReadFileString(file, lightmap))
                return false;
            // Without a world the names are still read and then dropped, which keeps the file
            // position right for the fields that follow.
            if (World* world = g_WorldSg)
                AddLightmapDesc(world->GetOrCreateLightmap(lightmap.GetText()));
        }
        int32_t current = -1;
        if (!ReadI32(file, current))
            return false;
        // Comes after the list is filled, because the index refers to the lightmaps just added.
        SetCurrentLightmap(current);
    }
    if (v == 0x102)
        return true;

    float f = 0.0f;
    if (!ReadF32(file, f))
        return false;
    SetViewDist(f);
    if (v == 0x103)
        return true;
    if (!ReadU32(file, m_Color) || !ReadU32(file, m_PackedColor) || !ReadF32(file, m_Brightness))
        return false;
    if (v == 0x104 || v == 0x105)
        return true;
    if (!ReadU8(file, m_ShadowViewRatio))
        return false;
    if (v == 0x106)
        return true;
    if (!ReadF32(file, f))
        return false;
    SetLodDist(f);
    if (v == 0x107)
        return true;
    if (!ReadU32(file, m_OccluderId))
        return false;
    // A stored 0 becomes 255, the value GetProperty shows as no occluder id.
    if (m_OccluderId == 0)
        m_OccluderId = 255;
    if (v == 0x108)
        return true;
    if (!ReadF32(file, m_GIReflectance))
        return false;
    if (v == 0x109)
        return true;
    if (!ReadF32s(file, &m_AmbientCube[0][0], 24))
        return false;
    if (v == 0x110)
        return true;
    if (!ReadF32(file, m_SpareFloat))
        return false;
    if (v == 0x111)
        return true;

    bool ok = true;
    if (!ReadU32(file, count))
        return false;
    // A block takes at least its name's length, one byte of name, the tag and the size.
    if (count > uint32_t(Remaining(file) / 11)) {
        // The smallest block takes 2 + 1 + 4 + 4 = 11 bytes, so 33 bytes left allow at most three.
        LogPrint("WARNING: Brush <%s> names %u custom params, more than its record holds", GetName(), count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        String kind;
        uint32_t tag = 0, size = 0;
        if (!ReadFileString(file, kind) || !ReadU32(file, tag) || !ReadU32(file, size))
            return false;
        const long dataAt = std::ftell(file);
        // The size is tested before it is used to allocate the buffer or to move the position.
        if (dataAt < 0 || size > uint32_t(Remaining(file))) {
            LogPrint("WARNING: Custom param <%s> of brush <%s> runs past the end of its record", kind.GetText(),
                     GetName());
            return false;
        }
        std::unique_ptr<IBrushCustomParams> params = CreateCustomParams(kind.GetText());
        // A block that fails to read makes the result false, but the loop goes on, since the
        // stored size still tells where the next block begins. A kind that can't be built is not
        // counted as a failure.
        if (params && !params->Serialize(file, false)) {
            LogPrint("WARNING: Failed to serialize custom param <%s> for brush <%s>", kind.GetText(), GetName());
            params.reset();
            ok = false;
        }
        if (!params) {
            // Kept as stored, so that the next save writes the block back unchanged.
            std::vector<uint8_t> bytes(size);
            // The failed read may have moved the position, so it goes back to the start of the
            // data before the raw bytes are taken.
            if (std::fseek(file, dataAt, SEEK_SET) != 0 || !ReadBytes(file, bytes.data(), size))
                return false;
            params = std::make_unique<StoredCustomParams>(kind.GetText(), std::move(bytes));
        }
        // Every block is passed by its stored size, whatever its kind read.
        if (std::fseek(file, dataAt + long(size), SEEK_SET) != 0)
            return false;
        AddCustomParam(std::move(params));
    }
    if (v == 0x112)
        return ok;

    if (!ReadU32(file, m_UniqueId))
        return false;
    // The flag comes from the record's own flags word, read near the top; the four fields are
    // absent when it is clear.
    if ((m_BrushFlags & WBF_PHYSICS) && (!ReadU8(file, m_PhysicsMaterial) || !ReadU8(file, m_PhysicsShape) ||
                                         !ReadU8(file, m_PhysicsTemplate) || !ReadF32(file, m_PhysicsWeight)))
        return false;
    if (v == 0x113)
        return ok;
    if (!ReadU32(file, m_Flags2))
        return false;
    if (v == 0x114)
        return ok;
    // Depends on m_Flags2 from the read just above. Version 0x114 ends before this block even if
    // the bit is set.
    if ((m_Flags2 & WBF2_JOINT) &&
        (!ReadU8(file, m_JointType) || !ReadVector(file, m_JointAnchor) || !ReadVector(file, m_JointAxis)))
        return false;
    if (v == 0x115)
        return ok;
    if (!ReadU32(file, m_GameTypeId))
        return false;
    if (v == 0x116)
        return ok;
    if (!ReadF32(file, m_WindFactor))
        return false;
    return ok;
}

// The second stage of loading, run after Load. Model, transform and collision are set up in that
// order, and the last two are skipped when the model can't be set. Custom parameters are applied
// in either case, after the model step.
void WorldBrush::FinishLoad()
{
    if (!m_ModelName.empty() && SetModel(m_ModelName.c_str(), m_Skin)) {
        UpdateTransform();
        BuildCollision();
    }
    for (const auto& params : m_CustomParams)
        params->ApplyToBrush(this);
    if (m_BrushFlags & WBF_PHYSICS)
        m_EditFlags |= WBE_PHYSICS_FROM_DATABASE;
    // Done last, so that edit marks raised by the steps above don't make a freshly loaded brush
    // look edited.
    m_EditFlags &= ~uint32_t(WBE_PHYSICS_EDITED);
}

bool WorldBrush::Serialize(FILE* file, bool save)
{
    if (save)
        return Save(file);
    // A record on its own carries no version, so it is taken to be in the current layout, the one
    // Save writes.
    const bool read = Load(file, kStoreVersion);
    // Runs even after a failed read, on whatever fields were filled.
    FinishLoad();
    return read;
}

// ---- game export ----

bool WorldBrush::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    // Nothing has been written yet at this point, so a brush without a model leaves no partial
    // record in the export.
    if (!m_Model || m_ModelName.empty()) {
        LogPrint("WARNING: No model defined for brush <%s> to export", GetName());
        return false;
    }
    // Brings the stored bit in line with the current state before the flags are gathered below;
    // the change stays on the brush after the export.
    SetFlag1(WBF_OUTDOOR, IsOutdoorOnly());
    // No environment sample lookup exists yet: the bit is cleared as when none is found.
    SetFlag1(WBF_ENV_SAMPLE, false);
    // Only a warning: the brush is still exported with that identifier.
    if (GetIdentifier() == kNoIdentifier)
        LogPrint("WARNING: Object identifier not defined for brush <%s>", GetName());

    // A brush with just WBF_OCCLUDER and WBF_NO_CLIMB set gets 0x1 and 0x400000 from the table.
    // The two clear bits tested below add 0x400 and 0x40000, which makes 0x440401 if it is no
    // shadow caster.
    uint32_t game = 0;
    for (const GameFlag& f : kGameFlags)
        if ((f.word == 1 ? m_BrushFlags : m_Flags2) & f.bit)
            game |= f.game;
    if (!(m_Flags2 & WBF2_NO_CAST_PROJ_LIGHT))
        game |= 0x400;
    if (!(m_BrushFlags & WBF_CAST_REFLECTION))
        game |= 0x40000;
    if (IsShadowCaster())
        game |= 0x20000000;

    exporter->WriteUInt(GetIdentifier());
    exporter->WriteKString(("models:" + m_ModelName).c_str());
    exporter->WriteUInt(GetBrushKey());
    exporter->WriteUInt(GetExportKey());
    exporter->WriteUInt(game);
    exporter->WriteUChar(m_Skin);
    exporter->WriteVector3(m_Position);
    exporter->WriteVector3(m_Scale);
    exporter->WriteQuaternion(m_Rotation);

    // The current lightmap wins if it qualifies; otherwise the first one in the list that does is
    // taken.
    const LightmapDesc* main = QualifiesAsMainLightmap(m_CurrentLightmap) ? m_CurrentLightmap : nullptr;
    for (size_t i = 0; !main && i < m_Lightmaps.size(); ++i)
        if (QualifiesAsMainLightmap(m_Lightmaps[i]))
            main = m_Lightmaps[i];
    if (main) {
        exporter->WriteShort(int16_t(main->m_PackedPage));
        exporter->WriteShort(int16_t(main->m_PackingCode));
    } else {
        // Without a main lightmap only the page is written, as -1, and no packing code follows.
        // The record is two bytes shorter in this case.
        exporter->WriteShort(int16_t(-1));
    }
    // The count goes out ahead of the entries, so both loops must use the same test or the count
    // would not match what follows.
    uint32_t masks = 0;
    for (const LightmapDesc* d : m_Lightmaps)
        masks += QualifiesAsShadowMask(d) ? 1 : 0;
    exporter->WriteUInt(masks);
    for (const LightmapDesc* d : m_Lightmaps)
        if (QualifiesAsShadowMask(d)) {
            exporter->WriteUInt(d->m_ShadowMaskLight.GetPtr()->GetHandle());
            exporter->WriteShort(int16_t(d->m_PackedPage));
            // The code of a mask is written one lower than stored, 3 as 2, while that of the main
            // lightmap goes out unchanged.
            exporter->WriteShort(int16_t(d->m_PackingCode - 1));
        }

    // Distances are exported at ten times the stored value: 25 becomes 250. The level-of-detail
    // distance below is scaled the same way, but is 0 when its flag is clear.
    exporter->WriteFloat(m_ViewDist * 10.0f);
    exporter->WriteFloat(ComputeShadowDrop());
    exporter->WriteUInt(m_PackedColor);
    exporter->WriteUChar(m_ShadowViewRatio);
    exporter->WriteFloat((m_BrushFlags & WBF_LOD_DIST) ? m_LodDist * 10.0f : 0.0f);
    exporter->WriteUInt(m_OccluderId);
    // The index the export gave the brush's area; none outside an area or for an area left out.
    const int area = GetVisArea() ? GetVisArea()->GetVisAreaExportIndex() : -1;
    // Area 0 is a valid index, so having no area is written as 0xFFFFFFFF.
    exporter->WriteUInt(area >= 0 ? uint32_t(area) : 0xFFFFFFFFu);
    // Six entries of four floats, 16 bytes each, cover the 24 floats that Save writes. The game
    // flag 0x80 tells whether they are present.
    if (m_BrushFlags & WBF_AMBIENT_CUBE)
        exporter->WriteArray(m_AmbientCube, 16, 6, "ffff");

    // Counted first because the number precedes the blocks. Blocks kept only as stored bytes are
    // left out here as well.
    int32_t exported = 0;
    for (const auto& params : m_CustomParams)
        exported += params->IsExported() ? 1 : 0;
    exporter->WriteInt(exported);
    for (const auto& params : m_CustomParams)
        if (params->IsExported())
            params->ExportToGame(exporter);

    if (m_BrushFlags & WBF_PHYSICS) {
        exporter->WriteUChar(m_PhysicsMaterial);
        exporter->WriteUChar(m_PhysicsShape);
        exporter->WriteUChar(m_PhysicsTemplate);
        exporter->WriteFloat(m_PhysicsWeight);
        // Describes which extra parts follow: 0x1 a joint with its type from bit 16 up, 0x2
        // springs, 0x4 immortal, 0x8 wind. A hinge with wind gives 0x10000 + 0x1 + 0x8 = 0x10009.
        uint32_t joint = 0;
        if (m_Flags2 & WBF2_JOINT)
            joint |= uint32_t(m_JointType) << 16 | 0x1;
        if (m_Flags2 & WBF2_PHYSICS_WIND)
            joint |= 0x8;
        if (m_Flags2 & WBF2_PHYSICS_IMMORTAL)
            joint |= 0x4;
        if (!m_Springs.empty())
            joint |= 0x2;
        // With nothing to describe, or with cloth or script physics on the brush, a size of 0
        // takes the place of the whole block.
        if (joint == 0 || HasClothParams() || HasScriptPhysParams()) {
            exporter->WriteUInt(0);
        } else {
            // The size counts every byte after itself.
            uint32_t size = 4;
            // Each addition must match a write further down. The 4 bytes so far are the joint
            // word; a hinge with wind and two springs comes to 4 + 4 + 24 + (4 + 2 * 36) = 108.
            if (m_Flags2 & WBF2_PHYSICS_WIND)
                size += 4;
            if (m_Flags2 & WBF2_JOINT)
                size += 24;
            // One spring takes 36 bytes: the identifier, two vectors of 12 and two floats.
            if (!m_Springs.empty())
                size += 4 + 36 * uint32_t(m_Springs.size());
            exporter->WriteUInt(size);
            exporter->WriteUInt(joint);
            if (m_Flags2 & WBF2_PHYSICS_WIND)
                exporter->WriteFloat(m_WindFactor);
            if (m_Flags2 & WBF2_JOINT) {
                // Works on a copy, so the brush keeps its axis as entered. An axis of nearly no
                // length can't be normalized and is replaced by the x axis.
                Vector3 axis = m_JointAxis;
                if (axis.GetLength() < 0.000001f)
                    axis = {1.0f, 0.0f, 0.0f};
                else
                    axis.Normalize();
                // The anchor is transformed as a point and the axis as a direction, so the brush's
                // position moves only the anchor.
                exporter->WriteVector3(m_WorldMatrix.TransformPoint(m_JointAnchor));
                exporter->WriteVector3(m_WorldMatrix.TransformVector(axis));
            }
            if (!m_Springs.empty()) {
                exporter->WriteUInt(uint32_t(m_Springs.size()));
                for (const BrushSpring& s : m_Springs) {
                    // A spring without another brush is marked with 0xFFFFFFFF in place of an
                    // identifier.
                    exporter->WriteUInt(s.other ? s.other->GetIdentifier() : 0xFFFFFFFFu);
                    exporter->WriteVector3(s.otherPoint);
                    exporter->WriteVector3(s.ownPoint);
                    exporter->WriteFloat(s.first);
                    exporter->WriteFloat(s.second);
                }
            }
        }
    }
    exporter->WriteUInt(m_GameTypeId);
    return true;
}

// ---- the level's brush chunk ----

namespace {

class BrushChunkOwner : public ILevelChunkOwner {
public:
    explicit BrushChunkOwner(World& world) : m_World(world) {}

    bool OwnsChunk(uint32_t id) const override { return id == kBrushChunk; }
    // A level without brushes gets no chunk at all, rather than one with a count of 0.
    bool HasChunk(uint32_t id) const override { return id == kBrushChunk && m_World.CountObjects(OBJ_CLASSID_BRUSH) > 0; }

    bool WriteChunk(uint32_t id, FILE* file) override
    {
        if (id != kBrushChunk)
            return false;
        // The count stands four bytes in, after the version: in a chunk at 1000 it is at 1004 and
        // the records start at 1008. If ftell fails, the sum is 3 and the test for at least 4
        // below catches it.
        const long countAt = std::ftell(file) + 4;
        bool ok = countAt >= 4 && WriteU32(file, WorldBrush::kStoreVersion) && WriteU32(file, 0);
        uint32_t count = 0;
        // The count comes from the walk itself and is filled in afterwards, so it matches the
        // objects visited. After a failure the walk goes on but writes nothing more.
        m_World.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* object) {
            WorldBrush* brush = AsBrush(object);
            ok = ok && (brush ? brush->Save(file) : object->Serialize(file, true));
            ++count;
        });
        const long end = std::ftell(file);
        return ok && end >= countAt && std::fseek(file, countAt, SEEK_SET) == 0 && WriteU32(file, count) &&
               std::fseek(file, end, SEEK_SET) == 0;
    }

    // Reads all records first and finishes the brushes in a second pass, once they are listed in
    // the world. A false result doesn't undo anything: brushes already attached stay in the world.
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override
    {
        if (id != kBrushChunk)
            return false;
        uint32_t version = 0, count = 0;
        if (!ReadU32(file, version) || !ReadU32(file, count))
            return false;
        if (version < WorldBrush::kFirstStoreVersion || version > WorldBrush::kStoreVersion) {
            LogPrint("WARNING: Brush store version 0x%X is not supported", version);
            return false;
        }
        // The smallest record (version 0x100) takes 2 + 1 + 40 + 4 + 1 bytes.
        if (count > size / 48) {
            // A count that the chunk's size can't hold is refused before any brush is made: 480
            // bytes allow at most 10.
            LogPrint("WARNING: The brush chunk names %u brushes, more than it holds", count);
            return false;
        }
        bool ok = true;
        std::vector<WorldBrush*> loaded;
        for (uint32_t i = 0; i < count; ++i) {
            auto brush = std::make_unique<WorldBrush>();
            const bool read = brush->Load(file, version);
            if (!read) {
                ok = false;
                // A record cut short ends the chunk: what follows would be read from the wrong place.
                if (std::feof(file) || Remaining(file) == 0) {
                    LogPrint("WARNING: The brush chunk ends inside brush %u", i);
                    break;
                }
            }
            // The selection belongs to the editing session, so it is cleared whatever the record
            // held.
            brush->SetFlag(OBJ_FLAG_SELECTED, false);
            loaded.push_back(brush.get());
            // Listed first (a brush without its model stays out of the tree); the models are loaded
            // below, in list order.
            if (!m_World.AttachObject(brush.get())) {
                // The world did not take the brush, so brush still owns it and deletes it at the
                // end of this pass. Its pointer has to leave the list, or the second loop would
                // use a deleted object.
                loaded.pop_back();
                ok = false;
                continue;
            }
            // From here on the world holds the brush; releasing it keeps it from being deleted at
            // the end of this pass.
            brush.release();
        }
        for (WorldBrush* brush : loaded) {
            // Has to come first, since the quadtree, area and shadow steps below are taken only
            // for a brush that got its model.
            brush->FinishLoad();
            if (!brush->GetModelContext()) {
                LogPrint("WARNING: Can't load brush <%s>", brush->GetName());
            } else if (m_World.HasQuadTree()) {
                if (!brush->AddToQuadTree(&m_World.GetQuadTree()))
                    LogPrint("WARNING: Failed adding brush to quadtree");
                // Outdoor-only brushes skip the search for an area.
                if (!brush->IsOutdoorOnly())
                    brush->UpdateVisArea();
                if (brush->GetFlags1() & WBF_CAST_SUN_SHADOW) {
                    // The box is updated before the shadow is switched on, the same order
                    // SetProperty uses for row 14.
                    brush->UpdateShadowBox();
                    brush->SetCastSunShadow(true);
                }
            }
            // Also done for brushes whose model is missing, since they stay listed in the world
            // under their names.
            ObjectClass::RegisterUniqueName(brush->GetName());
        }
        return ok;
    }

private:
    // Held by reference, so the world has to outlive this owner.
    World& m_World;
};

} // namespace

std::unique_ptr<ILevelChunkOwner> CreateBrushChunkOwner(World& world) { return std::make_unique<BrushChunkOwner>(world); }

} // namespace Zint
