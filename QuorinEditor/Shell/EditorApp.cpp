// The editor's start-up, idle handling, run and exit.
#include "Shell/EditorApp.h"

#include "Panels/MaterialsDesc.h"

#include "Shell/EditorCommands.h"
#include "Shell/EditorEffects.h"
#include "Shell/EditorPaths.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorSound.h"
#include "Shell/EditorView.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Animation/AnimCommands.h"
#include "GameExport/NormalMapConvert.h"
#include "GameExport/XboxTextureFile.h"
#include "RenderSystem/Texture.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "Dialogs/LightmapRenderProgressDlg.h"
#include "Dialogs/SelectAIParamsDlg.h"
#include "Dialogs/TemplateParamChoosers.h"
#include "Arkive/Arkive.h"
#include "Collision/CollisionDispatch.h"
#include "Kernel/ConVar.h"
#include "Kernel/ConVarRegistry.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/Timer.h"
#include "Dialogs/WPAreaGeneratorRollout.h"
#include "Panels/AIPages.h"
#include "Panels/AreaPages.h"
#include "Panels/PlacePages.h"
#include "Platform/d3d9/d3dx/FreeTypeFonts.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/ShellFolders.h"
#include "RenderSystem/BlurPostProcess.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderStartup.h"
#include "UI/UIServer.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/AIKinds.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/Databases/Databases.h"
#include "World/Objects/ActorObject.h"
#include "World/Databases/PolyShape.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/Sound/SoundPresets.h"
#include "World/LegacyImport.h"
#include "World/Render/WorldRenderer.h"
#include "World/World.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunner.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace Zint {

bool g_bAppActive = false;
bool g_bSoundRunning = false;
bool g_bResetFrameTimer = false;
bool g_bAppClosing = false;
IEditorSound* g_pEditorSound = nullptr;

namespace {

constexpr const char* kRegistryKey = "MorvaneGames\\Quorin2Tools";
constexpr const char* kAppName = "QuorinEditor";

// Switches that take the next argument as their value.
bool TakesValue(std::string_view arg) { return arg == "-console" || arg == "-grab"; }

void Skipped(const char* step) { LogPrint("%s: not built, skipped", step); }

} // namespace

std::unique_ptr<gui::SingleDocTemplate> MakeEditorDocTemplate()
{
    LoadEditorResources();
    // Every long task shows its progress in the editor's progress window.
    InstallProgressWindow();
    // The AI job and anchor type pickers behind their "..." buttons, and those of parameter rows.
    InstallAISelectDialogs();
    InstallTemplateParamChoosers();
    return std::make_unique<gui::SingleDocTemplate>(
        res::IDR_MAINFRAME, [] { return std::make_unique<CQuorinDoc>(); }, [] { return std::make_unique<CMainFrame>(); },
        [] { return std::make_unique<CQuorinView>(); });
}

CQuorinEditorApp::CQuorinEditorApp(int argc, char** argv) : gui::App(kAppName)
{
    for (int i = 0; i < argc; ++i)
        m_args.emplace_back(argv && argv[i] ? argv[i] : "");
    MapCommand(ID_APP_ABOUT, [] {
        gui::Dialog about(res::IDD_ABOUTBOX);
        about.DoModal();
    });
}

CQuorinEditorApp::~CQuorinEditorApp() = default;

std::string CQuorinEditorApp::BaseDirectory(const std::string& programPath)
{
    const size_t cut = programPath.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : programPath.substr(0, cut + 1);
}

std::string CQuorinEditorApp::LevelFromCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        if (TakesValue(a)) {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] != '-')
            return std::string(a);
    }
    return {};
}

bool CQuorinEditorApp::InitInstance()
{
    LinkShellCommands();
    LinkAnimCommands();
    LinkNormalMapCommands();
    // The texture list counts what each texture takes on the console.
    SetTextureSizeCount(&GetXboxTextureSize);
    LoadEditorResources();
    // The editor's text comes from the installed fonts (tests keep the placeholder glyphs).
    D3D9::UseFreeTypeFonts();

    // Base directory and log.
    std::string program = GetModuleFileName();
    if (program.empty() && !m_args.empty())
        program = m_args[0];
    g_EditorDir = BaseDirectory(program).c_str();
    OpenLogFile((std::string(g_EditorDir.GetText()) + "editor.log").c_str());
    LogPrint("Editor directory: %s", g_EditorDir.GetText());
    Skipped("Control container and module");
    Skipped("Rich edit library");

    // Profile, recent files and archived console variables.
    const bool profileRead = SetRegistryKey(kRegistryKey);
    const Profile& appProfile = GetAppProfile();
    if (!profileRead)
        LogPrint("WARNING: Failed to read the profile <%s>: %s; every setting keeps its default",
                 appProfile.GetPath().c_str(), appProfile.GetReadError().c_str());
    else if (appProfile.GetSkippedLines() > 0)
        LogPrint("WARNING: The profile <%s> did not read whole: %d line(s) from line %d are not entries of a "
                 "[section] and were skipped (they stay in the file); the settings they hold keep their defaults",
                 appProfile.GetPath().c_str(), appProfile.GetSkippedLines(), appProfile.GetFirstSkippedLine());
    LogPrint("Profile: %s", appProfile.GetPath().c_str());
    LoadStdProfileSettings(4);
    ConVar::LoadAll();
    LogPrint("Console variables loaded, g_gamedir: %s", g_gamedir.GetString());

    // Engine configuration and path aliases.
    if (LoadEngineConfig("engine.zintvs")) {
        LogPrint("Engine config loaded: %sengine.zintvs", g_gamedir.GetString());
    } else {
        // Where the game folder came from, so that a profile that lost it is found.
        const bool stored = appProfile.HasEntry(ConVarRegistry::kSection, "g_gamedir");
        const std::string why = std::string("Failed to load engine config <") + g_gamedir.GetString() +
                                "engine.zintvs>: g_gamedir <" + g_gamedir.GetString() + "> " +
                                (stored ? "from the profile <" + appProfile.GetPath() + ">"
                                        : "is the default: the profile <" + appProfile.GetPath() +
                                              "> holds no g_gamedir in [" + ConVarRegistry::kSection + "]");
        LogPrint("%s", why.c_str());
        MessageBoxA(nullptr, why.c_str(), "QuorinEditor:", MB_ICONINFORMATION);
    }
    SetPathID("editor", g_EditorDir.GetText());
    SetPathID("game", g_gamedir.GetString());
    SetShaderCacheAlias(g_gameprofiles.GetString());
    BuildModelsPath(g_ModelsPath);
    for (const char* alias : {"editor", "game", "shadercache"}) {
        const char* folder = GetPathID(alias);
        LogPrint("Path alias %s: %s", alias, folder ? folder : "(none)");
    }
    LogPrint("Models path: %s", g_ModelsPath.GetText());

    // Skins are written with the texture slots the material descriptions name.
    InstallMaterialSlotLabels();

    // The document template; the shell's file type is not registered with a desktop.
    AddDocTemplate(MakeEditorDocTemplate());
    Skipped("Shell file type registration");

    // Frame, view with its render server, and document with the World. The shader system plugs into
    // the render server before the server makes its device.
    Shader::InstallEffectHooks();
    InstallBlurPostProcessHook();
    InstallEditorVertexShaderHook();
    CommandLineInfo info;
    info.shell = CommandLineInfo::FileNew;
    if (!ProcessShellCommand(info)) {
        LogPrint("WARNING: Failed to create the main frame");
        return false;
    }
    auto* view = dynamic_cast<CQuorinView*>(GetMainWnd()->GetActiveView());
    if (view && view->DisplayFailed()) {
        m_exitCode = -1;
        return false;
    }
    GetMainWnd()->ShowWindow(SW_SHOWMAXIMIZED);
    GetMainWnd()->UpdateWindow();
    // Frames become pixels (the device alone only records draws).
    if (g_pRenderSg)
        if (D3D9::ISoftDevice* device = D3D9::SoftDevice(g_pRenderSg->GetDevice())) {
            m_Raster = std::make_unique<D3D9::Rasterizer>();
            device->SetDrawBackend(m_Raster.get());
        }

    // Timer and collision tables.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    srand(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    InitTimer();
    InitCollision();
    LogPrint("Timer started, collision tables filled");

    // The overlay server and its font.
    ui::g_sgUI = new ui::Server(); // owned through g_sgUI until the main frame goes
    ui::g_sgUI->Init();
    if (ui::g_sgUI->CreateFont("Tahoma", 8, 0, 256, 128)) {
        LogPrint("Overlay server ready, font 0: Tahoma 8");
    } else {
        LogPrint("Failed to create font");
        MessageBoxA(nullptr, "Failed to create font", "QuorinError:", MB_ICONERROR);
    }
    Skipped("COM");
    m_Sound = std::make_unique<EditorSound>();
    m_Sound->Start(GetMainWnd()->GetSafeHwnd());

    // The virtual file system and the game's resource archives.
    VFS_Init();
    VFS_SetResourceFirstSearch(false);
    VFS_SetResourceRootPath(g_gamedir.GetString());
    LogPrint("Virtual file system ready, resource root: %s", g_gamedir.GetString());
    {
        const std::string gameDir = g_gamedir.GetString();
        WIN32_FIND_DATAA data{};
        HANDLE find = FindFirstFileA((gameDir + "*.vfs").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                const std::string path = gameDir + data.cFileName;
                LogPrint("Adding resource file: %s", path.c_str());
                VFS_AddResourceFile(path.c_str(), VFSR_OPEN_READONLY);
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
    }

    // The editor's databases.
    m_Prefabs = LoadPrefabsAndPolyShapes();
    LogPrint("Prefab database and poly shapes: %d model folders, %d poly shapes", int(m_Prefabs->folders.size()),
             PolyShapeDB::GetCount());
    RegisterWorldDatabases();
    m_EntityTemplates = std::make_unique<EntityTemplateLibrary>();
    m_EntityTemplates->Load();
    LogPrint("Entity templates: %d classes", m_EntityTemplates->GetNumClasses());
    m_AIJobs = std::make_unique<AIJobManager>();
    m_AIJobs->Load((std::string(g_EditorDir.GetText()) + "Scripts\\AIJob.zintvs").c_str());
    LogPrint("AI jobs: %d job templates", m_AIJobs->GetNumJobs());
    LoadAINavigationData();
    SetActorAIServices(&GetAINavigationActorServices());
    LogPrint("AI anchors: %d anchor types, %d fire-point classes", AIAnchorManager::Get() ? AIAnchorManager::Get()->GetNumAnchors() : 0,
             GetFirePointClasses().Size());
    LoadStaticPhysicsTemplates();
    LogPrint("Physics templates: %d templates, %d materials", int(StaticPhysicsTemplates::Get().templates.size()),
             int(StaticPhysicsTemplates::Get().materials.size()));
    GetSoundPresets().Load(EditorSound::kBaseSoundEffects);
    LogPrint("Sound presets: %d reverbs, %d curves", int(GetSoundPresets().GetReverbNames().size()),
             int(GetSoundPresets().GetCurveNames().size()));
    // The importers, listed explicitly (a static object in a library may never be linked in).
    m_LegacyImport = std::make_unique<ImportZLF>();
    LogPrint("Importers: %s", m_LegacyImport->GetFilter());
    // The placed-object kinds the level files make by class ID, listed explicitly for the same reason.
    RegisterEditorObjectKinds();
    // The command panel's pages of the area kinds and of the AI kinds.
    RegisterAreaPanelPages();
    // The command panel's pages of brushes, entities, lights and effects.
    RegisterPlacePanelPages();
    RegisterAIToolPages();
    RegisterAIPanelPages();

    // The effect system the World's render set-up makes: the particle renderer and the effects manager.
    RegisterEditorEffects();

    // The level's render resources: the shader list.
    if (LoadStartupShaders()) {
        LogPrint("Shader list loaded: %d effects", Shader::Effect::GetNumLoaded());
        CQuorinView::SetFrameRenderer([this](World& world, Camera* camera) {
            if (!g_pRenderSg)
                return;
            if (!m_WorldRenderer || m_RenderedWorld != &world) {
                m_WorldRenderer = std::make_unique<WorldRenderer>(world);
                m_WorldRenderer->InitRenderResources(*g_pRenderSg);
                m_RenderedWorld = &world;
            }
            world.UpdateSoundListener();
            m_WorldRenderer->RenderFrame(camera);
        });
    } else {
        LogPrint("Failed to load shader desc");
        MessageBoxA(nullptr, "Failed to load shader desc", "QuorinError:", MB_ICONERROR);
    }
    SetDefaultViewControl(nullptr);

    // Script manager, its libraries and the editor start script.
    StartScripting("editor:scripts\\editor.lua");
    GetMainWnd()->SendMessage(WM_COMMAND, res::ID_SELECT_OBJECTS, 0);
    RedrawEditorView();

    m_bTimerStarted = false;
    g_bAppActive = true;
    g_bSoundRunning = true;
    LogPrint("Start-up done");

    // The level named on the command line, once its models and shaders can be found. A file that
    // does not open leaves the editor running with the warning.
    const std::string level = m_args.empty() ? std::string() : [&] {
        std::vector<char*> argv;
        for (std::string& a : m_args)
            argv.push_back(a.data());
        return LevelFromCommandLine(int(argv.size()), argv.data());
    }();
    if (!level.empty())
        OpenDocumentFile(level);
    return true;
}

bool CQuorinEditorApp::OnIdle(long count)
{
    IEditorSound* sound = g_pEditorSound && g_pEditorSound->HasBackEnd() ? g_pEditorSound : nullptr;
    if (!g_bAppActive) {
        if (g_bSoundRunning && sound) {
            sound->PauseAll();
            sound->Update(1.0f);
            g_bSoundRunning = false;
        }
        return gui::App::OnIdle(count);
    }
    gui::App::OnIdle(count);
    float elapsed = 0.0f;
    if (m_bTimerStarted && !g_bResetFrameTimer) {
        const float now = GetTimeSeconds();
        elapsed = now - m_fPrevIdleTime;
        m_fPrevIdleTime = now;
    } else {
        m_fPrevIdleTime = GetTimeSeconds();
        m_bTimerStarted = true;
        g_bResetFrameTimer = false;
    }
    m_fLastElapsed = elapsed;
    if (!g_bSoundRunning) {
        if (sound)
            sound->ResumeAll();
        g_bSoundRunning = true;
    }
    if (sound)
        sound->Update(elapsed);
    // Only sound asks for more idle calls; without it the loop may sleep until the next input.
    return sound != nullptr;
}

int CQuorinEditorApp::Run()
{
    if (m_bCloseAfterStartup) {
        LogPrint("No window system: the editor closes after start-up");
        if (auto* frame = dynamic_cast<CMainFrame*>(GetMainWnd())) {
            frame->SaveLayout();
            frame->DestroyWindow();
        }
        return 0;
    }
    try {
        return gui::App::Run();
    } catch (const std::exception& e) {
        LogPrint("%s", e.what());
        MessageBoxA(nullptr, e.what(), "Error", MB_ICONERROR | MB_SYSTEMMODAL);
        // A failure, not a normal end.
        return 1;
    }
}

int CQuorinEditorApp::ExitInstance()
{
    CQuorinView::SetFrameRenderer(nullptr);
    SetTextureSizeCount(nullptr);
    m_WorldRenderer.reset();
    m_RenderedWorld = nullptr;
    if (GetMainWnd() && GetMainWnd()->IsWindow())
        GetMainWnd()->DestroyWindow();
    if (gui::SingleDocTemplate* t = GetDocTemplate())
        t->CloseAll();
    // The level's sound objects stop their effects as the document closes; the manager goes after.
    m_Sound.reset();
    DestroyScripting();
    m_LegacyImport.reset();
    SetActorAIServices(nullptr);
    m_AIJobs.reset();
    m_EntityTemplates.reset();
    // The terrain's drawer and its environment (the level's lightmap) live in a static: they give
    // their textures back while the server lives, not at the program's end.
    ReleaseTerrainRenderPath();
    if (g_pRenderSg) {
        if (D3D9::ISoftDevice* device = D3D9::SoftDevice(g_pRenderSg->GetDevice()); device && m_Raster)
            device->SetDrawBackend(nullptr);
        g_pRenderSg->Release();
    }
    m_Raster.reset();
    // Closes the resource archives opened at start-up.
    VFS_Shutdown();
    LogPrint("Editor closed");
    return m_exitCode;
}

} // namespace Zint
