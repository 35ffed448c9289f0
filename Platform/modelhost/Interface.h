// The host as a plug-in sees it: the scene's time and animation range, nodes by name and the
// selection, class instances by id, the progress bar, the host's folders and the material library.
// The exporter's and importer's interfaces give the scene. Message boxes are those of the platform
// layer (Platform/win32/MessageBox.h).
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/HostTime.h"
#include "Platform/modelhost/Scene.h"

#include <map>
#include <memory>
#include <string>

namespace Zint::Host {

// The host's progress bar. The default prints nothing and never cancels.
class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual void Start(const std::string& title) {}
    virtual void Update(int percent, const std::string& title) {}
    virtual void End() {}
    // The user's answer to the bar's Cancel button, asked at every update.
    virtual bool Cancelled() { return false; }
};

// Folder ids of GetDir.
inline constexpr int APP_PLUGCFG_DIR = 9;
inline constexpr int APP_MAXROOT_DIR = 20;
inline constexpr int APP_EXPORT_DIR = 4;

// The material editor's interface (asked with MTLEDIT_INTERFACE): the material it shows.
inline constexpr Interface_ID MTLEDIT_INTERFACE{0x2C7B3F6E, 0x16FB35D4};
class IMtlEditInterface {
public:
    virtual ~IMtlEditInterface() = default;
    virtual MtlBase* GetCurMtl() = 0;
};

class Interface {
public:
    explicit Interface(HostScene& scene);
    ~Interface();

    HostScene& Scene() { return m_scene; }

    TimeValue GetTime() const { return m_scene.GetTime(); }
    void SetTime(TimeValue t, bool redraw = true) { m_scene.SetTime(t); }
    Interval GetAnimRange() const { return m_scene.GetAnimRange(); }
    void SetAnimRange(const Interval& r) { m_scene.SetAnimRange(r); }
    void RedrawViews(TimeValue t) {}

    INode* GetRootNode() const { return m_scene.GetRootNode(); }
    INode* GetINodeByName(const char* name) const;
    int GetSelNodeCount() const;
    INode* GetSelNode(int i) const;

    // A new instance of a host class or of a loaded plug-in's class; the caller owns it.
    std::unique_ptr<Animatable> CreateInstance(SClass_ID sid, const Class_ID& cid);
    // A new node under the root for the object (the scene takes the object).
    INode* CreateObjectNode(std::unique_ptr<Object> obj, const std::string& name = {});

    bool ProgressStart(const char* title, bool dispBar = true);
    void ProgressUpdate(int percent, bool showPercent = true, const char* title = nullptr);
    void ProgressEnd();
    bool GetCancel() const { return m_cancel; }
    void SetCancel(bool on) { m_cancel = on; }
    void SetProgressSink(IProgressSink* sink) { m_progress = sink ? sink : &m_silent; }
    bool InProgress() const { return m_inProgress; }

    // The host's folders: the root (the program's folder unless set) and the plug-in configuration
    // folder ("plugcfg" under the user's configuration folder unless set).
    std::string GetDir(int which) const;
    void SetDir(int which, std::string path) { m_dirs[which] = std::move(path); }

    // The host's main window: none in this host.
    void* GetMAXHWnd() const { return nullptr; }

    MtlBaseLib& GetSceneMtls() { return m_scene.Materials(); }

    // Function-published interfaces of the host (the material editor's), null for another id.
    void* GetFPInterface(const Interface_ID& id);
    // The material the material editor shows (none at start).
    void SetCurrentMaterial(MtlBase* m) { m_mtlEdit.current = m; }

private:
    struct MtlEdit : IMtlEditInterface {
        MtlBase* GetCurMtl() override { return current; }
        MtlBase* current = nullptr;
    };
    MtlEdit m_mtlEdit;
    HostScene& m_scene;
    IProgressSink m_silent;
    IProgressSink* m_progress = &m_silent;
    bool m_inProgress = false;
    bool m_cancel = false;
    std::string m_progressTitle;
    std::map<int, std::string> m_dirs;
};

class ExpInterface {
public:
    explicit ExpInterface(IScene* scene) : theScene(scene) {}
    IScene* theScene;
};

class ImpInterface {
public:
    explicit ImpInterface(HostScene& scene) : m_scene(scene) {}
    // A new node under the root.
    INode* CreateNode(const std::string& name = {}) { return m_scene.CreateNode(name); }
    void RedrawViews() {}
    HostScene& Scene() { return m_scene; }

private:
    HostScene& m_scene;
};

}  // namespace Zint::Host
