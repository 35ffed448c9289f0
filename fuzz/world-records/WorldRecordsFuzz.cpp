// Records and files of the World's kinds from arbitrary bytes. The first byte picks the reader; a
// record that reads must write again. Readers of files get the rest of the input as a file of their
// own. Each must refuse what it cannot take without a crash, an endless loop or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>


#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Arkive/Arkive.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/AnimationDatabase.h"
#include "World/AI/WayPointObject.h"
#include "World/AI/ZoneManager.h"
#include "World/Brushes/BrushCustomParams.h"
#include "World/Brushes/Custom/CustomKinds.h"
#include "World/Databases/PolyShape.h"
#include "World/Databases/StaticPhysicsLoader.h"
#include "World/Objects/Lights/EnvCubeMap.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Render/CinematicCamera.h"
#include "World/RenderView.h"
#include "World/LevelFiles.h"
#include "World/SelectionManager.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/Tools/TerrainPicture.h"
#include "World/Vegetation/Vegetation.h"

using namespace Zint;

namespace {

// Reads the object's record from the file; one that reads writes again.
template <typename T>
void ReadRecord(T& object, FILE* in)
{
    // A refused record ends here, because a partly filled object is not meant to be written. When
    // the read succeeds, the write goes to a temporary file whose contents are not compared.
    if (!object.Serialize(in, false))
        return;
    if (FILE* out = std::tmpfile()) {
        object.Serialize(out, true);
        std::fclose(out);
    }
}

// Picked by position from the first input byte, so reordering or inserting names changes which
// kind a stored input reaches.
const char* const kCustomKinds[] = {"Door",       "Lift",     "LightSwitch", "Water",      "VolumeFog",
                                    "ReflectionSample", "Wirecutter", "EnvSample", "VisAreaProxy", "ActionMap",
                                    "AnimFrame",  "PlayAnimation", "ExplodeTri", "ScriptPhys"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    // The limit of 1 MiB counts the selector byte too. At least one byte is needed because data[0]
    // is read below.
    if (size < 1 || size > (1u << 20))
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    // A function-local static runs its initializer once per process, so the kinds are registered
    // on the first accepted input and not again on later ones.
    static const bool registered = [] {
        RegisterBrushCustomKinds();
        return true;
    }();
    (void)registered;
    // One byte makes two choices: the remainder by 20 selects the reader, and the quotient selects
    // a variant in the cases that have several.
    const uint8_t pick = data[0];
    // From here on data and size describe the payload without the selector. The size may now be 0,
    // so the readers also meet empty input.
    ++data;
    --size;
    FILE* in = Fuzz::FileOf(data, size);
    if (!in)
        return 0;
    switch (pick % 20) {
    case 0: { AIAreaObject area; ReadRecord(area, in); break; }
    case 1: { WayPointObject point; ReadRecord(point, in); break; }
    case 2: { AIAnchorObject anchor; ReadRecord(anchor, in); break; }
    case 3: {
        FirePointInfo info;
        if (info.Serialize(in, false))
            if (FILE* out = std::tmpfile()) {
                info.Serialize(out, true);
                std::fclose(out);
            }
        break;
    }
    case 4: {
        // The light kinds the level files store: plain, point, projector, environment sample.
        static const uint32_t kinds[] = {LIGHT_PLAIN, LIGHT_POINT, LIGHT_PROJECTOR, LIGHT_ENV_SAMPLE};
        // With pick 24, 24 % 20 is 4, which leads here, and 24 / 20 is 1, which gives LIGHT_POINT.
        // The factory returns a base pointer, so Serialize is reached through LightObject.
        std::unique_ptr<LightObject> light = LightObject::Create(kinds[(pick / 20) % 4]);
        ReadRecord(*light, in);
        break;
    }
    case 5: { CinematicCamera camera; if (camera.Read(in)) { FILE* out = std::tmpfile(); if (out) { camera.Write(out); std::fclose(out); } } break; }
    case 6: { RenderView view; view.Read(in, kCameraFileVersion); break; }
    case 7: { SelectionManager selection; selection.ReadNamedSelections(in, size); break; }
    case 8: {
        // With pick 48 the reader is 8 and the quotient 2, which names LightSwitch. The result is
        // tested for null before it is used.
        std::unique_ptr<IBrushCustomParams> params = CreateCustomParams(kCustomKinds[(pick / 20) % std::size(kCustomKinds)]);
        if (params && params->Serialize(in, false))
            if (FILE* out = std::tmpfile()) {
                params->Serialize(out, true);
                std::fclose(out);
            }
        break;
    }
    case 9: { Vegetation vegetation; vegetation.Read(in); break; }
    case 10: { Vegetation vegetation; vegetation.ReadChunk(LevelChunk::VEGT, in, size); break; }
    // From here to case 18 the readers take a path, not an open FILE, so the payload goes into a
    // named file of its own. It is declared before the reader's object and is therefore destroyed
    // after it.
    case 11: { Fuzz::InputFile file(data, size, "input.veg"); Vegetation vegetation; vegetation.ImportFile(file.Path()); break; }
    case 12: { Fuzz::InputFile file(data, size, "input.zintvs"); AIAnchorManager types; types.LoadFile(file.Path()); break; }
    case 13: { Fuzz::InputFile file(data, size, "input.zintvs"); AnimationDatabase database(file.Path()); database.Load(file.Path()); break; }
    case 14: {
        Fuzz::InputFile file(data, size, "input.zintvs");
        // A refusal by this loader arrives as an exception. Without the catch it would leave the
        // entry point and count as a crash.
        try {
            ZoneManager::Database database;
            database.Load(file.Path());
        } catch (const std::exception&) {
            // a refused file says why
        }
        break;
    }
    case 15: { Fuzz::InputFile file(data, size, "input.dds"); EnvCube cube; LoadEnvCubeDds(file.Path(), cube); break; }
    case 16: { Fuzz::InputFile file(data, size, "input.shp"); PolyShape shape; shape.ReadFile(file.Path()); break; }
    case 17: { Fuzz::InputFile file(data, size, "input.zintvs"); StaticPhysicsTemplates lists; StaticPhysics::LoadFile(lists, file.Path()); break; }
    case 18: { Fuzz::InputFile file(data, size, "input.tga"); D3D9::ArgbImage image; LoadTerrainPicture(file.Path(), image); break; }
    default: {
        // The terrain's chunks (the body and the colour and environment blocks) through its part.
        static const uint32_t ids[] = {LevelChunk::QNTF, LevelChunk::TREX};
        std::unique_ptr<ITerrain> terrain = CreateTerrainPart();
        // The chunk interface is found by a runtime cast, and a part that does not offer it is
        // skipped. Pick 19 gives quotient 0 and reads QNTF, pick 39 gives 1 and reads TREX.
        if (auto* owner = dynamic_cast<ILevelChunkOwner*>(terrain.get()))
            owner->ReadChunk(ids[(pick / 20) % 2], in, size);
        break;
    }
    }
    // Closes the input for every case, so a case must leave the switch with break; a return inside
    // it would leak the open file on each run.
    std::fclose(in);
    return 0;
}
