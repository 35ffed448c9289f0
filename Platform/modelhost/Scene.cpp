/*
 * Builds and walks the node tree of a scene. The nodes are owned by m_nodes, while parents and
 * children refer to each other by raw pointer. Nodes and FindNode go through Collect, EnumTree
 * goes through Walk; both run depth first from the root and report a child before its own
 * children, but not the root itself.
 */
#include "Platform/modelhost/Scene.h"

#include "Platform/win32/AsciiCase.h"

namespace Zint::Host {

HostScene::HostScene() : m_root(std::make_unique<INode>())
{
    m_root->m_root = true;
    m_root->m_name = "Scene Root";
    m_root->m_tm.reset();
}

HostScene::~HostScene() = default;

INode* HostScene::CreateNode(std::string name, INode* parent)
{
    auto node = std::make_unique<INode>();
    node->m_name = std::move(name);
    INode* raw = node.get();
    INode* p = parent ? parent : m_root.get();
    raw->m_parent = p;
    p->m_children.push_back(raw);
    // Moving the unique_ptr leaves the node where it is, so raw and the pointer in the parent's
    // list stay valid.
    m_nodes.push_back(std::move(node));
    return raw;
}

namespace {

void Collect(INode* n, std::vector<INode*>& out)
{
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        INode* c = n->GetChildNode(i);
        out.push_back(c);
        Collect(c, out);
    }
}

// 0 go on, 1 aborted.
int Walk(INode* n, ITreeEnumProc* proc)
{
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        INode* c = n->GetChildNode(i);
        const int r = proc->callback(c);
        if (r == TREE_ABORT)
            return 1;
        // TREE_IGNORECHILDREN skips only the subtree of c; its siblings still follow.
        if (r != TREE_IGNORECHILDREN && Walk(c, proc))
            return 1;
    }
    return 0;
}

}  // namespace

std::vector<INode*> HostScene::Nodes() const
{
    std::vector<INode*> out;
    Collect(m_root.get(), out);
    return out;
}

INode* HostScene::FindNode(const std::string& name) const
{
    const std::vector<INode*> all = Nodes();
    for (INode* n : all)
        if (name == n->GetName())
            return n;
    for (INode* n : all)
        if (Ascii::EqualsNoCase(name, n->GetName()))
            return n;
    return nullptr;
}

int HostScene::EnumTree(ITreeEnumProc* proc) { return proc ? Walk(m_root.get(), proc) : 0; }

void HostScene::SetFrameRate(int fps)
{
    if (fps >= 1 && fps <= TIME_TICKSPERSEC)
        m_frameRate = fps;
    // A rate out of range keeps the old one, which is still made current.
    MakeCurrent();
}

void HostScene::MakeCurrent() const { Host::SetFrameRate(m_frameRate); }

StdMat* NewDefaultStdMat(HostScene& scene) { return scene.Make<StdMat>(); }

MultiMtl* NewDefaultMultiMtl(HostScene& scene, int subs)
{
    auto* m = scene.Make<MultiMtl>();
    m->SetNumSubMtls(subs);
    return m;
}

}  // namespace Zint::Host
