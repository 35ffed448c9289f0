// The mission file's frame: the header, the chunks in their order, the object lists with their
// counts and versions, and the lightmap check before LTPS.
#include "GameExport/Mission/MissionExport.h"

#include "GameExport/MetaFileExporter.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Platform/win32/HostFile.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/Databases/WorldTools.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/EffectObject.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/Objects/Effects/HelperObject.h"
#include "World/Objects/Effects/ParticleObject.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/Visibility/VisAreaExport.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"

#include "GameExport/Mission/MissionLightmaps.h"

#include <cstring>
#include <functional>

namespace Zint {

namespace {

// Exports a level's mission file. ExportToGame checks the mission name, settles object
// identifiers, prepares the folder, opens the exporter and passes it to WriteMission, which writes
// a magic and a version followed by tagged chunks in a fixed order. Object lists go through
// ExportObjectList, or through ExportPatchedList when only some kinds of a class are wanted; both
// write a placeholder count and return to fill it in. The writing steps report no errors of their
// own, so the result of Close decides whether the export succeeded.
constexpr uint32_t kPROP = MakeFourCC("PROP"), kMISS = MakeFourCC("MISS"), kEQMP = MakeFourCC("EQMP"),
                   kLTPS = MakeFourCC("LTPS"), kVISA = MakeFourCC("VISA"), kPRTL = MakeFourCC("PRTL"),
                   kENVS = MakeFourCC("ENVS"), kBRSH = MakeFourCC("BRSH"), kACLS = MakeFourCC("ACLS"),
                   kAI = MakeFourCC("AI  "), kTAGP = MakeFourCC("TAGP"), kGHLP = MakeFourCC("GHLP"),
                   kSWAL = MakeFourCC("SWAL"), kOCCL = MakeFourCC("OCCL"), kENTY = MakeFourCC("ENTY"),
                   kTRGR = MakeFourCC("TRGR"), kSNDS = MakeFourCC("SNDS"), kELIB = MakeFourCC("ELIB"),
                   kPTCL = MakeFourCC("PTCL"), kFLAR = MakeFourCC("FLAR"), kLITS = MakeFourCC("LITS"),
                   kPRJL = MakeFourCC("PRJL"), kODGL = MakeFourCC("ODGL"), kPATH = MakeFourCC("PATH"),
                   kAREA = MakeFourCC("AREA"), kPHSC = MakeFourCC("PHSC");
// Each is the first value inside its chunk: LTPS, AI and PHSC in that order.
constexpr uint32_t kLightmapBlockVersion = 0x60000, kAIVersion = 0x1005, kPhysicsVersion = 0x1001;

using ObjectFilter = std::function<bool(ObjectClass*)>;

// Objects of the list that pass the filter and the layer test.
bool HasExported(const World& world, uint32_t classId, const ObjectFilter& filter)
{
    // The walk goes on after a match, but the short circuit skips the tests from then on. A true
    // result means a candidate exists, not that its ExportToGame will accept it.
    bool found = false;
    world.ForEachInList(classId, [&](ObjectClass* o) { found = found || (IsExportedToGame(o) && filter(o)); });
    return found;
}

// An object of another class gives 0xFFFFFFFF, so the filters built on this can compare kinds
// without testing the class first. EffectKind and LightKind work the same way.
uint32_t TagKind(ObjectClass* o)
{
    auto* tag = dynamic_cast<TagPointObject*>(o);
    return tag ? tag->GetTagPointClassID() : 0xFFFFFFFFu;
}
uint32_t EffectKind(ObjectClass* o)
{
    auto* effect = dynamic_cast<EffectObject*>(o);
    return effect ? effect->GetEffectKind() : 0xFFFFFFFFu;
}
uint32_t LightKind(ObjectClass* o)
{
    auto* light = dynamic_cast<LightObject*>(o);
    return light ? light->GetKind() : 0xFFFFFFFFu;
}
ObjectFilter OfTagKind(uint32_t kind) { return [kind](ObjectClass* o) { return TagKind(o) == kind; }; }
ObjectFilter OfEffectKind(uint32_t kind) { return [kind](ObjectClass* o) { return EffectKind(o) == kind; }; }
ObjectFilter OfLightKind(uint32_t kind) { return [kind](ObjectClass* o) { return LightKind(o) == kind; }; }
ObjectFilter GeomHelpers(bool walls)
{
    return [walls](ObjectClass* o) {
        // The null test has to come first, as the wall tests take a reference.
        auto* helper = dynamic_cast<GeomHelperObject*>(o);
        return helper && TagKind(o) == TAGPOINT_CLASSID_GEOMHELPER &&
               (walls ? IsWallGeomHelper(*helper) : IsNotWallGeomHelper(*helper));
    };
}

// A list whose count and version (of the last object written, 0 for none) are patched at the end:
// `body` offers each object to `take`, which writes the ones that export.
void ExportPatchedList(IExporter& exporter, const std::function<void(const std::function<void(ObjectClass*)>&)>& body,
                       const std::function<void()>& afterHeader = {})
{
    // The mark is set in front of the two placeholders. Later the same two types are written there
    // again, so the patch covers exactly those values and touches nothing behind them.
    const int mark = exporter.PushOffsetMark();
    exporter.WriteInt(0);
    exporter.WriteUInt(0);
    // Extra values of a chunk belong here, after count and version and before the first object.
    // They are not patched, so they must be known at this point.
    if (afterHeader)
        afterHeader();
    int32_t count = 0;
    uint32_t version = 0;
    body([&](ObjectClass* o) {
        // An object can still refuse, and then it counts neither for the total nor for the
        // version. With three objects offered and the last one refusing, the count is 2 and the
        // version is the second object's.
        if (o->ExportToGame(&exporter)) {
            ++count;
            version = o->GetExportVersion();
        }
    });
    exporter.SeekToMark(mark);
    exporter.WriteInt(count);
    exporter.WriteUInt(version);
    // Returns from the patched header to the end of the list, so that the next write does not land
    // on the objects.
    exporter.RestorePosition();
}

// The objects of one kind on exported layers.
void ExportKindList(const World& world, uint32_t classId, IExporter& exporter, const ObjectFilter& filter,
                    const std::function<void()>& afterHeader = {})
{
    ExportPatchedList(
        exporter,
        [&](const auto& take) {
            // The layer and kind tests match those of HasExported, which decides beforehand
            // whether the chunk is opened; keep the two in step.
            world.ForEachInList(classId, [&](ObjectClass* o) {
                if (IsExportedToGame(o) && filter(o))
                    take(o);
            });
        },
        afterHeader);
}

// Environment samples: the default one first (its layer not consulted), then the others.
void ExportEnvSamples(World& world, IExporter& exporter)
{
    // Only the first sample flagged as default is preferred; further flagged ones are treated like
    // the rest.
    ObjectClass* preferred = nullptr;
    world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) {
        auto* light = dynamic_cast<LightObject*>(o);
        if (!preferred && light && light->GetKind() == LIGHT_ENV_SAMPLE && light->HasLightFlag(LIGHT_DEFAULT_USE))
            preferred = o;
    });
    ExportPatchedList(exporter, [&](const auto& take) {
        if (preferred)
            take(preferred);
        world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) {
            // Leaving out the preferred sample keeps it from being written twice.
            if (o != preferred && LightKind(o) == LIGHT_ENV_SAMPLE && IsExportedToGame(o))
                take(o);
        });
    });
}

// Writes the shared area parameters first and then the VISA chunk. When no area is prepared for
// export, neither is written and the groups are left unassigned.
void ExportVisAreas(World& world, IExporter& exporter)
{
    std::vector<VisAreaObject*> areas;
    world.ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* o) {
        if (auto* area = dynamic_cast<VisAreaObject*>(o))
            areas.push_back(area);
    });
    std::vector<VisAreaParamRecord> strings, numbers;
    if (PrepareAreasForExport(areas, strings, numbers) == 0)
        return;
    // The groups are stored on the area objects, so they are brought up to date before the list
    // below asks each area to write itself.
    AssignVisAreaGroups(world);
    WriteAreaParamsChunk(exporter, strings, numbers);
    exporter.BeginChunk(kVISA);
    ExportObjectList(world.GetObjectList(OBJ_CLASSID_VISAREA), exporter, nullptr);
    exporter.EndChunk();
}

// The springs of the level's spring helpers, attached to their brushes before the brush list.
void AttachSprings(World& world)
{
    // Takes every helper on an exported layer, whatever its purpose: shape and custom strings are
    // passed along without being judged here.
    std::vector<SpringHelper> springs;
    world.ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) {
        auto* helper = dynamic_cast<HelperObject*>(o);
        if (!helper || !IsExportedToGame(o))
            return;
        SpringHelper s;
        o->GetPosition(&s.position);
        o->GetRotation(&s.rotation);
        // The y component of Size becomes the length. The custom fields are numbered from 1 while
        // GetCustom counts from 0.
        s.length = helper->GetSize().y;
        s.type = int(helper->GetShape());
        s.custom1 = helper->GetCustom(0);
        s.custom2 = helper->GetCustom(1);
        s.custom3 = helper->GetCustom(2);
        springs.push_back(std::move(s));
    });
    ExportSprings(world, springs);
}

// Writes PATH and AREA, each as one shared point array followed by records that give ranges in it.
// A chunk without records is left out.
void ExportPathChunks(World& world, IExporter& exporter)
{
    if (world.CountObjects(OBJ_CLASSID_AIAREA) == 0)
        return;
    {
        std::vector<MissionPathRecord> paths;
        std::vector<Vector3> points;
        ExportPaths(world, paths, points);
        if (!paths.empty() && !points.empty()) {
            exporter.BeginChunk(kPATH);
            exporter.WriteInt(int32_t(points.size()));
            // The format describes one element: "fff" for the three floats of a Vector3, "b" for a
            // single byte. It has to match the element size given beside it.
            exporter.WriteArray(points.data(), sizeof(Vector3), points.size(), "fff");
            exporter.WriteInt(int32_t(paths.size()));
            for (const MissionPathRecord& p : paths) {
                // The name goes out as a field of fixed size, unused bytes included, so all path
                // records have the same length.
                exporter.WriteArray(p.name, 1, sizeof p.name, "b");
                exporter.WriteUInt(p.firstPoint);
                exporter.WriteUInt(p.numPoints);
                exporter.WriteUInt(p.closed ? 1 : 0);
            }
            exporter.EndChunk();
        }
    }
    std::vector<MissionPathRecord> areas;
    // A fresh list, because area records count from the start of their own chunk's points, not
    // from those of the paths.
    std::vector<Vector3> points;
    ExportAreas(world, areas, points);
    if (!areas.empty() && !points.empty()) {
        exporter.BeginChunk(kAREA);
        exporter.WriteInt(int32_t(points.size()));
        exporter.WriteArray(points.data(), sizeof(Vector3), points.size(), "fff");
        exporter.WriteInt(int32_t(areas.size()));
        // Unlike paths, areas carry no name and no closed flag.
        for (const MissionPathRecord& a : areas) {
            exporter.WriteUInt(a.firstPoint);
            exporter.WriteUInt(a.numPoints);
        }
        exporter.EndChunk();
    }
}

// Written even for a level without water or animated paths; both counts are then 0.
void ExportPhysics(World& world, IExporter& exporter)
{
    exporter.BeginChunk(kPHSC);
    exporter.WriteUInt(kPhysicsVersion);
    exporter.WriteUInt(0);
    ExportWaterVolumes(world, exporter);
    std::vector<AIAreaObject*> animated;
    world.ForEachInList(OBJ_CLASSID_AIAREA, [&](ObjectClass* o) {
        auto* area = dynamic_cast<AIAreaObject*>(o);
        if (area && area->GetPathExportIndex() != -1)
            animated.push_back(area);
    });
    // Each animated area takes up two path slots, so three areas give a count of 6 and start at
    // indexes 0, 2 and 4. The check below expects the object list to be in the order in which
    // those indexes were handed out.
    exporter.WriteInt(int32_t(2 * animated.size()));
    int index = 0;
    for (AIAreaObject* area : animated) {
        ZINT_CHECK_TEXT(area->GetPathExportIndex() == index, "ei == index");
        if (!area->ExportPath(&exporter))
            LogPrint("WARNING: Can't export path <%s>", area->GetName());
        index += 2;
    }
    exporter.EndChunk();
}

void ExportVisionMap(World& world, IExporter& exporter)
{
    const LevelFileData& files = world.GetLevelFiles();
    if (!files.m_HasVisionMap || files.m_VisionMap.empty())
        return;
    const float* r = files.m_VisionMapRect;
    exporter.BeginChunk(kODGL);
    // The rectangle is stored as six floats, the minimum corner first and then the maximum.
    exporter.WriteBox(Box3(Vector3(r[0], r[1], r[2]), Vector3(r[3], r[4], r[5])));
    exporter.WriteInt(int32_t(files.m_VisionMap.size()));
    exporter.WriteArray(files.m_VisionMap.data(), 1, files.m_VisionMap.size(), "b");
    exporter.EndChunk();
}

// The mission name as a single folder name: no separators, not "." or "..".
bool IsPlainName(const char* name)
{
    // The name is used both as folder and as file name; a separator or a dot name would lead the
    // path out of the folder meant for the mission.
    return std::strpbrk(name, "/\\") == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Finds the folder, else makes it (one level).
enum class FolderResult { Ready, NotMade, NotFolder };
// The folder is looked up again after it was made, so Ready is returned only for a directory that
// was actually seen. The two failures are kept apart for the caller's messages.
FolderResult EnsureFolder(const std::string& folder)
{
    if (HostIsDirectory(folder.c_str()))
        return FolderResult::Ready;
    if (!HostMakeDir(folder.c_str()))
        return FolderResult::NotMade;
    return HostIsDirectory(folder.c_str()) ? FolderResult::Ready : FolderResult::NotFolder;
}

// Defines the chunk order of the file. PROP, MISS, ACLS, AI and PHSC are written for any level;
// the other chunks opened here depend on the level having something for them.
void WriteMission(World& world, IExporter& exporter)
{
    exporter.WriteUInt(kMissionMagic);
    exporter.WriteUInt(kMissionVersion);

    {
        // The tree lives only in this block and is released before the larger object lists are
        // written.
        Script root;
        root.InitRoot();
        ExportParams(world, root);
        exporter.BeginChunk(kPROP);
        exporter.WriteScript(&root);
        exporter.EndChunk();
    }
    exporter.BeginChunk(kMISS);
    world.GetMissionProperties().Export(&exporter);
    exporter.EndChunk();

    if (EquipmentPacks* packs = FindLevelEquipmentPacks(world); packs && packs->GetCount() > 0) {
        exporter.BeginChunk(kEQMP);
        packs->Export(exporter);
        exporter.EndChunk();
    }

    // The check runs for every export, and its page count decides whether the LTPS chunk exists.
    const LightmapPages pages = CheckMissionLightmaps(world);
    if (pages.pages > 0) {
        exporter.BeginChunk(kLTPS);
        exporter.WriteUInt(kLightmapBlockVersion);
        // For a mission called "Test" this gives "game:Levels\Test\Lightmaps\", the folder as the
        // game names it, not the host folder of MissionFolder.
        exporter.WritePaddedStdString(std::string("game:Levels\\") + world.GetMissionName() + "\\Lightmaps\\");
        exporter.WriteUInt(pages.pages);
        exporter.WriteUInt(pages.lightBound);
        exporter.EndChunk();
    }

    ExportVisAreas(world, exporter);
    if (world.CountObjects(OBJ_CLASSID_PORTAL) > 0) {
        exporter.BeginChunk(kPRTL);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_PORTAL), exporter, nullptr);
        exporter.EndChunk();
    }
    // Tests for a sample on an exported layer before the chunk is opened. The default sample skips
    // the layer test only inside the list, so on its own it does not bring the chunk about.
    if (HasExported(world, OBJ_CLASSID_LIGHT, OfLightKind(LIGHT_ENV_SAMPLE))) {
        exporter.BeginChunk(kENVS);
        ExportEnvSamples(world, exporter);
        exporter.EndChunk();
    }
    if (world.CountObjects(OBJ_CLASSID_BRUSH) > 0) {
        // Has to come before the brush list, since the springs are attached to the brushes and
        // those are written right after.
        AttachSprings(world);
        BrushCustomEx custom;
        exporter.BeginChunk(kBRSH);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_BRUSH), exporter, &custom);
        exporter.EndChunk();
    }
    exporter.BeginChunk(kACLS);
    world.GetActionList().Export(&exporter);
    exporter.EndChunk();

    exporter.BeginChunk(kAI);
    exporter.WriteUInt(kAIVersion);
    exporter.WriteUInt(0);
    ExportAIHelpers(world, exporter);
    exporter.EndChunk();

    if (HasExported(world, OBJ_CLASSID_TAGPOINT, OfTagKind(TAGPOINT_CLASSID_PLAYERSPAWN))) {
        exporter.BeginChunk(kTAGP);
        ExportKindList(world, OBJ_CLASSID_TAGPOINT, exporter, OfTagKind(TAGPOINT_CLASSID_PLAYERSPAWN));
        exporter.EndChunk();
    }
    // The order matters: false comes first, so GHLP precedes SWAL. The same filter picks the chunk
    // and its objects.
    for (const bool walls : {false, true})
        if (HasExported(world, OBJ_CLASSID_TAGPOINT, GeomHelpers(walls))) {
            exporter.BeginChunk(walls ? kSWAL : kGHLP);
            ExportKindList(world, OBJ_CLASSID_TAGPOINT, exporter, GeomHelpers(walls));
            exporter.EndChunk();
        }
    ExportAnchorChunk(world, exporter);

    if (world.CountObjects(OBJ_CLASSID_OCCLUDER) > 0) {
        exporter.BeginChunk(kOCCL);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_OCCLUDER), exporter, nullptr);
        exporter.EndChunk();
    }
    if (world.CountObjects(OBJ_CLASSID_ENTITY) > 0) {
        exporter.BeginChunk(kENTY);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_ENTITY), exporter, nullptr);
        exporter.EndChunk();
    }
    if (world.CountObjects(OBJ_CLASSID_TRIGGER) > 0) {
        CustomTriggetEx custom(world);
        exporter.BeginChunk(kTRGR);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_TRIGGER), exporter, &custom);
        exporter.EndChunk();
    }
    if (world.CountObjects(OBJ_CLASSID_SOUND) > 0) {
        exporter.BeginChunk(kSNDS);
        ExportObjectList(world.GetObjectList(OBJ_CLASSID_SOUND), exporter, nullptr);
        exporter.EndChunk();
    }
    if (HasExported(world, OBJ_CLASSID_EFFECT, OfEffectKind(EFFECT_PARTICLE))) {
        // The effect library is gathered only when particles are exported, and its chunk goes
        // ahead of theirs. An empty library leaves out ELIB but not PTCL.
        const std::vector<std::string> library = CollectEffectLibrary();
        if (!library.empty()) {
            exporter.BeginChunk(kELIB);
            ExportEffectLibrary(exporter, library);
            exporter.EndChunk();
        }
        exporter.BeginChunk(kPTCL);
        ExportKindList(world, OBJ_CLASSID_EFFECT, exporter, OfEffectKind(EFFECT_PARTICLE));
        exporter.EndChunk();
    }
    if (HasExported(world, OBJ_CLASSID_EFFECT, OfEffectKind(EFFECT_FLARE))) {
        exporter.BeginChunk(kFLAR);
        ExportKindList(world, OBJ_CLASSID_EFFECT, exporter, OfEffectKind(EFFECT_FLARE));
        exporter.EndChunk();
    }
    if (HasExported(world, OBJ_CLASSID_LIGHT, OfLightKind(LIGHT_POINT))) {
        exporter.BeginChunk(kLITS);
        ExportKindList(world, OBJ_CLASSID_LIGHT, exporter, OfLightKind(LIGHT_POINT), [&] {
            // The number stands before the lights in the chunk, so it is counted in a pass of its
            // own. It uses the layer and kind tests of the list, plus IsEffective, which makes it
            // a subset of the lights offered.
            int32_t effective = 0;
            world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) {
                auto* point = dynamic_cast<PointLightObject*>(o);
                effective += point && LightKind(o) == LIGHT_POINT && IsExportedToGame(o) && point->IsEffective();
            });
            exporter.WriteInt(effective);
        });
        exporter.EndChunk();
    }
    if (HasExported(world, OBJ_CLASSID_LIGHT, OfLightKind(LIGHT_PROJECTOR))) {
        exporter.BeginChunk(kPRJL);
        ExportKindList(world, OBJ_CLASSID_LIGHT, exporter, OfLightKind(LIGHT_PROJECTOR));
        exporter.EndChunk();
    }
    ExportVisionMap(world, exporter);
    ExportPathChunks(world, exporter);
    ExportWayPointChunk(world, exporter);
    ExportPhysics(world, exporter);
}

} // namespace

// An object without a layer is exported; null is not. The filters and lists here rely on this one
// test, so a change to it affects every chunk that uses it.
bool IsExportedToGame(const ObjectClass* object)
{
    const LayerRecord* layer = object ? object->GetLayer() : nullptr;
    return object && (!layer || !(layer->GetFlags() & LAYER_NOT_EXPORTED));
}

std::string MissionFolder(const World& world)
{
    String folder;
    GetMissionFolder(world, folder);
    return folder.GetText();
}

std::string MissionLightmapFolder(const World& world) { return MissionFolder(world) + "\\Lightmaps"; }

// Writes a count, a version and the objects. The version is that of the list's first object, even
// if this object is not exported, whereas ExportPatchedList takes the last one written. A null or
// empty list gives 0 and 0.
void ExportObjectList(ListClassHead* list, IExporter& exporter, ICustomObjectExport* custom)
{
    ObjectClass* first = list && list->GetHead() ? World::ToObject(list->GetHead()) : nullptr;
    const int mark = exporter.PushOffsetMark();
    exporter.WriteInt(0);
    exporter.WriteUInt(first ? first->GetExportVersion() : 0);
    int32_t count = 0;
    // The custom exporter runs after the header and before the objects, so its data lies between
    // them. If it returns false, no object is written and the count stays 0.
    if (!custom || custom->Export(exporter, list))
        for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next) {
            ObjectClass* o = World::ToObject(node);
            // The layer test comes first, so ExportToGame is not called for objects on layers kept
            // out of the game. Only objects that report success add 1.
            count += IsExportedToGame(o) && o->ExportToGame(&exporter);
        }
    exporter.SeekToMark(mark);
    exporter.WriteInt(count);
    exporter.RestorePosition();
}

// Returns false, after a logged warning, as soon as a step fails. The name checks come first,
// before identifiers are changed or a folder is made.
bool ExportToGame(World& world)
{
    const char* mission = world.GetMissionName();
    if (!mission || !*mission) {
        LogPrint("WARNING: Mission name not defined");
        return false;
    }
    if (!IsPlainName(mission)) {
        LogPrint("WARNING: Mission name <%s> is not a folder name", mission);
        return false;
    }
    // Identifiers are completed and then checked before any writing, because exported records
    // contain them, such as the unique ids of the AI helpers.
    ObjectClass::AssignMissingIdentifiers();
    CheckSaveIdentifiers(world);

    const std::string folder = MissionFolder(world);
    switch (EnsureFolder(folder)) {
    case FolderResult::Ready: break;
    case FolderResult::NotMade: LogPrint("WARNING: Failed to create mission directory <%s>", folder.c_str()); return false;
    case FolderResult::NotFolder: LogPrint("WARNING: Failed to set current mission directory <%s>", folder.c_str()); return false;
    }
    // For mission "Test" the file is Test.QWD inside the mission's own folder.
    const std::string file = folder + "\\" + mission + ".QWD";
    // The side file is requested because the console form is made from the data file and its type
    // trace together.
    std::unique_ptr<IExporter> exporter = CreateMetaFileExporter(file.c_str(), kExportSideFile);
    if (!exporter) {
        LogPrint("WARNING: Failed to open file <%s>", file.c_str());
        return false;
    }
    WriteMission(world, *exporter);
    // Failed writes only show up here. The new files replace the old ones on a successful close;
    // otherwise the previous mission file stays as it was.
    if (!exporter->Close()) {
        LogPrint("WARNING: Failed to write file <%s>", file.c_str());
        return false;
    }
    return true;
}

} // namespace Zint
