// The level-wide blocks of the mission file that the World gathers itself: the world parameter tree,
// the groups of visibility areas, the AI helper blocks, the water volumes and the AI areas' paths and
// areas.
#include "GameExport/Mission/MissionExport.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "World/AI/AIAreaObject.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/HelperObject.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"
#include "math/Box3.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Collects level-wide data from the World and writes it out for the mission file. ExportParams
// fills a script tree that WriteMission later writes as one chunk, while ExportAIHelpers and
// ExportWaterVolumes write straight to the exporter. ExportPaths and ExportAreas share
// GatherAreas, which returns records that index into one common point list. AssignVisAreaGroups
// marks connected visibility areas on the objects themselves, so it has to run before those
// objects are exported. Helper objects are found by their custom string and shape, and those on
// layers kept out of the game are dropped.
constexpr uint32_t kBoxShape = 1u << HELPER_BOX, kSphereShape = 1u << HELPER_SPHERE;
constexpr uint16_t kNoGroup = 0xFFFF;

// Puts every value under a single key, so the length of the list decides how many floats the key
// holds: three for a colour or direction, four for SSAO.
void AddFloats(Script& block, const char* name, std::initializer_list<float> values)
{
    ScriptKey* key = block.AddKey(name);
    for (float v : values)
        key->AddValue(T_FLOAT)->floatValue = v;
}

// The World's helpers of that purpose and shape on exported layers, in tag point order.
std::vector<HelperObject*> Helpers(const char* purpose, uint32_t shapes)
{
    std::vector<HelperObject*> found;
    FindHelpersByCustomString(found, purpose, shapes);
    // The search itself does not look at layers here, so the filter must run before callers take
    // the size: they write found.size() as the count ahead of the entries.
    std::erase_if(found, [](HelperObject* h) { return !IsExportedToGame(h); });
    return found;
}

// Returns a copy, with a default-constructed matrix standing in when the object has none, so
// callers need no null test.
Matrix WorldMatrixOf(const ObjectClass& o)
{
    const Matrix* m = o.GetWorldMatrix();
    return m ? *m : Matrix();
}

// -Size .. +Size through the world matrix, as its enclosing box.
Box3 TransformedBox(const HelperObject& h)
{
    Box3 box;
    // Size is a half extent. Because the result is axis-aligned, a turned helper gives a larger
    // box: size (1, 1, 1) turned 45 degrees about y spans about -1.414 to 1.414 in x and z around
    // its position.
    box.Transform(Box3(-h.GetSize(), h.GetSize()), WorldMatrixOf(h));
    return box;
}

// position - size .. position + size, the rotation not applied.
Box3 PlacedBox(const HelperObject& h)
{
    // For position (10, 0, 0) and size (2, 1, 2) the box runs from (8, -1, -2) to (12, 1, 2).
    Vector3 position;
    h.GetPosition(&position);
    return Box3(position - h.GetSize(), position + h.GetSize());
}

// Null and text that does not start with a number both give 0, and trailing text is ignored, so
// "1.5m" reads as 1.5.
float Number(const char* text) { return float(std::atof(text ? text : "")); }

void AddAreaPoints(const AIAreaObject& area, std::vector<Vector3>& points)
{
    // Area points are stored in local space; the file gets world space. They are appended, since
    // several areas share the same list.
    const Matrix m = WorldMatrixOf(area);
    const Vector3* local = area.GetPoints();
    for (int i = 0; i < area.GetNumPoints(); ++i)
        points.push_back(m.TransformPoint(local[i]));
}

// Does the work of both ExportPaths and ExportAreas; the paths flag picks the kind of area, the
// smallest point count and whether name and closed flag are filled in. Each record is a range in
// the shared points list, so the two outputs belong together and must keep their order.
void GatherAreas(World& world, bool paths, std::vector<MissionPathRecord>& out, std::vector<Vector3>& points)
{
    ZINT_CHECK_TEXT(out.empty(), paths ? "paths.size()==0" : "areas.size()==0");
    ZINT_CHECK_TEXT(points.empty(), "points.size()==0");
    // Emptying both lists makes firstPoint count from zero whatever the caller passed in.
    out.clear();
    points.clear();
    world.ForEachInList(OBJ_CLASSID_AIAREA, [&](ObjectClass* o) {
        auto* area = dynamic_cast<AIAreaObject*>(o);
        if (!area || !IsExportedToGame(area))
            return;
        const uint32_t flags = area->GetAreaFlags();
        // Keeps an area only when its path flag agrees with the kind asked for, so no area lands
        // in both lists.
        if (paths != ((flags & AIAREA_PATH) != 0))
            return;
        // Vector maps and animation curves are also stored as AI areas, but they are not regions
        // of the level and stay out of the area list. The path list does not apply this test.
        if (!paths && (flags & (AIAREA_VECTOR_MAP | AIAREA_ANIM_CURVE)))
            return;
        // A path needs a start and an end, an area at least a triangle. Shorter ones are logged
        // and leave neither a record nor points behind.
        const int needed = paths ? 2 : 3;
        if (area->GetNumPoints() < needed) {
            LogPrint(paths ? "WARNING: Invalid points count for path <%s>" : "WARNING: Invalid points count for area <%s>",
                     area->GetName());
            return;
        }
        MissionPathRecord record;
        // Taken before this area's points are appended. With areas of 4 and 3 points the records
        // are (0, 4) and (4, 3), and the list ends with 7 points.
        record.firstPoint = uint32_t(points.size());
        record.numPoints = uint32_t(area->GetNumPoints());
        if (paths) {
            record.closed = (flags & AIAREA_CLOSED_PATH) != 0;
            const char* name = area->GetName();
            std::strncpy(record.name, name, sizeof record.name - 1);
            if (std::strlen(name) > sizeof record.name)
                LogPrint("WARNING: Path name <%s> longer than 32 characters. Became <%s>", name, record.name);
        }
        AddAreaPoints(*area, points);
        out.push_back(record);
    });
}

// The ocean's keys in the mission's order: a float, a three-float vector or a colour each.
void ExportOceanBlock(const OceanParams& ocean, Script& root)
{
    // A disabled ocean adds no block at all, rather than a block with a false flag.
    if (ocean.GetU32(OceanParams::OCEAN_ENABLED) == 0)
        return;
    Script* block = root.AddBlock("Ocean");
    // The level keeps the wave direction as an angle in degrees; the game takes it as a direction in
    // the ground plane, x by the cosine and z by the sine as the derived wave constants use it.
    const double radians = double(ocean.GetFloat(0)) * 0.017453292519943295;
    // An angle of 0 degrees gives (1, 0, 0) and 90 degrees gives (0, 0, 1), apart from rounding.
    block->AddVectorKey("WaveDirection", Vector3(float(std::cos(radians)), 0.0f, float(std::sin(radians))));
    struct OceanKey {
        const char* name;
        int index;
        char kind;   // 'f' float, 'v' three floats from the index on, 'c' ARGB colour
    };
    // The index is the parameter's slot in OceanParams, not its place in this table: the fog
    // entries 28 to 30 come before slot 8. A 'v' entry takes three slots, so SunVirtualPosition
    // reads 8, 9 and 10, and the next entry starts at 11.
    static constexpr OceanKey kOceanKeys[] = {
        {"WaveAmplitude", 1, 'f'},        {"WaveSpeed", 2, 'f'},           {"WindSpeed", 3, 'f'},
        {"WaveLength", 4, 'f'},           {"HorisontNear", 5, 'f'},        {"HorisontFar", 6, 'f'},
        {"HorisontFactor", 7, 'f'},       {"HorisontFogNear", 28, 'f'},    {"HorisontFogFar", 29, 'f'},
        {"HorisontFogFactor", 30, 'f'},   {"SunVirtualPosition", 8, 'v'},  {"SunSpecularColor", 11, 'c'},
        {"SunGlowFactor", 12, 'f'},       {"SkyGlowFactor", 13, 'f'},      {"ShoreFoamAmount", 14, 'f'},
        {"ShoreSoftLineValue", 15, 'f'},  {"ShoreFoamDepthLevel", 16, 'f'}, {"NormalMapFactor", 17, 'f'},
        {"NormalGeomFactor", 18, 'f'},    {"WaterFogColor", 19, 'c'},      {"WaterFogDepthFactor", 20, 'f'},
        {"SunSpecStrength", 21, 'f'},     {"SunSpecGloss", 22, 'f'},       {"ReflectionFactor", 23, 'f'},
        {"RefractionFactor", 24, 'f'},    {"WaterFoamFactor", 25, 'f'},    {"WaterFoamAmount", 26, 'f'},
        {"WaterFoamColor", 27, 'c'},
    };
    for (const OceanKey& k : kOceanKeys) {
        // Colours are read as raw 32-bit values; reading such a slot through GetFloat would give a
        // meaningless number.
        if (k.kind == 'c')
            block->AddColorKey(k.name, ocean.GetU32(k.index));
        else if (k.kind == 'v')
            block->AddVectorKey(k.name, Vector3(ocean.GetFloat(k.index), ocean.GetFloat(k.index + 1), ocean.GetFloat(k.index + 2)));
        else
            block->AddFloatKey(k.name, ocean.GetFloat(k.index));
    }
}

} // namespace

// Builds the tree under the given root without writing to a file. Many keys are added only when a
// value differs from a fixed default, so changing a default here also changes what a missing key
// means to whoever reads the tree.
void ExportParams(World& world, Script& root)
{
    if (world.HasQuadTree()) {
        const QuadTreeParams& q = world.GetQuadTreeParams();
        Script* block = root.AddBlock("QuadTree");
        block->AddFloatKey("AreaWidth", q.areaWidth);
        block->AddFloatKey("AreaLength", q.areaLength);
        block->AddFloatKey("MinHeight", q.minHeight);
        block->AddFloatKey("MaxHeight", q.maxHeight);
        block->AddIntKey("Subdiv", q.subdiv);
    }
    const LevelFileData& files = world.GetLevelFiles();
    if (files.m_Sky.enabled)
        files.m_Sky.Save(*root.AddBlock("Sky"));

    // May be null. Fog then falls back to the constants below and colour 0, and the keys that need
    // an environment are left out.
    TerrainEnvironment* environment = GetWorldTerrainEnvironment();
    {
        Script* env = root.AddBlock("Env");
        const SunParams& sun = world.GetSun();
        Script* light = env->AddBlock("SunLight");
        AddFloats(*light, "Diffuse", {sun.litColor[0], sun.litColor[1], sun.litColor[2]});
        AddFloats(*light, "Specular", {sun.specular[0], sun.specular[1], sun.specular[2]});
        AddFloats(*light, "Ambient", {sun.ambient[0], sun.ambient[1], sun.ambient[2]});
        AddFloats(*light, "Direction", {sun.direction.x, sun.direction.y, sun.direction.z});
        light->AddFloatKey("ColorMod", sun.colorMod);
        light->AddFloatKey("Shadow", sun.shadow);
        // Written only when false; a missing key stands for true.
        if (!sun.hasOutdoor)
            light->AddBoolKey("HasOutdoor", false);

        // These values stay in force unless an environment overwrites them.
        float fogStart = 0.875f, fogEnd = 0.95f;
        if (environment)
            environment->GetFogRange(&fogStart, &fogEnd);
        env->AddIntKey("FogColor", int32_t(environment ? environment->m_FogColor : 0));
        env->AddFloatKey("FogStart", fogStart);
        env->AddFloatKey("FogEnd", fogEnd);
        if (environment && environment->m_FogFactor != 1.0f)
            env->AddFloatKey("FogFactor", environment->m_FogFactor);
        if (environment && (environment->GetAmbientColor() != 0xFFFFFFFFu || environment->m_BloomFactor != 1.0f)) {
            // Packs the bloom factor into the top byte over the 24-bit ambient colour, whose own
            // top byte is dropped. A factor of 0.5 gives int(127.5) = 127, so colour 0x00FF8040
            // becomes 0x7FFF8040.
            const uint32_t factor = uint32_t(int(environment->m_BloomFactor * 255.0f)) & 0xFF;
            env->AddIntKey("TerrainAmbient", int32_t((environment->GetAmbientColor() & 0xFFFFFF) | factor << 24));
        }
        // The biases come from console variables, not from level data, and are stored only when
        // moved away from 500 and 100.
        if (r_shadowsplitcambias.GetFloat() != 500.0f)
            env->AddFloatKey("ShadowCamBias", r_shadowsplitcambias.GetFloat());
        if (r_shadowsplitlightbias.GetFloat() != 100.0f)
            env->AddFloatKey("ShadowLitBias", r_shadowsplitlightbias.GetFloat());
    }
    // Lightmap settings are written only when the world's terrain is a TerrainPart with a named
    // terrain file.
    auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    if (environment && part && !part->GetTerrain().m_TerrainFileName.empty())
        environment->SaveLightmapSettings(*root.AddBlock("Terrain"));

    root.AddBlock("RenderProp")->AddStringKey("shaders", g_shaders.GetString() ? g_shaders.GetString() : "");

    const PostFilterSettings& post = world.GetPostFilter();
    Script* filters = root.AddBlock("Filters");
    if (post.tableAlpha > 0.0f)
        filters->AddFloatKey("TableFactor", post.tableAlpha);
    if (!post.lookupTexture.IsEmpty())
        filters->AddStringKey("TableTexture", post.lookupTexture.GetText());
    if (post.ssaoEnabled)
        AddFloats(*filters, "SSAO", {post.ssao[0], post.ssao[1], post.ssao[2], post.ssao[3]});
    if (post.glowEnabled) {
        filters->AddBoolKey("GlowEnabled", true);
        // 255 is the default sky factor and is left out; the three glow factors go in whenever
        // glow is on.
        if (post.glowSkyFactor != 255)
            filters->AddIntKey("GlowSky", int32_t(post.glowSkyFactor));
        AddFloats(*filters, "GlowFactor", {post.glowFactors[0], post.glowFactors[1], post.glowFactors[2]});
    }
    ExportOceanBlock(files.m_Ocean, root);
}

// Numbers the connected sets of areas. With A and B joined by a portal and C alone, A and B get
// group 0 and C gets 1.
void AssignVisAreaGroups(World& world)
{
    std::vector<VisAreaObject*> areas;
    world.ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* o) {
        if (auto* area = dynamic_cast<VisAreaObject*>(o)) {
            // All areas are reset before any flood starts; a number left from an earlier run would
            // otherwise look like an area already reached. The field is signed, so comparisons
            // cast it back to uint16_t.
            area->m_PortalGroup = int16_t(kNoGroup);
            areas.push_back(area);
        }
    });
    uint16_t group = 0;
    for (VisAreaObject* area : areas)
        if (uint16_t(area->m_PortalGroup) == kNoGroup)
            FloodVisAreaGroup(area, group++);
}

// Spreads the group through two-sided and one-sided portals alike, so the direction of a portal
// does not split a group. Areas already carrying this group stop the spread, which ends loops.
void FloodVisAreaGroup(VisAreaObject* start, uint16_t group)
{
    // Iterative, so that a long chain of areas cannot run the stack out.
    std::vector<VisAreaObject*> pending{start};
    while (!pending.empty()) {
        VisAreaObject* area = pending.back();
        pending.pop_back();
        // An area can be queued by several neighbours before its turn comes, so it is tested again
        // when taken out.
        if (!area || uint16_t(area->m_PortalGroup) == group)
            continue;
        area->m_PortalGroup = int16_t(group);
        for (const auto* portals : {&area->TwoSidedPortals(), &area->OneSidedPortals()})
            for (PortalObject* portal : *portals) {
                VisAreaObject* front = portal->GetFrontArea();
                // Picks the side of the portal that is not the current area. It may be null for a
                // portal with only one area, hence the test below.
                VisAreaObject* other = front == area ? portal->GetBackArea() : front;
                if (other && uint16_t(other->m_PortalGroup) != group)
                    pending.push_back(other);
            }
    }
}

void ExportPaths(World& world, std::vector<MissionPathRecord>& paths, std::vector<Vector3>& points)
{
    GatherAreas(world, true, paths, points);
}

void ExportAreas(World& world, std::vector<MissionPathRecord>& areas, std::vector<Vector3>& points)
{
    GatherAreas(world, false, areas, points);
}

// Writes the quad tree bounds and then four lists, each with its count first. The values carry no
// names, so the order and type of every write form the layout and must match the reader.
void ExportAIHelpers(World& world, IExporter& exporter)
{
    const QuadTreeParams& q = world.GetQuadTreeParams();
    // Centred on the origin: an area width of 2048 gives x from -1024 to 1024, with a fixed height
    // range of -1000 to 1000. The first "ai_quadtree" box helper, if there is one, replaces all of
    // it.
    Box3 quad(Vector3(-q.areaWidth / 2, -1000.0f, -q.areaLength / 2), Vector3(q.areaWidth / 2, 1000.0f, q.areaLength / 2));
    if (const auto custom = Helpers("ai_quadtree", kBoxShape); !custom.empty())
        quad = TransformedBox(*custom.front());
    exporter.WriteBox(quad);

    const auto obstacles = Helpers("ai_dynamic_obstacle", kBoxShape);
    exporter.WriteInt(int32_t(obstacles.size()));
    for (HelperObject* h : obstacles) {
        exporter.WriteUInt(StringToFourCC(h->GetCustom(1)));
        // Doubled because Size is a half extent; the matrix that follows carries position and
        // rotation, so no box is computed here.
        exporter.WriteVector3(h->GetSize() * 2.0f);
        exporter.WriteMatrix(WorldMatrixOf(*h));
    }
    const auto blockers = Helpers("ai_block_vision_box", kBoxShape | kSphereShape);
    exporter.WriteInt(int32_t(blockers.size()));
    for (HelperObject* h : blockers) {
        exporter.WriteUInt(h->GetUniqueId());
        exporter.WriteBox(PlacedBox(*h));
        exporter.WriteFloat(Number(h->GetCustom(2)));
        exporter.WriteFloat(Number(h->GetCustom(3)));
        // Boxes and spheres share this list, and a sphere is also stored as its enclosing box;
        // this value tells them apart.
        exporter.WriteUInt(h->GetShape() == HELPER_SPHERE ? 1 : 0);
    }
    const auto faders = Helpers("ai_sound_fader", kSphereShape);
    exporter.WriteInt(int32_t(faders.size()));
    for (HelperObject* h : faders) {
        Vector3 position;
        h->GetPosition(&position);
        exporter.WriteUInt(h->GetUniqueId());
        exporter.WriteVector3(position);
        exporter.WriteFloat(Number(h->GetCustom(1)));
        // The x component of Size serves as the sphere's radius.
        exporter.WriteFloat(h->GetSize().x);
        exporter.WriteString(h->GetCustom(2));
    }
    const auto hideBoxes = Helpers("ai_hide_body_box", kBoxShape);
    exporter.WriteInt(int32_t(hideBoxes.size()));
    for (HelperObject* h : hideBoxes) {
        exporter.WriteUInt(h->GetUniqueId());
        exporter.WriteBox(PlacedBox(*h));
    }
}

// Reads text such as "ocean=true, density=500" into settings; names and "true" are matched without
// regard to case. Unknown names are skipped silently, a known name without a value is logged and
// keeps its default, and an item without a name discards the whole command.
WaterSettings ParseWaterCommand(const char* text)
{
    WaterSettings settings;
    const std::string command = text ? text : "";
    // Items separated by ",", a name and its values by "=".
    std::vector<std::vector<std::string>> items;
    size_t start = 0;
    // Uses <= so that an empty text or a trailing comma still yields one last, empty item:
    // "density=5," gives "density=5" and "".
    while (start <= command.size()) {
        const size_t end = std::min(command.find(',', start), command.size());
        std::vector<std::string> parts;
        size_t p = start;
        while (true) {
            // Clamped to the end of the item, so an "=" belonging to a later item is not picked
            // up.
            const size_t q = std::min(command.find('=', p), end);
            std::string part = command.substr(p, q - p);
            // For a blank part the first search finds nothing and the erase clears it; the second
            // then gives npos + 1 = 0, which is valid on the empty string.
            part.erase(0, part.find_first_not_of(" \t"));
            part.erase(part.find_last_not_of(" \t") + 1);
            parts.push_back(part);
            if (q >= end)
                break;
            p = q + 1;
        }
        items.push_back(std::move(parts));
        start = end + 1;
    }
    for (const auto& item : items) {
        // A single empty item means the helper has no command, which is normal and not logged. Any
        // other nameless item is refused below, before a setting has been changed.
        if (item.size() == 1 && item[0].empty() && items.size() == 1)
            return settings;   // no command at all
        if (item[0].empty()) {
            LogPrint("WARNING: Can't parse water command <%s>", command.c_str());
            return WaterSettings();
        }
    }
    for (const auto& item : items) {
        const char* name = item[0].c_str();
        const bool hasValue = item.size() > 1 && !item[1].empty();
        if (strcasecmp(name, "ocean") == 0) {
            if (!hasValue)
                LogPrint("WARNING: no ocean arg value at command <%s>", command.c_str());
            else if (strcasecmp(item[1].c_str(), "true") == 0)
                settings.flags |= 1;
        } else if (strcasecmp(name, "density") == 0) {
            if (hasValue)
                settings.density = Number(item[1].c_str());
            else
                LogPrint("WARNING: no density arg value at command <%s>", command.c_str());
        } else if (strcasecmp(name, "viscosity") == 0) {
            if (hasValue)
                settings.viscosity = Number(item[1].c_str());
            else
                LogPrint("WARNING: no viscosity arg value at command <%s>", command.c_str());
        }
    }
    return settings;
}

// Writes a count, then flags, box, density and viscosity for each volume. The box includes the
// helper's rotation, unlike the vision blockers of ExportAIHelpers.
void ExportWaterVolumes(World& world, IExporter& exporter)
{
    (void)world;
    const auto volumes = Helpers("physics_water", kBoxShape);
    exporter.WriteUInt(uint32_t(volumes.size()));
    for (HelperObject* h : volumes) {
        const WaterSettings water = ParseWaterCommand(h->GetCustom(1));
        exporter.WriteUInt(water.flags);
        exporter.WriteBox(TransformedBox(*h));
        exporter.WriteFloat(water.density);
        exporter.WriteFloat(water.viscosity);
    }
}

} // namespace Zint
