// Point lights: store record, export, export flags, render record and drawing.
#include "World/Objects/Lights/PointLightObject.h"

#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/SelectionManager.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

#include <cmath>

namespace Zint {

namespace {

// Each bit says that one optional part follows in the store record, in the order SerializeKind
// writes them. The values are saved in files, so a bit must keep both its number and its meaning.
// POINT_SKIPPED is only ever read here, never written.
enum PointRecordBits : uint32_t {
    POINT_EX_LIGHTMAP_RAD = 0x1,
    POINT_SHADOW_MASK = 0x2,
    POINT_LIGHT_MASK = 0x4,
    POINT_VIEW_DIST = 0x8,
    POINT_SHADOW_DIST = 0x10,
    POINT_SHADOW_FACES = 0x20,
    POINT_BLINK = 0x40,
    POINT_SKIPPED = 0x80,
};

constexpr float kCircleStep = 0.19634955f;   // 2 pi / 32

} // namespace

PointLightObject::PointLightObject()
{
    m_LightFlags |= LIGHT_AFFECT_AREA_ONLY;
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, false);
}

// The comparisons are signed, so a negative power or time counts as unset. A power of 0.5 with
// both times at 0 gives false. GetReadyExportFlags and ExportToGame both depend on this answer and
// have to agree.
bool PointLightObject::IsEffective() const
{
    return (m_BlinkPowerSub > 0.001f || m_BlinkPowerAdd > 0.001f) && (m_BlinkTime > 0.001f || m_BlinkTimeConst > 0.001f);
}

void PointLightObject::GetLocalAABB(Box3* out) const
{
    *out = Box3({-m_Radius, -m_Radius, -m_Radius}, {m_Radius, m_Radius, m_Radius});
}

bool PointLightObject::IsLightmapped() const
{
    // A light without a layer passes the second test, so LIGHT_DYNAMIC alone decides for it.
    return (m_LightFlags & LIGHT_DYNAMIC) && (!GetLayer() || !(GetLayer()->GetFlags() & LAYER_NOT_EXPORTED));
}

Vector3 PointLightObject::GetLightColour() const
{
    // Scales the base colour by the plain multiplier, without the 0.2 that RefreshBakeCache adds.
    const Vector3 c = LightObject::GetLightColour();
    return c * m_Multiplier;
}

std::unique_ptr<ObjectClass> PointLightObject::Clone() const
{
    auto clone = std::make_unique<PointLightObject>();
    // CopyFrom writes into its argument, so the data flows from this light to the clone. The
    // fields declared by this class are copied one by one below; a new field has to be added there
    // or the clone keeps its default.
    CopyFrom(*clone);
    clone->m_Radius = m_Radius;
    clone->m_Multiplier = m_Multiplier;
    clone->m_ExLightmapRad = m_ExLightmapRad;
    clone->m_ShadowMask = m_ShadowMask;
    clone->m_ViewDist = m_ViewDist;
    clone->m_ShadowDist = m_ShadowDist;
    clone->m_LightMask = m_LightMask;
    clone->m_ShadowFaces = m_ShadowFaces;
    clone->m_BlinkTime = m_BlinkTime;
    clone->m_BlinkTimeConst = m_BlinkTimeConst;
    clone->m_BlinkPowerAdd = m_BlinkPowerAdd;
    clone->m_BlinkPowerSub = m_BlinkPowerSub;
    return clone;
}

// ---- store record ----

bool PointLightObject::SerializeKind(FILE* file, bool save)
{
    float blink[4] = {m_BlinkTime, m_BlinkTimeConst, m_BlinkPowerAdd, m_BlinkPowerSub};
    if (save) {
        // The blink block is always written, while the other parts are written only when they
        // differ from their defaults. A light with m_LightMask 2 and defaults elsewhere gets mask
        // 0x44: mask, radius, multiplier, light mask and four blink floats, 32 bytes in all.
        uint32_t mask = POINT_BLINK;
        // A negative extra radius is kept too (the reader takes any value under the bit).
        if (m_ExLightmapRad != 0.0f)
            mask |= POINT_EX_LIGHTMAP_RAD;
        if (m_ShadowMask != 4.0f)
            mask |= POINT_SHADOW_MASK;
        if (m_LightMask != 1)
            mask |= POINT_LIGHT_MASK;
        if (m_ViewDist > 0.0f)
            mask |= POINT_VIEW_DIST;
        if (m_ShadowDist > 0.0f)
            mask |= POINT_SHADOW_DIST;
        if (m_ShadowFaces != 0xFFFFFFFFu)
            mask |= POINT_SHADOW_FACES;
        bool ok = WriteU32(file, mask) && WriteF32(file, m_Radius) && WriteF32(file, m_Multiplier);
        if (ok && (mask & POINT_EX_LIGHTMAP_RAD)) ok = WriteF32(file, m_ExLightmapRad);
        if (ok && (mask & POINT_SHADOW_MASK)) ok = WriteF32(file, m_ShadowMask);
        if (ok && (mask & POINT_LIGHT_MASK)) ok = WriteU32(file, m_LightMask);
        if (ok && (mask & POINT_VIEW_DIST)) ok = WriteF32(file, m_ViewDist);
        if (ok && (mask & POINT_SHADOW_DIST)) ok = WriteF32(file, m_ShadowDist);
        if (ok && (mask & POINT_SHADOW_FACES)) ok = WriteU32(file, m_ShadowFaces);
        return ok && WriteF32s(file, blink, 4);
    }
    uint32_t mask = 0;
    // A field whose bit is clear keeps the value it had before the call. Loading into a newly
    // constructed light therefore restores the omitted defaults, which is why the defaults in the
    // header and the tests in the save branch must change together.
    if (!ReadU32(file, mask) || !ReadF32(file, m_Radius) || !ReadF32(file, m_Multiplier))
        return false;
    if ((mask & POINT_EX_LIGHTMAP_RAD) && !ReadF32(file, m_ExLightmapRad)) return false;
    if ((mask & POINT_SHADOW_MASK) && !ReadF32(file, m_ShadowMask)) return false;
    if ((mask & POINT_LIGHT_MASK) && !ReadU32(file, m_LightMask)) return false;
    if ((mask & POINT_VIEW_DIST) && !ReadF32(file, m_ViewDist)) return false;
    if ((mask & POINT_SHADOW_DIST) && !ReadF32(file, m_ShadowDist)) return false;
    if ((mask & POINT_SHADOW_FACES) && !ReadU32(file, m_ShadowFaces)) return false;
    if (mask & POINT_BLINK) {
        // The four values go through the array, so the blink members change only once the whole
        // block has been read.
        if (!ReadF32s(file, blink, 4))
            return false;
        m_BlinkTime = blink[0];
        m_BlinkTimeConst = blink[1];
        m_BlinkPowerAdd = blink[2];
        m_BlinkPowerSub = blink[3];
    }
    // The value is dropped, but its four bytes must be consumed so that whatever follows in the
    // file is read from the right place.
    if (mask & POINT_SKIPPED) {
        uint32_t unused = 0;
        if (!ReadU32(file, unused))
            return false;
    }
    return true;
}

bool PointLightObject::WriteLightRecord(FILE* file) const
{
    // The two floats follow the base record in the same order as in ExportLightRecord, and the
    // first failed write stops the rest.
    return LightObject::WriteLightRecord(file) && WriteF32(file, m_Radius) && WriteF32(file, m_Multiplier);
}

void PointLightObject::ExportLightRecord(IExporter& exporter) const
{
    LightObject::ExportLightRecord(exporter);
    exporter.WriteFloat(m_Radius);
    exporter.WriteFloat(m_Multiplier);
}

// ---- export ----

uint32_t PointLightObject::GetReadyExportFlags() const
{
    uint32_t flags = LightObject::GetReadyExportFlags();
    if (m_LightFlags & LIGHT_USE_SHADOW_MASK)
        flags |= 0x40000;
    // Shadow face bits 0 to 5 move up to 0x400 through 0x8000. Faces 0x5 give 0x1400, and the
    // default of all bits set gives 0xFC00.
    for (int bit = 0; bit < 6; ++bit)
        if (m_ShadowFaces & (1u << bit))
            flags |= 0x400u << bit;
    // With none of the six faces chosen, bit 0x10 is taken back out. This has to follow the base
    // call, which may have set it.
    if (!(m_ShadowFaces & 0x3F))
        flags &= ~0x10u;
    if (IsEffective())
        flags |= 0x10000;
    // A linked brush counts only when it has an identifier, since that number is what ExportToGame
    // writes. Otherwise the bit stays clear and a warning is logged.
    if (const ObjectClass* brush = m_LinkedBrush.GetPtr()) {
        if (brush->GetIdentifier() != kNoIdentifier)
            flags |= 0x20000;
        else
            LogPrint("WARNING: Can't link light <%s> to brush <%s>, identifier not specified..", GetName(),
                     brush->GetName() ? brush->GetName() : "");
    }
    return flags;
}

bool PointLightObject::ExportToGame(IExporter* exporter)
{
    // The refusal comes before the first write, so a light that isn't exported leaves nothing in
    // the stream.
    if (!exporter || !(m_LightFlags & LIGHT_DYNAMIC))
        return false;
    ExportHeader(*exporter);
    exporter->WriteFloat(m_Radius);
    exporter->WriteFloat(m_Multiplier);
    exporter->WriteUInt(m_LightMask);
    exporter->WriteFloat(m_ViewDist * 10.0f);
    exporter->WriteFloat(m_ShadowDist * 10.0f);
    // The blink floats and the brush identifier are optional and carry no marker of their own.
    // Flags 0x10000 and 0x20000 from GetReadyExportFlags are set under the same conditions, so a
    // change to one side needs the same change on the other.
    if (IsEffective()) {
        exporter->WriteFloat(m_BlinkTime);
        exporter->WriteFloat(m_BlinkTimeConst);
        exporter->WriteFloat(m_BlinkPowerAdd);
        exporter->WriteFloat(m_BlinkPowerSub);
    }
    if (const ObjectClass* brush = m_LinkedBrush.GetPtr(); brush && brush->GetIdentifier() != kNoIdentifier)
        exporter->WriteUInt(brush->GetIdentifier());
    return true;
}

// ---- render record ----

void PointLightObject::RefreshBakeCache()
{
    RenderLightRecord& r = m_RenderLight;
    r.type = 1;
    r.position[0] = m_Position.x;
    r.position[1] = m_Position.y;
    r.position[2] = m_Position.z;
    r.reserved6 = 0.0f;
    // A radius of 30 gives about 0.0333; a zero or negative radius gives 1 instead of a division
    // by zero.
    r.inverseRange = m_Radius > 0.0f ? 1.0f / m_Radius : 1.0f;
    // The added 0.2 keeps some light even at multiplier 0. Multiplier 1 gives 1.2, or 2.4 with
    // LIGHT_BRIGHTNESS_2X.
    float intensity = m_Multiplier + 0.2f;
    if (m_LightFlags & LIGHT_BRIGHTNESS_2X)
        intensity *= 2.0f;
    r.intensity = intensity;
    GetDiffuseFloats(r.diffuse);
    for (int i = 0; i < 3; ++i)
        r.specular[i] = m_Specular[i] * m_SpecPower;
    r.diffuse[3] = 0.0f;
    r.specular[3] = 0.0f;
    for (int i = 0; i < 3; ++i) {
        r.diffuse[i] *= intensity;
        r.specular[i] *= intensity;
    }
    r.reserved9[0] = r.reserved9[1] = 0.0f;
}

// ---- drawing ----

void PointLightObject::Render(RenderServer* server)
{
    DrawObject::Render(server);
    if (!server)
        return;
    const Vector3& p = m_Position;
    if (m_ShowRadius) {
        // The circle points are computed in world space from m_Position, so the world transform
        // must be identity or they would be moved twice.
        Matrix identity;
        identity.SetIdentity();
        server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
        const float r = m_Radius;
        for (int plane = 0; plane < 3; ++plane) {
            // A closed strip of 32 segments needs 33 points. If the batch can't begin, this circle
            // is skipped without a matching EndPrimitives.
            if (!server->BeginPrimitives(D3DPT_LINESTRIP, 33))
                continue;
            for (int i = 0; i <= 32; ++i) {
                // The remainder brings the last point back to angle 0, so it equals the first
                // exactly and rounding leaves no gap.
                const float a = float(i % 32) * kCircleStep;
                const float s = r * std::sin(a), c = r * std::cos(a);
                // Each pass holds one axis fixed: x first, then y, then z.
                const Vector3 q = plane == 0 ? Vector3(p.x, p.y + s, p.z + c)
                                 : plane == 1 ? Vector3(p.x + s, p.y, p.z + c)
                                              : Vector3(p.x + s, p.y + c, p.z);
                server->AddVertex(q.x, q.y, q.z, 0xFFFFFFFFu);
            }
            server->EndPrimitives();
        }
    }
    if (IsSelected())
        server->DrawBox(p - Vector3(2, 2, 2), p + Vector3(2, 2, 2), 0xFFFFFFFFu);
    // The custom box is stored relative to the light, so only the position is added; the object's
    // rotation doesn't turn it.
    if (m_ShowRadius && (m_LightFlags & LIGHT_CUSTOM_BOX))
        server->DrawBox(m_CustomBox.min + p, m_CustomBox.max + p, 0xFFFFFF00u);
}

} // namespace Zint
