// The editor's readers of files from outside, over arbitrary bytes; the first byte picks the reader and
// the rest is its file: camera positions (.pos), cinematic camera files (.zcm), the profile with its
// archived console variables, equipment packs (file and level record), AI jobs, the base sound effects
// tree and presets, entity templates, template parameter records, the animation list of "Select
// Actors", surface materials, brush physics and fire-point classes. Each must refuse what it cannot take
// with a warning, never a crash, an endless loop or a huge allocation; records that read write again to
// bytes that read to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Arkive/Arkive.h"
#include "Dialogs/SelectActorsDlg.h"
#include "Dialogs/SoundSelectDialog.h"
#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/MemoryExporter.h"
#include "Panels/TerrainMaterialsDlg.h"
#include "Platform/win32/Profile.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/LevelFiles.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/Sound/SoundPresets.h"
#include "World/Objects/TemplateParams.h"
#include "World/Render/CinematicCamera.h"
#include "World/World.h"

using namespace Zint;

namespace {

// A record read from the bytes exports and writes; what it writes reads again and writes the same bytes.
template <typename T>
void EditorFuzzRecordRoundTrip(FILE* in)
{
    T first;
    if (!first.Read(in))
        return;
    MemoryExporter exporter;
    first.Export(exporter);
    FILE* out = std::tmpfile();
    if (!out)
        return;
    if (!first.Write(out))
        std::abort();
    const std::vector<uint8_t> written = Fuzz::Bytes(out);
    T second;
    if (!second.Read(out))
        std::abort();
    FILE* again = std::tmpfile();
    if (again && (!second.Write(again) || Fuzz::Bytes(again) != written))
        std::abort();
    if (again)
        std::fclose(again);
    std::fclose(out);
}

// A declaration set makes parameters, which export and write.
void EditorFuzzParams(const ITemplateManager& manager)
{
    TemplateParams params;
    manager.InitParams(params);
    manager.UpdateParams(params);
    MemoryExporter exporter;
    params.Export(exporter);
    if (FILE* out = std::tmpfile()) {
        params.Write(out);
        std::fclose(out);
    }
}

void EditorFuzzProfile(const char* path)
{
    Profile profile;
    profile.Open(path);
    const std::string text = profile.Format();
    Profile again;
    again.Parse(text);
    if (again.Format() != text)
        std::abort();
    // The archived console variables as start-up reads them, then back to a closed profile.
    GetAppProfile().Open(path);
    ConVar::LoadAll();
    GetAppProfile() = Profile();
}

void EditorFuzzEquipmentFile(const char* path, const std::string& folder)
{
    EquipmentPacks packs;
    if (!packs.LoadFromFile(path))
        return;
    MemoryExporter exporter;
    packs.Export(exporter);
    const std::string copy = folder + "copy.zintvs";
    if (!packs.SaveToFile(copy.c_str()))
        return;
    EquipmentPacks again;
    if (!again.LoadFromFile(copy.c_str()) || again.GetCount() != packs.GetCount())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 20))
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    static World* s_world = new World();   // the camera the positions move, for the whole run
    const uint8_t pick = data[0];
    ++data;
    --size;
    switch (pick % 14) {
    case 0: { Fuzz::InputFile file(data, size, "place.pos"); ReadPositionFile(*s_world, file.Path()); break; }
    case 1: {
        Fuzz::InputFile file(data, size, "shot.zcm");
        CinematicCamera camera;
        if (camera.LoadCameraFile(file.Path()))
            for (float t : {0.0f, 0.5f, 1.0f, 7.25f, -3.0f, 1e9f})
                camera.SetTime(t);
        break;
    }
    case 2: { Fuzz::InputFile file(data, size, "QuorinEditor.ini"); EditorFuzzProfile(file.Path()); break; }
    case 3: { Fuzz::InputFile file(data, size, "packs.zintvs"); EditorFuzzEquipmentFile(file.Path(), file.Folder()); break; }
    case 4:
    case 5: {
        FILE* in = Fuzz::FileOf(data, size);
        if (!in)
            break;
        if (pick % 14 == 4)
            EditorFuzzRecordRoundTrip<EquipmentPacks>(in);
        else
            EditorFuzzRecordRoundTrip<TemplateParams>(in);
        std::fclose(in);
        break;
    }
    case 6: {
        Fuzz::InputFile file(data, size, "AIJob.zintvs");
        AIJobManager jobs;
        jobs.Load(file.Path());
        for (int i = 0; i < jobs.GetNumJobs(); ++i) {
            ITemplateManager* job = jobs.FindJob(jobs.GetJobName(i));
            if (!job)
                std::abort();
            EditorFuzzParams(*job);
        }
        break;
    }
    case 7: {
        Fuzz::InputFile file(data, size, "basesoundsfx.zintvs");
        g_basesoundsfx.SetString(file.Path());
        SoundEffectTree tree;
        if (tree.Load() && tree.channels.size() != tree.effects.size())
            std::abort();
        break;
    }
    case 8: {
        Fuzz::InputFile file(data, size, "basesoundsfx.zintvs");
        SoundPresets presets;
        presets.Load(file.Path());
        presets.JoinNames();
        presets.JoinCurveNames();
        break;
    }
    case 9: {
        Fuzz::InputFile file(data, size, "Actors.zintvs");
        EntityTemplateLibrary library;
        library.LoadFile(file.Path());
        for (int c = 0; c < library.GetNumClasses(); ++c)
            for (const auto& t : library.GetClass(c)->templates)
                if (t->decl)
                    EditorFuzzParams(*t->decl);
        break;
    }
    case 10: {
        Fuzz::InputFile file(data, size, "anims.txt");
        std::vector<std::string> names;
        CSelectActorsDialog::ReadAnimationList(file.Path(), names);
        break;
    }
    case 11: { Fuzz::InputFile file(data, size, "Surfaces.zintvs"); g_surfacesdesc.SetString(file.Path()); LoadSurfaceMaterials(); break; }
    case 12: {
        Fuzz::InputFile file(data, size, "physics.zintvs");
        std::vector<PhysicsRecord> records;
        PhysicsDatabase::Load(records, file.Path());
        break;
    }
    default: {
        Fuzz::InputFile file(data, size, "anchors.zintvs");
        g_firepointpath.SetString(file.Path());
        LoadFirePointClasses();
        for (int i = 0; i < GetFirePointClasses().Size(); ++i)
            if (!GetFirePointClasses().Get(i))
                std::abort();
        GetFirePointClasses().GetNameList();
        break;
    }
    }
    return 0;
}
