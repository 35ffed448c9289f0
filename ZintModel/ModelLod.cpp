/*
 * Prepares one level of detail for export and writes it as a "BLOD" chunk. Prepare links the nodes
 * first and bakes the static meshes second, because the static test asks whether a mesh has a
 * parent or children. Links are positions in m_nodes, with -1 for none, so the list must keep its
 * order once BuildHierarchy has run. Write hands each node to its own Write inside a "NODE" chunk
 * and, for skinned meshes, settles the skeleton name and writes the skeleton file on the way.
 */
#include "ZintModel/ModelLod.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"

#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>

namespace Zint::ZintModel {

using namespace Host;

// Takes the first node whose stored name matches, case included; CheckAgainstBase uses it to
// resolve the lodBase names.
ZmfNode* ModelLod::FindNodeByName(const std::string& name) const
{
    for (ZmfNode* n : m_nodes)
        if (n->name == name)
            return n;
    return nullptr;
}

// Compares with the name the host node has now, not with the stored name FindNodeByName looks at.
int ModelLod::FindNodeIndexByMaxName(const std::string& name) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (name == m_nodes[i]->maxNode->GetName())
            return int(i);
    return -1;
}

int ModelLod::FindNodeIndexByMaxNode(const INode* node) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->maxNode == node)
            return int(i);
    return -1;
}

// Passing -1 would find the first root node, since roots carry -1 as their parent index; callers
// give the index of a real node.
int ModelLod::FindFirstChild(int index) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->parentIndex == index)
            return int(i);
    return -1;
}

// Gives every node either a bone link or a parent index. A usable "Zmf.Mesh.LinkBone" property
// wins over the scene's parent, and a parent outside this level leaves the node a root with a
// warning; only a wrong order makes the result false.
bool ModelLod::BuildHierarchy()
{
    for (ZmfNode* n : m_nodes) {
        std::string link;
        if (n->maxNode->GetUserPropString("Zmf.Mesh.LinkBone", link) && !link.empty()) {
            // The property may come in quotes: "hero:Bone01" with its quotes loses the first one
            // here and is cut at the last one below, which leaves hero:Bone01.
            if (link.front() == '"')
                link.erase(0, 1);
            const size_t quote = link.rfind('"');
            if (quote != std::string::npos)
                link.resize(quote);
            // A node with the property has no parent in the level, even when the link lacks its
            // colon and is dropped with a warning.
            n->parentIndex = -1;
            if (link.find(':') != std::string::npos)
                n->linkBone = link;
            else
                ExportWarning("WARNING: Node(%s) LinkBone. No bone defined <%s>", n->name.c_str(), link.c_str());
            continue;
        }
        INode* parent = n->maxNode->GetParentNode();
        if (parent && !parent->IsRootNode()) {
            // The search gives -1 for a parent that is not in this level, which is also the value
            // of a root, so the export can go on after the warning.
            n->parentIndex = FindNodeIndexByMaxNode(parent);
            if (n->parentIndex < 0)
                ExportWarning("WARNING: Node (%s) Parent (%s) not found in Lod %d", n->name.c_str(), parent->GetName(), m_index);
        } else {
            n->parentIndex = -1;
        }
    }
    return CheckHierarchy();
}

// Parents must stand before their children in m_nodes. Node 2 with parent 1 passes; with parent 2
// or 3 it fails, which also rules out cycles.
bool ModelLod::CheckHierarchy() const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->parentIndex != -1 && m_nodes[i]->parentIndex >= int(i)) {
            ExportFatal("Hierarchy build wrong! Lod(%d)", m_index);
            return false;
        }
    return true;
}

void ModelLod::BakeStatics(const ExportOptions& options)
{
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        auto* mesh = dynamic_cast<ZmfMesh*>(m_nodes[i]);
        if (!mesh)
            continue;
        mesh->isStatic = false;
        const bool animated = options.exportAnimationSet && mesh->HasTracks();
        // A skinned mesh is baked whatever else holds. Any other mesh must stand alone in the
        // hierarchy, lack the "Zmf.NotStatic" mark and have no tracks that will be exported; a
        // parent or child would otherwise depend on a transform that is now in the vertices.
        const bool bake = mesh->IsSkinned() || (mesh->parentIndex == -1 && FindFirstChild(int(i)) < 0 &&
                                                !PropSet(mesh->maxNode, "Zmf.NotStatic") && !animated);
        if (bake) {
            mesh->BakeTransform();
            mesh->isStatic = true;
        }
    }
}

bool ModelLod::Prepare(const ExportOptions& options)
{
    if (!BuildHierarchy())
        return false;
    BakeStatics(options);
    return true;
}

// Works without an interface too: a null ip only leaves out the progress bar here, and is handed
// on to each node's Export.
void ModelLod::CollectAnimation(Interface* ip, const ExportOptions& options)
{
    if (ip)
        ip->ProgressStart("Collecting animation:");
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (ip)
            ip->ProgressUpdate(int(100 * i / std::max<size_t>(m_nodes.size(), 1)));
        auto* mesh = dynamic_cast<ZmfMesh*>(m_nodes[i]);
        // Skinned meshes collect no tracks of their own here; BakeStatics has already baked their
        // transform.
        if (mesh && mesh->IsSkinned())
            continue;
        m_nodes[i]->Export(options, ip);
    }
    if (ip)
        ip->ProgressEnd();
}

// Demands equal node counts first, then that every node's lodBase names a node of the base level.
// The first mismatch is reported and ends the check.
bool ModelLod::CheckAgainstBase(const ModelLod& base) const
{
    if (m_nodes.size() != base.m_nodes.size()) {
        ExportFatal("Base Lod node count doesn't equal %d Lod node count", m_index);
        return false;
    }
    for (const ZmfNode* n : m_nodes)
        if (!base.FindNodeByName(n->lodBase)) {
            ExportFatal("LodBase (%s) not found in base lod. node(%s)", n->lodBase.c_str(), n->name.c_str());
            return false;
        }
    return true;
}

void ModelLod::ComputeBounds(TimeValue t, Box3& box) const
{
    // Starts inside out so that the first corner added sets both ends. If no mesh contributes, the
    // caller gets this inverted box back.
    box.pmin = {1e8f, 1e8f, 1e8f};
    box.pmax = {-1e8f, -1e8f, -1e8f};
    for (const ZmfNode* n : m_nodes) {
        if (!n->IsMesh())
            continue;
        Object* obj = n->maxNode->EvalWorldState(t).obj;
        if (!obj)
            continue;
        const Matrix3 tm = n->maxNode->GetObjectTM(t);
        const Box3 b = obj->GetDeformBBox(t, &tm);
        if (b.IsEmpty())
            continue;
        // The bounding box is in the host's axes; both corners have Y and Z swapped before they
        // widen the result.
        box += SwapYZ(b.pmin);
        box += SwapYZ(b.pmax);
    }
}

void ModelLod::Report() const
{
    int faces = 0, verts = 0, batches = 0;
    for (const ZmfNode* n : m_nodes)
        if (const auto* mesh = dynamic_cast<const ZmfMesh*>(n)) {
            faces += int(mesh->faces.size());
            verts += int(mesh->vertices.size());
            batches += int(mesh->groups.size());
        }
    ExportWarning("-- Lod %d ---------------------------------------------------", m_index);
    ExportWarning("Faces  Count: %d", faces);
    ExportWarning("Vertex Count: %d", verts);
    ExportWarning("Batches to Render: %d", batches);
}

namespace {

// Whether the editor finds the skeleton file `file` (written beside the model, or already there) by
// the name the model gives it: a bare name is looked for beside the model, as given and with ".skl";
// a name with a folder is read from the game folder, so that folder must end the model's folder.
bool SkeletonNameReachesFile(const std::string& name, const std::string& folder, const std::string& file,
                             bool written)
{
    // Both separators are made one, so that the folder comparison below can work on plain text.
    std::string unified = name;
    std::replace(unified.begin(), unified.end(), '/', '\\');
    const size_t slash = unified.find_last_of('\\');
    if (slash == std::string::npos && unified.find(':') == std::string::npos)
        return written || HostFileExists(file.c_str()) || HostFileExists((file + ".skl").c_str());
    if (!written)
        return true;  // somewhere under the game folder: nothing here tells
    std::string sub = unified.substr(0, slash);
    // Drops a drive and leading separators: "C:\models\hero" is compared as "models\hero".
    const size_t colon = sub.find(':');
    if (colon != std::string::npos)
        sub.erase(0, colon + 1);
    while (!sub.empty() && sub.front() == '\\')
        sub.erase(0, 1);
    std::string dir = folder;
    std::replace(dir.begin(), dir.end(), '/', '\\');
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    if (sub.empty())
        return true;
    // The folder must end with the name's folder at a whole path part. For "models\hero",
    // "D:\game\models\hero" matches, while "D:\game\oldmodels\hero" does not, because the
    // character before the match is "d" and not a separator.
    return dir.size() >= sub.size() && Ascii::EqualsNoCase(std::string_view(dir).substr(dir.size() - sub.size()), sub) &&
           (dir.size() == sub.size() || dir[dir.size() - sub.size() - 1] == '\\');
}

}  // namespace

// Chooses between three cases: no skeleton export (the given name or "_defaultSkin", with *file
// untouched), export without a name (a name built from model and node), and export under a given
// name. A folder in the given name stays in the returned name but is cut from the file's path, as
// the file goes beside the model.
std::string ModelLod::SkeletonName(const ZmfMesh& mesh, const std::string& folder, const std::string& baseName,
                                   const ExportOptions& options, std::string* file)
{
    const NodeExportOptions* entry = options.FindEntry(mesh.maxNode);
    const std::string given = entry ? entry->skeletonName : std::string();
    std::string skeleton, target;
    bool written = true;
    if (!entry || !entry->exportSkeleton) {
        skeleton = given.empty() ? "_defaultSkin" : given;
        const size_t slash = skeleton.find_last_of("\\/");
        target = JoinFolder(folder, slash == std::string::npos ? skeleton : skeleton.substr(slash + 1));
        written = false;
    } else if (given.empty()) {
        // Beside the model, with the extension, so the editor finds it by the model's folder.
        skeleton = baseName + "_" + mesh.maxNode->GetName() + ".skl";
        target = *file = JoinFolder(folder, skeleton);
    } else {
        skeleton = given;
        const size_t slash = given.find_last_of("\\/");
        target = *file = JoinFolder(folder, slash == std::string::npos ? given : given.substr(slash + 1));
    }
    // A mismatch only warns; the model still carries the name as chosen.
    if (!SkeletonNameReachesFile(skeleton, folder, target, written))
        ExportWarning("WARNING: Skeleton name <%s> of node <%s> does not reach the skeleton file <%s>", skeleton.c_str(),
                      mesh.name.c_str(), target.c_str());
    return skeleton;
}

bool ModelLod::Write(OutFile& f, const std::string& folder, const std::string& baseName, const ExportOptions& options)
{
    // The "NODE" chunks nest in "BLOD" on the same stream, so each must be ended before the next
    // begins and before "BLOD" ends.
    ChunkWriter blod(f);
    blod.Begin("BLOD");
    for (ZmfNode* n : m_nodes) {
        ChunkWriter node(f);
        node.Begin("NODE");
        std::string skeleton;
        auto* mesh = dynamic_cast<ZmfMesh*>(n);
        if (mesh && mesh->IsSkinned()) {
            std::string file;
            skeleton = SkeletonName(*mesh, folder, baseName, options, &file);
            const NodeExportOptions* entry = options.FindEntry(mesh->maxNode);
            // An empty file name means SkeletonName chose no export. A failed skeleton file is a
            // warning, and the node is still written with its skeleton name.
            if (!file.empty() && !mesh->skin->WriteSkeleton(file, entry && entry->exportSkeletonAnim))
                ExportWarning("WARNING: Failed to create file <%s>", file.c_str());
        }
        n->Write(f, options.exportAnimationSet, skeleton);
        node.End();
    }
    blod.End();
    return true;
}

}  // namespace Zint::ZintModel
