// The editor's application object: the start-up in its order, the idle handler that drives sound, the
// run loop that turns an escaped exception into a message box and an orderly end, and the exit.
#pragma once

#include "Platform/ui/App.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class AIJobManager;
class EditorSound;
class EntityTemplateLibrary;
class PrefabDataBase;
class World;
class WorldRenderer;

namespace D3D9 { class Rasterizer; }
class IImportInterface;

// The sound manager as the shell drives it (pause while inactive, update while active, stop at the
// end); EditorSound at start-up, tests give doubles.
class IEditorSound {
public:
    virtual ~IEditorSound() = default;
    virtual bool HasBackEnd() const = 0;
    virtual void PauseAll() = 0;
    virtual void ResumeAll() = 0;
    virtual void Update(float seconds) = 0;
    virtual void StopAll() = 0;
};
extern IEditorSound* g_pEditorSound;

class CQuorinEditorApp : public gui::App {
public:
    CQuorinEditorApp(int argc, char** argv);
    ~CQuorinEditorApp() override;

    // The start-up, in order; false ends the program.
    bool InitInstance() override;
    // While active: updates sound with the time since the previous call and asks for more idle calls;
    // when deactivated: pauses sound once. See the state flags below.
    bool OnIdle(long count) override;
    // The message loop; an escaped exception shows the "Error" box and ends the loop with code 1.
    int Run() override;
    int ExitInstance() override;

    // The level file named on the command line (empty for none): the first argument that is not a
    // switch or a switch's value.
    static std::string LevelFromCommandLine(int argc, char** argv);
    // The editor's base directory from the program's path: up to its last separator, or empty.
    static std::string BaseDirectory(const std::string& programPath);

    bool m_bTimerStarted = false;
    float m_fPrevIdleTime = 0.0f;
    // Seconds the last active idle call measured.
    float m_fLastElapsed = 0.0f;
    // Without a window or console input the editor closes after the start-up.
    bool m_bCloseAfterStartup = false;

private:
    std::vector<std::string> m_args;
    std::unique_ptr<IImportInterface> m_LegacyImport;
    std::unique_ptr<EditorSound> m_Sound;
    // The entity templates the level's entities name; alive while a level is open.
    std::unique_ptr<EntityTemplateLibrary> m_EntityTemplates;
    std::unique_ptr<AIJobManager> m_AIJobs;
    // The model tree of the prefab browser, scanned at start-up.
    std::unique_ptr<PrefabDataBase> m_Prefabs;
    std::unique_ptr<D3D9::Rasterizer> m_Raster;
    // Draws the document's World into the view; made for the World it is first given.
    std::unique_ptr<WorldRenderer> m_WorldRenderer;
    const World* m_RenderedWorld = nullptr;
};

// The single-document template of the editor: the main frame, the 3D view and the level document.
std::unique_ptr<gui::SingleDocTemplate> MakeEditorDocTemplate();

extern bool g_bAppActive;
extern bool g_bSoundRunning;
extern bool g_bResetFrameTimer;
extern bool g_bAppClosing;

} // namespace Zint
