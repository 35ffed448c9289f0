// Flares: texture, sight test, store and export records, rows.
#include "World/Objects/Effects/FlareObject.h"

#include "World/Objects/Sound/BrowseFiles.h"

#include "World/Objects/Effects/ResourceNames.h"
#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <algorithm>

namespace Zint {

namespace {

// Keeps a flare's sprite data in step with its object and hands it to the drawing, the level store
// and the game export. SetTexture decides whether the flare counts as textured, and bounds,
// drawing and export branch on that flag. Position and size live in the particle itself, while its
// colour bytes are rebuilt from the object's colour and alpha when the flare is drawn. One sight
// query is shared by all flares and can be replaced. Property edits run over the selected flares
// and end with a redraw request.
FlareObject::SightQuery& CustomSightQuery()
{
    // Created on first use, so a query can be set during static initialisation. While it is empty,
    // Render falls back to WorldBlocksSight.
    static FlareObject::SightQuery query;
    return query;
}

// The World's segment query with the flare switch on.
bool WorldBlocksSight(const Vector3& from, const Vector3& eye)
{
    // With no world there is nothing to block the view, so the flare counts as visible.
    if (!g_WorldSg)
        return false;
    // The switch is set just around this one query. A return added between the two calls would
    // leave it on for later segment queries.
    SetFlareSegmentTest(true);
    Vector3 hit;
    const bool blocked = g_WorldSg->SegmentQuery(from, eye, &hit, 1, true, false, 0);
    SetFlareSegmentTest(false);
    return blocked;
}

} // namespace

void FlareObject::SetSightQuery(SightQuery query) { CustomSightQuery() = std::move(query); }

FlareObject::FlareObject()
{
    m_EffectKind = EFFECT_FLARE;
    m_Color = 0xFFFFFFFFu;
}

bool FlareObject::SetTexture(const char* name)
{
    // Zero frames marks a flare that was never given a texture. The first call sets the blend
    // mode, even for an empty name, and later calls leave it alone.
    if (m_Frames == 0) {
        m_Frames = 1;
        m_BlendMode = kBlendMode;
    }
    m_TextureName = name ? name : "";
    IEffectsManager* manager = GetEffectsManager();
    // Without an effects manager this is false but the name stays, which lets OnEffectsChanged try
    // again.
    m_TextureLoaded = !m_TextureName.empty() && manager && manager->LoadTexture(m_TextureName.c_str());
    return m_TextureLoaded;
}

void FlareObject::OnEffectsChanged(bool installed)
{
    if (installed && !m_TextureLoaded && !m_TextureName.empty()) {
        // A copy, because SetTexture assigns to m_TextureName while reading its argument.
        const std::string name = m_TextureName;
        SetTexture(name.c_str());
    } else if (!installed) {
        // The name is kept, so the next install loads the texture again.
        m_TextureLoaded = false;
    }
    SetPosition(&m_Position);
}

std::string FlareObject::GetRelativeTextureName() const
{
    return m_TextureName.empty() ? std::string() : MakeTexturesRelativePath(m_TextureName.c_str());
}

void FlareObject::GetLocalAABB(Box3* out) const
{
    if (!m_TextureLoaded) {
        EffectObject::GetLocalAABB(out);
        return;
    }
    // The size is a half extent here: size 2 gives a box from -2 to 2 on each axis.
    const float s = m_Particle.size;
    *out = Box3({-s, -s, -s}, {s, s, s});
}

std::unique_ptr<ObjectClass> FlareObject::Clone() const
{
    auto copy = std::make_unique<FlareObject>();
    CopyEffectTo(*copy);
    copy->m_Alpha = m_Alpha;
    copy->m_Particle = m_Particle;
    copy->m_FlareFlags = m_FlareFlags;
    // Loading through SetTexture gives the copy its own loaded flag, frame count and blend mode,
    // none of which are copied above.
    copy->SetTexture(m_TextureName.c_str());
    return copy;
}

bool FlareObject::Render(RenderServer* server, IParticleRenderer* renderer, const Vector3& eye)
{
    if (!m_TextureLoaded) {
        EffectObject::Render(server);
        return false;
    }
    if (!(m_FlareFlags & FLARE_DRAW_AS_PARTICLE)) {
        const SightQuery& custom = CustomSightQuery();
        // Either query answers true for a blocked view, and the flare is then skipped for this
        // draw.
        if (custom ? custom(m_Position, eye) : WorldBlocksSight(m_Position, eye))
            return false;
    }
    m_Particle.red = uint8_t(m_Color >> 16);
    m_Particle.green = uint8_t(m_Color >> 8);
    m_Particle.blue = uint8_t(m_Color);
    // The clamp comes first because converting an out-of-range float to a byte is undefined. An
    // alpha of 0.5 becomes 127.
    m_Particle.alpha = uint8_t(std::clamp(m_Alpha, 0.0f, 1.0f) * 255.0f);
    if (!renderer)
        return false;
    renderer->AddEmitter(this);
    return true;
}

void FlareObject::RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                               const Vector3& eye)
{
    (void)step;
    (void)color;
    Render(&server, particles, eye);
}

bool FlareObject::Serialize(FILE* file, bool save)
{
    if (!EffectObject::Serialize(file, save))
        return false;
    if (save) {
        const std::string texture = GetRelativeTextureName();
        return WriteU8(file, kStoreVersion) && WriteF32(file, m_Alpha) && WriteF32(file, m_Particle.size) &&
               WriteFileString(file, texture.c_str()) && WriteU32(file, m_FlareFlags);
    }
    uint8_t version = 0;
    if (!ReadU8(file, version))
        return false;
    // A newer record has an unknown layout, so reading stops before any of its fields are taken.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version for flare object <%d>", int(version));
        return false;
    }
    if (!ReadF32(file, m_Alpha) || !ReadF32(file, m_Particle.size))
        return false;
    // The particle's position is not in the record; it follows the position the base class has
    // just read.
    m_Particle.position = m_Position;
    String texture;
    if (!ReadFileString(file, texture, kFileStringBuffer))
        return false;
    if (texture.GetText()[0]) {
        SetTexture(texture.GetText());
        RefreshWorldBounds(false);
    }
    if (!m_TextureLoaded && !m_Model)
        LoadEditorModel(kModelName);
    // Version 0 records end before the flags, which then keep the value they had.
    if (version == 1 && !ReadU32(file, m_FlareFlags))
        return false;
    return true;
}

bool FlareObject::ExportToGame(IExporter* exporter)
{
    // A flare without a loaded texture, or with next to no alpha or size, writes nothing and
    // returns false. This also keeps negative alphas out of the unsigned conversion below.
    if (!exporter || !m_TextureLoaded || m_Alpha < kMinExportValue || m_Particle.size < kMinExportValue)
        return false;
    const uint32_t alpha = std::min(uint32_t(m_Alpha * 255.0f), 255u);
    exporter->WriteVector3(m_Position);
    exporter->WriteUInt(uint32_t(m_UniqueId));
    // The alpha replaces the colour's top byte: alpha 0.5 with colour 0xFFFF8000 is written as
    // 0x7FFF8000.
    exporter->WriteUInt(alpha << 24 | (m_Color & 0x00FFFFFFu));
    exporter->WriteFloat(m_Particle.size);
    exporter->WriteKString(GetRelativeTextureName().c_str());
    exporter->WriteUInt(m_FlareFlags);
    return true;
}

void FlareObject::FillPropertyRows(PropertyRowList& rows)
{
    // The numbers given to the rows below are the cases of OnPropertyChanged, so they must match
    // there; display order is free, as Texture (3) shows.
    const bool single = SelectedObjectCount() == 1;
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddText(1, "UniqueID", single ? std::to_string(m_UniqueId) : "");
    rows.AddColor(2, "Color", single ? ArgbToColorRef(m_Color) : -1);
    rows.AddFloat(4, "Alpha", single ? m_Alpha : 1.0f, 0.001f, 1.0f, 0.001f);
    rows.AddFloat(5, "Size", single ? m_Particle.size : 1.0f, 0.001f, 256.0f, 0.001f);
    rows.AddCheck(6, "DrawAsParticle", (m_FlareFlags & FLARE_DRAW_AS_PARTICLE) != 0);
    rows.AddCheck(7, "NoViewDist", (m_FlareFlags & FLARE_NO_VIEW_DIST) != 0);
    rows.AddCheck(8, "ViewIndoorOnly", (m_FlareFlags & FLARE_VIEW_INDOOR_ONLY) != 0);
    rows.AddFile(3, "Texture", single ? GetRelativeTextureName() : "").browse = &BrowseTextureFile;
}

void FlareObject::OnPropertyChanged(int row, const LuaValue& value)
{
    const auto flag = [&](uint32_t bit) {
        ForEachSelectedEffect(EFFECT_FLARE, [&](EffectObject& e) {
            auto& flare = static_cast<FlareObject&>(e);
            // Just the one bit changes, so flares with different flags keep their other settings.
            flare.m_FlareFlags = value.ToBool() ? (flare.m_FlareFlags | bit) : (flare.m_FlareFlags & ~bit);
        });
    };
    switch (row) {
    case 0: ApplyNameRow(value); break;
    case 1: ApplyUniqueIdRow(value, false); break;
    case 2: ApplyColorRow(value); break;
    case 3: {
        const std::string name = RowText(value);
        ForEachSelectedEffect(EFFECT_FLARE, [&](EffectObject& e) {
            static_cast<FlareObject&>(e).SetTexture(name.c_str());
            // Whether the texture loaded decides which box GetLocalAABB returns, so the bounds are
            // refreshed afterwards.
            e.RefreshWorldBounds(true);
        });
        break;
    }
    case 4:
        ForEachSelectedEffect(EFFECT_FLARE, [&](EffectObject& e) { static_cast<FlareObject&>(e).m_Alpha = value.ToFloat(); });
        break;
    case 5:
        ForEachSelectedEffect(EFFECT_FLARE, [&](EffectObject& e) {
            static_cast<FlareObject&>(e).m_Particle.size = value.ToFloat();
            e.RefreshWorldBounds(true);
        });
        break;
    case 6: flag(FLARE_DRAW_AS_PARTICLE); break;
    case 7: flag(FLARE_NO_VIEW_DIST); break;
    case 8: flag(FLARE_VIEW_INDOOR_ONLY); break;
    default: break;
    }
    RequestWorldRedraw();
}

} // namespace Zint
