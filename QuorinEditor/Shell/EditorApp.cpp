// The editor's start-up, run and shut-down.
#include "EditorApp.h"

#include "EditorCommands.h"
#include "EditorPaths.h"

#include "Animation/AnimCommands.h"
#include "Arkive/Arkive.h"
#include "Collision/CollisionDispatch.h"
#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/Timer.h"
#include "Platform/d3d9/d3dx/FreeTypeFonts.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/ShellFolders.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderStartup.h"
#include "UI/UIServer.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunner.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace Zint {

bool g_bAppActive = false;
bool g_bSoundRunning = false;
bool g_bResetFrameTimer = false;
bool g_bAppClosing = false;

namespace {

constexpr const char* kRegistryKey = "MorvaneGames\\Quorin2Tools";
constexpr const char* kAppName = "QuorinEditor";
// The headless view's size.
constexpr uint32_t kViewWidth = 1024;
constexpr uint32_t kViewHeight = 768;

// The folder of the program's path with its separator, or empty text when the path has none.
String BaseDirectory(const std::string& programPath)
{
    const size_t cut = programPath.find_last_of("/\\");
    if (cut == std::string::npos)
        return String("");
    return String(programPath.substr(0, cut + 1).c_str());
}

} // namespace

bool CQuorinEditorApp::InitInstance(int argc, char** argv)
{
    LinkShellCommands();
    LinkAnimCommands();
    // The editor's text comes from the installed fonts (tests keep the placeholder glyphs).
    D3D9::UseFreeTypeFonts();
    m_bConsole = ParseEditorConsoleArgs(argc, argv, m_console);
    // Base directory and log.
    std::string program = GetModuleFileName();
    if (program.empty() && argc > 0 && argv[0])
        program = argv[0];
    g_EditorDir = BaseDirectory(program);
    OpenLogFile((std::string(g_EditorDir.GetText()) + "editor.log").c_str());
    LogPrint("Editor directory: %s", g_EditorDir.GetText());

    // Profile and archived console variables.
    if (!SetRegistryKey(kRegistryKey, kAppName))
        LogPrint("WARNING: Failed to read the profile <%s>", GetAppProfile().GetPath().c_str());
    LogPrint("Profile: %s", GetAppProfile().GetPath().c_str());
    ConVar::LoadAll();
    LogPrint("Console variables loaded, g_gamedir: %s", g_gamedir.GetString());

    // Engine configuration and path aliases.
    if (LoadEngineConfig("engine.zintvs")) {
        LogPrint("Engine config loaded: %sengine.zintvs", g_gamedir.GetString());
    } else {
        LogPrint("Failed to load engine config");
        MessageBoxA(nullptr, "Failed to load engine config", "QuorinEditor:", MB_ICONINFORMATION);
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

    // The view and its render server.
    if (!CreateView())
        return false;

    // Timer and collision tables.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    srand(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    InitTimer();
    InitCollision();
    LogPrint("Timer started, collision tables filled");

    // The overlay server and its font.
    CreateOverlay();

    // The virtual file system and the game's resource archives.
    VFS_Init();
    VFS_SetResourceFirstSearch(false);
    VFS_SetResourceRootPath(g_gamedir.GetString());
    LogPrint("Virtual file system ready, resource root: %s", g_gamedir.GetString());
    AddResourceFiles();

    // The level's render resources: the shader list.
    if (LoadStartupShaders()) {
        LogPrint("Shader list loaded: %d effects", Shader::Effect::GetNumLoaded());
    } else {
        LogPrint("Failed to load shader desc");
        MessageBoxA(nullptr, "Failed to load shader desc", "QuorinError:", MB_ICONERROR);
    }

    // Script manager, its libraries and the editor start script.
    StartScripting("editor:scripts\\editor.lua");

    m_bTimerStarted = false;
    g_bAppActive = true;
    g_bSoundRunning = true;
    LogPrint("Start-up done");
    return true;
}

bool CQuorinEditorApp::CreateView()
{
    // The shader system plugs into the render server before the server makes its device.
    Shader::InstallEffectHooks();
    InstallBlurPostProcessHook();
    InstallEditorVertexShaderHook();
    m_view = std::make_unique<CQuorinView>();
    if (!m_view->OnCreate(kViewWidth, kViewHeight)) {
        LogPrint("WARNING: Failed to create the render server");
        return false;
    }
    if (!m_view->OnSize(kViewWidth, kViewHeight))
        return false;
    LogPrint("Render server ready, view %ux%u", kViewWidth, kViewHeight);
    return true;
}

void CQuorinEditorApp::CreateOverlay()
{
    ui::g_sgUI = new ui::Server(); // owned through g_sgUI until the shut-down
    ui::g_sgUI->Init();
    if (!ui::g_sgUI->CreateFont("Tahoma", 8, 0, 256, 128)) {
        LogPrint("Failed to create font");
        MessageBoxA(nullptr, "Failed to create font", "QuorinError:", MB_ICONERROR);
        return;
    }
    LogPrint("Overlay server ready, font 0: Tahoma 8");
}

void CQuorinEditorApp::AddResourceFiles()
{
    const std::string gameDir = g_gamedir.GetString();
    const std::string pattern = gameDir + "*.vfs";
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string path = gameDir + data.cFileName;
        LogPrint("Adding resource file: %s", path.c_str());
        VFS_AddResourceFile(path.c_str(), VFSR_OPEN_READONLY);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

int CQuorinEditorApp::Run()
{
    if (!m_bConsole) {
        LogPrint("No window system: the editor closes after start-up");
        return 0;
    }
    LogPrint("Console input: %s", m_console.inputFile.empty() || m_console.inputFile == "-"
                                      ? "standard input" : m_console.inputFile.c_str());
    m_console.scriptLine = [](std::string_view line) {
        const std::string text(line);
        if (ScriptManagerHandle manager = ScriptManager::GetSg())
            manager->DoString(text.c_str());
    };
    const int failed = RunEditorConsole(m_console);
    if (failed > 0)
        LogPrint("WARNING: %d console lines failed", failed);
    return 0;
}

int CQuorinEditorApp::ExitInstance()
{
    g_bAppClosing = true;
    delete ui::g_sgUI;
    ui::g_sgUI = nullptr;
    DestroyScripting();
    m_view.reset();
    Profile& profile = GetAppProfile();
    ProfileBatch batch(profile);
    bool saved = ConVar::SaveAll();
    saved = batch.End() && saved;
    if (saved)
        LogPrint("Console variables saved: %s", profile.GetPath().c_str());
    else
        LogPrint("WARNING: Failed to save the profile <%s>", profile.GetPath().c_str());
    LogPrint("Editor closed");
    return saved ? 0 : 1;
}

} // namespace Zint
