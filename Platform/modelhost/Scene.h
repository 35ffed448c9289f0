// A scene of the host: the node tree, the objects, modifiers, materials and maps it owns, its frame
// rate, animation range and current time, and its material library. Scene files fill one
// (SceneFile.h); plug-ins see it through Interface and IScene.
#pragma once

#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Node.h"
#include "Platform/modelhost/Object.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class HostScene : public IScene {
public:
    HostScene();
    ~HostScene() override;
    HostScene(const HostScene&) = delete;
    HostScene& operator=(const HostScene&) = delete;

    INode* GetRootNode() const { return m_root.get(); }
    // A new node with the default transform controller, under the parent (the root when null).
    INode* CreateNode(std::string name, INode* parent = nullptr);
    // The first node of that name in tree order: the exact name first, then without regard to case.
    INode* FindNode(const std::string& name) const;
    // Every node but the root, parents before children.
    std::vector<INode*> Nodes() const;
    int NodeCount() const { return int(m_nodes.size()); }

    // The scene owns what it is given and returns the raw pointer.
    template <class T> T* Adopt(std::unique_ptr<T> p)
    {
        T* raw = p.get();
        if (raw)
            m_owned.push_back(std::unique_ptr<Animatable>(p.release()));
        return raw;
    }
    template <class T, class... A> T* Make(A&&... args) { return Adopt(std::make_unique<T>(std::forward<A>(args)...)); }

    int EnumTree(ITreeEnumProc* proc) override;

    // Frames a second (SetFrameRate of HostTime.h is set along with it), the animation range, the
    // current time.
    int GetFrameRate() const { return m_frameRate; }
    void SetFrameRate(int fps);
    Interval GetAnimRange() const { return m_range; }
    void SetAnimRange(const Interval& r) { m_range = r; }
    TimeValue GetTime() const { return m_time; }
    void SetTime(TimeValue t) { m_time = t; }
    // Makes this scene's frame rate the process-wide one.
    void MakeCurrent() const;

    MtlBaseLib& Materials() { return m_mtls; }
    const MtlBaseLib& Materials() const { return m_mtls; }

    const std::string& SourceFile() const { return m_source; }
    void SetSourceFile(std::string path) { m_source = std::move(path); }

private:
    std::unique_ptr<INode> m_root;
    std::vector<std::unique_ptr<INode>> m_nodes;
    std::vector<std::unique_ptr<Animatable>> m_owned;
    int m_frameRate = 30;
    Interval m_range{0, 100 * 160};
    TimeValue m_time = 0;
    MtlBaseLib m_mtls;
    std::string m_source;
};

// Materials for importers: a new Standard material, a Multi/Sub-Object material with n slots.
StdMat* NewDefaultStdMat(HostScene& scene);
MultiMtl* NewDefaultMultiMtl(HostScene& scene, int subs);

}  // namespace Zint::Host
