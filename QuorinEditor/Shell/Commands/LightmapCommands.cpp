// Lightmap, texture and post-filter commands: the reloads the render server and the models carry out,
// the lightmap compiler's bakes and the photon map view, the compression of lightmaps and its
// undoing, the normal-map and look-up table conversions.
#include "Shell/Commands/DocumentCommands.h"

#include "Dialogs/LightmapRenderDlg.h"
#include "Dialogs/LightmapsCompressDlg.h"
#include "Dialogs/MaterialDialogs.h"
#include "GameExport/NormalMapConvert.h"
#include "Shell/Commands/LookupTable.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"

#include "GameExport/Mission/MissionExport.h"
#include "GameExport/Mission/MissionLightmaps.h"
#include "Lightmaps/AmbientCubeBake.h"
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/OcclusionBake.h"
#include "Lightmaps/PhotonMapView.h"
#include "Lightmaps/TerrainLightmapBake.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "RenderSystem/RenderServer.h"
#include "World/Databases/WorldTools.h"
#include "World/Objects/Effects/EffectSystem.h"
#include "World/Objects/Lights/EnvWorldCapture.h"
#include "World/Render/WorldRenderer.h"
#include "World/Tools/LightSampling.h"
#include "World/World.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/TaskProgress.h"

#include <string>

namespace Zint {

void DocumentCommands::BindLightmaps()
{
    Run(32776, [] {
        if (g_pRenderSg)
            g_pRenderSg->ReloadTextures(nullptr);
        RedrawEditorView();
    });
    Run(32936, [] {
        if (g_pRenderSg)
            g_pRenderSg->ReloadShaders();
        RedrawEditorView();
    });
    Run(32972, [] {
        ZmfModelRef::ReloadChangedModels();
        RedrawEditorView();
    });

    // The bakes: the compiler's settings dialog first, then the bake.
    Run(32863, [this] {
        if (!ShowLightmapCompilerDialog(32863))
            return;
        GenerateLightmapsCommand(GetWorld(), false, false);
        RedrawEditorView();
    });
    Run(32867, [this] {
        GetLightmapSettings().OcclReplace = true;
        if (!ShowLightmapCompilerDialog(32867))
            return;
        GenerateSelectedLightmapsCommand(GetWorld());
        RedrawEditorView();
    });
    Run(32882, [this] {
        if (!ShowLightmapCompilerDialog(32882))
            return;
        GenerateLightmapsCommand(GetWorld(), GetWorld().GetSelectionManager().GetNumSelected() > 0, true);
        RedrawEditorView();
    });
    // Generate Lightmap for Terrain: into the game folder, shown on the terrain at once.
    Run(32870, [this] {
        if (!ShowLightmapCompilerDialog(32870))
            return;
        if (GenerateTerrainLightmapCommand(GetWorld()))
            RedrawEditorView();
    });
    // Calculate AmbientCube: the indirect light around each selected brush as its six cube colours,
    // one undo step for all of them.
    Run(32884, [this] {
        if (!ShowLightmapCompilerDialog(32884))
            return;
        if (BakeSelectedAmbientCubes(GetWorld()))
            RedrawEditorView();
    });
    // Show photon map: hides the shown map, else asks for a file to show; checked while one is shown.
    Run(32868, [] {
        if (HasShownPhotonMap()) {
            ShowPhotonMap({});
        } else {
            gui::FileDialogRequest request;
            request.defaultExt = "qpm";
            request.filter = "Photon map (*.qpm)|*.qpm||";
            request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON;
            if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
                return;
            ShowPhotonMap(request.paths.front());
        }
        RedrawEditorView();
    });
    Update(32868, [](gui::CmdUI& ui) { ui.SetCheck(HasShownPhotonMap() ? 1 : 0); });
    // Pack Lightmaps to Game: the atlases of the mission, which the next export refers to; the
    // descriptions keep where they were put.
    Run(33017, [this] {
        const std::vector<uint32_t> before = LightmapPackingState(GetWorld());
        PackLightmaps(GetWorld());
        if (LightmapPackingState(GetWorld()) != before)
            Doc().SetModifiedFlag(true);
    });
    // Compress lightmaps: the options dialog (its choices are kept after Cancel too), then the DDS files.
    Run(32869, [this] {
        LightmapsCompressDlg dialog(nullptr);
        if (dialog.DoModal() == IDCANCEL)
            return;
        const LightmapCompressOptions& o = dialog.m_Options;
        CompressLightmaps(GetWorld(), o.dithering, o.generateMipmaps, o.deleteOriginals, o.lightmaps, o.directionMaps,
                          o.shadowMasks);
        RedrawEditorView();
    });
    Run(32940, [this] {
        if (MessageBoxA(nullptr, kRemoveCompressedQuestion, "QuorinEditor:", MB_YESNO | MB_ICONINFORMATION) == IDNO)
            return;
        RemoveCompressedLightmaps(GetWorld());
        RedrawEditorView();
    });
    Run(33045, [this] {
        ComputeVisionMap(GetWorld());
        RedrawEditorView();
    });
    // Render Environment Samples: each sample's cube map drawn through a renderer of its own and saved
    // in the level file's folder.
    Run(32885, [this] {
        World& world = GetWorld();
        if (!g_pRenderSg || GetEnvSamplesToRender(world).empty())
            return;
        // An unsaved level has no folder: each sample then reports that its cube map was not saved.
        EnvSampleObject::SetLevelFolderOf(m_Doc.GetPathName());
        WorldRenderer capture(world);
        capture.InitRenderResources(*g_pRenderSg);
        const uint32_t fog = world.GetTerrain().GetBackgroundColor();
        const std::unique_ptr<TaskProgress> dialog = OpenTaskProgress();
        RenderEnvSamples(world, MakeWorldFaceRenderer(capture, *g_pRenderSg, fog), dialog.get());
        RedrawEditorView();
    });
    // Load outdoor vision lightmap: the map bytes from a TGA image, and its texture for the AI areas.
    Run(33049, [this] {
        const std::string path = AskDocFile(true, "tga", "Quorin terrain (*.tga)|*.tga||");
        if (path.empty())
            return;
        if (Texture2D* texture = LoadVisionMap(GetWorld(), path.c_str()))
            m_VisionTexture.reset(texture);
        if (g_pRenderSg)
            g_pRenderSg->ReloadTextures(nullptr);
        RedrawEditorView();
    });
    // Reload effects: the changed effect files again, and every effect object restarted when any was.
    Run(32879, [] {
        ReloadWorldEffects();
        RedrawEditorView();
    });
    // The material editor window: opened, or closed when it is open.
    Run(32938, [] { ShowMaterialDialog(GetMaterialDialog() == nullptr); });
    // Convert normal maps: the chosen BMP files in order; auto: every BMP file of the game's textures folder.
    Run(33007, [] {
        for (const std::string& file : AskDocFiles("bmp", "Windows Bitmap (*.bmp)|*.bmp||"))
            ConvertNormalMapFile(file.c_str(), false);
        RedrawEditorView();
    });
    Run(33015, [] {
        const char* game = g_gamedir.GetString();
        ConvertNormalMapsInFolder(std::string(game ? game : "") + "textures\\");
        RedrawEditorView();
    });
    // Make table postfilter lookup: a table image to its volume DDS; the dialog starts at the last choice.
    Run(32933, [] {
        static std::string s_last;
        gui::FileDialogRequest request;
        request.title = "Convert filter lookup table:";
        request.defaultExt = "tga";
        request.filter = "Targa Images (*.tga)|*.tga|DirectX Surface (*.dds)|*.dds|Windows Bitmap (*.bmp)|*.bmp|Jpeg "
                         "Images (*.jpg)|*.jpg||";
        request.initialPath = s_last;
        request.flags = gui::OFN_FILEMUSTEXIST;
        if (!gui::RunFileDialog(request) || request.paths.empty())
            return;
        s_last = request.paths.front();
        ConvertFilterLookup(s_last);
        RedrawEditorView();
    });
}

} // namespace Zint
