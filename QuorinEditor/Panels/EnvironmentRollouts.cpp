/*
 * Fills three property grids from the World's live settings and writes an edited row straight back
 * to them. A row's numeric id links the two directions: the fill function gives it to the grid and
 * the page's change function switches on the same number, so the two must be changed together. The
 * pages keep no copy of the values; each function looks the World up again and stops when there is
 * none. Listen joins a grid to its change function, and RegisterEnvironmentPages offers the pages
 * by title.
 */
#include "Panels/EnvironmentRollouts.h"

#include "Panels/QuadTreeRollout.h"
#include "Panels/TerrainTab.h"

#include "Shell/EditorView.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/ResourceNames.h"
#include "World/Objects/PropertyGridRows.h"
#include "World/Objects/Sound/BrowseFiles.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/World.h"

#include "Kernel/ColorRef.h"

#include <algorithm>
#include <string>

namespace Zint {

namespace {

constexpr int kTextureIcon = 7;

// The change function is copied into the callback and runs before the redraw, so the view is drawn
// with the new value. It gets just the record, which is why the pages' handlers can be static.
template <class Fn>
void Listen(CPropertyCtrl& ctrl, void* page, Fn change)
{
    ctrl.SetChangeCallback([change](CPropertyCtrl&, DeclProperty& record) {
        change(record);
        RedrawEditorView();
    });
    ctrl.SetUserData(page);
}

// Numbers follow the spin while it is dragged.
void Live(DeclProperty* record)
{
    // The result of an Add call is passed straight in, so a null record has to be accepted here.
    if (record)
        record->live = 1;
}

// The texture name as the grid shows it ("textures:..."), empty for none.
std::string TextureRowText(const String& name) { return name.IsEmpty() ? std::string() : MakeTexturesRelativePath(name.GetText()); }

// Takes the top byte of the ARGB ambient colour, so 0x80102030 gives 128. Without a terrain
// environment the answer is 255, which the "Terrain" row shows as 1.
uint8_t TerrainAmbientAlpha()
{
    const TerrainEnvironment* env = GetWorldTerrainEnvironment();
    return env ? uint8_t(env->GetAmbientColor() >> 24) : 255;
}

} // namespace

// ---- PostFilters ----

void EnvPostFilterRollout::FillProperties(CPropertyCtrl& ctrl)
{
    // The callback is set before the World check, so a grid filled without a World has its handler
    // but no rows.
    Listen(ctrl, this, &OnPostFilterChanged);
    if (!g_WorldSg)
        return;
    const PostFilterSettings& p = g_WorldSg->GetPostFilter();
    ctrl.AddCategory("Bloom Filter");
    ctrl.AddBool("Enabled", p.glowEnabled, 4);
    Live(ctrl.AddInt("SkyFactor", int(p.glowSkyFactor), 5, 0, 255));
    // This value is not one of the post filter settings: it is the alpha byte of the terrain's
    // ambient colour shown as a fraction, so 51 appears as 0.2.
    Live(ctrl.AddFloat("Terrain", float(TerrainAmbientAlpha()) / 255.0f, 6, 0, 1, 0.001f));
    ctrl.AddCategory("Table Filter");
    Live(ctrl.AddFloat("Alpha", p.tableAlpha, 2, 0, 1, 0.001f));
    AddBrowse(ctrl, 3, "LookupTexture", p.lookupTexture.GetText(), &BrowseTextureFile, kTextureIcon);
    ctrl.AddCategory("Ambient Occlusion");
    ctrl.AddBool("Enabled", p.ssaoEnabled, 7);
    ctrl.AddBool("Debug", p.ssaoDebug, 8);
    // Rows 9 to 12 are elements 0 to 3 of the ssao array. The handler subtracts 9 from the id, so
    // these ids must stay consecutive and in this order.
    Live(ctrl.AddFloat("Radius", p.ssao[0], 9, 0.01f, 1000, 0.0001f));
    Live(ctrl.AddFloat("Bias", p.ssao[1], 10, 0, 1, 0.0001f));
    Live(ctrl.AddFloat("Scale", p.ssao[2], 11, 0, 8, 0.0001f));
    Live(ctrl.AddFloat("Power", p.ssao[3], 12, 0, 1, 0.0001f));
}

void EnvPostFilterRollout::OnPostFilterChanged(const DeclProperty& record)
{
    if (!g_WorldSg)
        return;
    PostFilterSettings& p = g_WorldSg->GetPostFilter();
    const float value = record.floatValue[0];
    switch (record.id) {
    case 2: p.tableAlpha = value; break;
    case 3: {
        // A name without an alias is under the game folder.
        const std::string& text = record.text;
        // "luts/warm.dds" is stored as "game:luts/warm.dds", while "textures:warm.dds" already
        // holds a colon and is kept. An empty text stays empty, so clearing the row does not leave
        // a bare "game:" behind.
        p.lookupTexture.Assign(text.empty() || text.find(':') != std::string::npos ? text.c_str()
                                                                                  : ("game:" + text).c_str());
        break;
    }
    case 4: p.glowEnabled = record.intValue != 0; break;
    // The clamp comes before the conversion to unsigned, where a negative number would turn into a
    // huge one.
    case 5: p.glowSkyFactor = uint32_t(std::clamp(record.intValue, 0, 255)); break;
    case 6:
        if (TerrainEnvironment* env = GetWorldTerrainEnvironment()) {
            // The fraction is truncated to a byte: 0.5 gives 127, or 0x7F. The clamp keeps it
            // within eight bits, the mask keeps the three colour bytes, and the shift puts the new
            // alpha above them.
            const uint32_t alpha = uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
            env->SetAmbientColor((env->GetAmbientColor() & 0x00FFFFFFu) | alpha << 24);
        }
        break;
    case 7: p.ssaoEnabled = record.intValue != 0; break;
    case 8: p.ssaoDebug = record.intValue != 0; break;
    case 9: case 10: case 11: case 12: p.ssao[record.id - 9] = value; break;
    default: break;
    }
}

// ---- SunLight ----

void SunLightRollout::FillProperties(CPropertyCtrl& ctrl)
{
    Listen(ctrl, this, &OnSunChanged);
    ctrl.SetCellColor(0xFFFFFF);
    ctrl.SetBackgroundColor(0xC8C8C8);
    if (!g_WorldSg)
        return;
    const SunParams& sun = g_WorldSg->GetSun();
    ctrl.AddCategory(nullptr);
    ctrl.AddColor("Color", PackColorRef(sun.color), 0);
    Live(ctrl.AddFloat("Power", sun.power, 7, 0, 16, 0.001f));
    ctrl.AddColor("Ambient", PackColorRef(sun.ambient), 1);
    ctrl.AddColor("Specular", PackColorRef(sun.specular), 2);
    const TerrainEnvironment* env = GetWorldTerrainEnvironment();
    // This colour lives in the terrain environment, not in the sun's parameters. Without an
    // environment the row shows the conversion of 0.
    ctrl.AddColor("TerrainAmbient", ArgbToColorRef(env ? env->GetAmbientColor() : 0), 5);
    ctrl.AddBool("OutdoorEnabled", sun.hasOutdoor, 6);
    const float direction[3] = {sun.direction.x, sun.direction.y, sun.direction.z};
    // Despite its label the row holds the sun's direction. The handler normalises the input, so
    // (0, 10, 0) reaches the World as (0, 1, 0).
    Live(ctrl.AddVector3("Position", direction, 4, -100000000.0f, 100000000.0f, 0.001f));
    Live(ctrl.AddVector3("HumanAmbient", g_WorldSg->GetHumanAmbient(), 8, 0, 4, 0.001f));
    Live(ctrl.AddFloat("HumanSunPower", sun.colorMod, 9, 0, 8, 0.001f));
}

void SunLightRollout::OnSunChanged(const DeclProperty& record)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    // Filled for the three colour rows; the other cases do not read it.
    float color[4];
    switch (record.id) {
    case 0: case 1: case 2:
        UnpackColorRef(record.Color(), color);
        // One call serves the three colour rows: the edited colour is passed and the other two
        // arguments are null. For id 1 just the second argument points to a colour.
        world->SetSunColors(record.id == 0 ? color : nullptr, record.id == 1 ? color : nullptr,
                            record.id == 2 ? color : nullptr);
        break;
    case 7: world->SetSunMultiplier(record.floatValue[0]); break;
    case 5:
        if (TerrainEnvironment* env = GetWorldTerrainEnvironment())
            env->SetAmbientColor(ColorRefToArgb(record.Color(), 255));
        break;
    case 4: {
        Vector3 direction(record.floatValue[0], record.floatValue[1], record.floatValue[2]);
        direction.Normalize();   // a zero vector stays as it is
        world->SetSunDirection(direction);
        break;
    }
    case 6: world->SetOutdoorEnabled(record.intValue != 0); break;
    case 8: world->SetHumanAmbient(record.floatValue); break;
    case 9: world->SetHumanSunPower(record.floatValue[0]); break;
    default: break;
    }
}

// ---- the sky box ----

void SkyBox2Rollout::FillProperties(CPropertyCtrl& ctrl)
{
    Listen(ctrl, this, &OnSkyChanged);
    if (!g_WorldSg)
        return;
    // Ids 0 to 16 are all taken, though not in display order, so a new row needs 17 or above.
    const SkySettings& sky = g_WorldSg->GetLevelFiles().m_Sky;
    ctrl.AddCategory(nullptr);
    ctrl.AddBool("Enabled", sky.enabled, 0);
    ctrl.AddBool("ShowSunPos", sky.showSun, 8);
    const float position[3] = {sky.position.x, sky.position.y, sky.position.z};
    Live(ctrl.AddVector3("Position", position, 1, -1000000, 1000000, 0.0001f));
    const float scale[3] = {sky.scale.x, sky.scale.y, sky.scale.z};
    Live(ctrl.AddVector3("Scale", scale, 2, -100, 100, 0.0001f));
    Live(ctrl.AddFloat("Size", sky.size, 3, 0, 200000, 0.001f));
    Live(ctrl.AddFloat("Fog", sky.fog, 4, 0.001f, 16, 0.0001f));
    AddBrowse(ctrl, 5, "LeftRight", TextureRowText(sky.leftRightTexture), nullptr, kTextureIcon);
    AddBrowse(ctrl, 6, "FrontBack", TextureRowText(sky.frontBackTexture), nullptr, kTextureIcon);
    AddBrowse(ctrl, 7, "Top", TextureRowText(sky.topTexture), nullptr, kTextureIcon);
    AddBrowse(ctrl, 9, "Flare", TextureRowText(sky.lensFlareTexture), &BrowseTextureFile, kTextureIcon);
    // The handler stores the alpha as an integer from 0 to 255; the row shows it as a fraction.
    Live(ctrl.AddFloat("FlareAlpha", float(sky.flareAlpha) / 255.0f, 10, 0, 1, 0.0001f));
    Live(ctrl.AddInt("FlareSize", sky.flareSize, 11, 1, 65535));
    Live(ctrl.AddInt("FlareQuery", sky.querySize, 12, 1, 65535));
    ctrl.AddBool("ShowQuery", sky.showQuery, 13);
    Vector3 flare = sky.flarePos;
    // Works on a copy, so filling the grid leaves the stored position alone. The row shows just
    // the direction; the distance stays in flarePos for the next edit.
    flare.Normalize();
    const float flarePos[3] = {flare.x, flare.y, flare.z};
    Live(ctrl.AddVector3("FlarePos", flarePos, 14, -3, 3, 0.0001f));
    Live(ctrl.AddFloat("FlareSubSurf", sky.subSurface, 16, 0, 0.8f, 0.0001f));
    Live(ctrl.AddFloat("FlareSky", sky.flareSky, 15, 0, 1, 0.0001f));
}

void SkyBox2Rollout::OnSkyChanged(const DeclProperty& record)
{
    if (!g_WorldSg)
        return;
    SkySettings& sky = g_WorldSg->GetLevelFiles().m_Sky;
    const float* v = record.floatValue;
    switch (record.id) {
    case 0: sky.enabled = record.intValue != 0; break;
    case 8: sky.showSun = record.intValue != 0; break;
    case 1: sky.position = Vector3(v[0], v[1], v[2]); break;
    case 2: sky.scale = Vector3(v[0], v[1], v[2]); break;
    case 3: sky.size = v[0]; break;
    case 4: sky.fog = v[0]; break;
    case 5: sky.leftRightTexture.Assign(record.text.c_str()); break;
    case 6: sky.frontBackTexture.Assign(record.text.c_str()); break;
    case 7: sky.topTexture.Assign(record.text.c_str()); break;
    case 9: sky.lensFlareTexture.Assign(record.text.c_str()); break;
    // Truncates as the terrain alpha does: 0.25 becomes 63.
    case 10: sky.flareAlpha = int(std::clamp(v[0], 0.0f, 1.0f) * 255.0f); break;
    case 11: sky.flareSize = record.intValue; break;
    case 12: sky.querySize = record.intValue; break;
    case 13: sky.showQuery = record.intValue != 0; break;
    case 14: {
        // The flare stands where it stood, in the new direction.
        const float distance = std::max(sky.flarePos.GetLength(), 1.0f);
        // With a stored length of 500, an input of (0, 3, 4) becomes (0, 0.6, 0.8) and is stored
        // as (0, 300, 400). The length is read before flarePos is overwritten, and its lower limit
        // of 1 keeps a position at the origin from scaling a new direction to zero.
        Vector3 direction(v[0], v[1], v[2]);
        direction.Normalize();
        sky.flarePos = direction * distance;
        break;
    }
    case 16: sky.subSurface = v[0]; break;
    case 15: sky.flareSky = v[0]; break;
    default: break;
    }
}

// A factory returns a new page owned by its caller, so no page object is shared between calls.
void RegisterEnvironmentPages()
{
    TerrainTab::RegisterSectionPage(SunLightRollout::kTitle, [] { return std::make_unique<SunLightRollout>(); });
    TerrainTab::RegisterSectionPage(QuadTreeRollout::kTitle, [] { return std::make_unique<QuadTreeRollout>(); });
    TerrainTab::RegisterSectionPage(EnvPostFilterRollout::kTitle, [] { return std::make_unique<EnvPostFilterRollout>(); });
    TerrainTab::RegisterSectionPage(SkyBox2Rollout::kTitle, [] { return std::make_unique<SkyBox2Rollout>(); });
}

} // namespace Zint
