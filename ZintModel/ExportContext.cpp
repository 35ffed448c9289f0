/*
 * Builds the whole model from the enumerated scene and writes the model file. Init lists the
 * materials, builds the nodes, sorts them into levels of detail, numbers the materials in use and
 * then makes collision shapes and helpers; WriteModel and Report work from the result. Materials
 * go through two numberings: a place in the collected list, then a final index among the used
 * ones, and collision relies on the second. A node or shape that fails is dropped with a warning,
 * while a level that does not match the base ends Init with false.
 */
#include "ZintModel/ExportContext.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/SceneEnumerator.h"
#include "ZintModel/TrackExport.h"
#include "ZintModel/ZmfMesh.h"

#include "Platform/modelhost/SideBySide.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace Zint::ZintModel {

using namespace Host;

ExportContext::ExportContext(SceneEnumerator& scene, ExportOptions& options)
    : m_scene(scene), m_options(options), m_ip(scene.GetInterface())
{
    m_script.InitRoot();
}

ExportContext::~ExportContext() = default;

// Both listed materials and those merged into an equal one are found; 0xFFFF means the material
// was not collected.
uint16_t ExportContext::GetMaterialId(const Mtl* mtl) const
{
    for (size_t i = 0; i < m_materials.size(); ++i)
        if (m_materials[i].mtl == mtl)
            return uint16_t(i);
    for (const Alias& a : m_aliases)
        if (a.mtl == mtl)
            return a.index;
    return 0xFFFF;
}

void ExportContext::SetMaterialUsed(int index, bool used)
{
    if (index >= 0 && size_t(index) < m_materials.size())
        m_materials[size_t(index)].used = used;
}

// Gives final indices only after OptimizeMaterials has numbered the used materials. An index
// outside the list comes back unchanged and silently; a listed material without a final index is
// reported as fatal and its old index returned.
uint16_t ExportContext::GetOptimizedMaterialId(int index)
{
    if (index < 0 || size_t(index) >= m_materials.size())
        return uint16_t(index);
    const MaterialEntry& e = m_materials[size_t(index)];
    if (e.used && e.finalIndex != 0xFFFF)
        return e.finalIndex;
    ExportFatal("WARNING: GetOptimizedMaterialId return used material (%s) (%d,%d)..", e.mtl ? e.mtl->GetName().c_str() : "",
                int(e.used), int(e.finalIndex));
    return uint16_t(index);
}

// Takes a multi-material apart one level deep and looks through a bake shell at both levels. Empty
// slots are skipped, so a position in the list is not a material id. A null material adds nothing.
void ExportContext::NodeMaterials(Mtl* mtl, std::vector<Mtl*>& out)
{
    if (!mtl)
        return;
    auto shell = [](Mtl* m) { return m && m->ClassID() == BAKE_SHELL_CLASS_ID && m->GetSubMtl(0) ? m->GetSubMtl(0) : m; };
    mtl = shell(mtl);
    if (mtl->ClassID() == MULTI_CLASS_ID) {
        for (int i = 0; i < mtl->NumSubMtls(); ++i)
            if (Mtl* sub = shell(mtl->GetSubMtl(i)))
                out.push_back(sub);
        return;
    }
    out.push_back(mtl);
}

// Lists each material of the mesh nodes once under a unique name, folds equal ones together and
// sorts the rest by name. Indices are 16 bits wide, with 0xFFFF kept for not found.
bool ExportContext::CollectMaterials()
{
    for (const auto& record : m_scene.Nodes()) {
        if (record->kind != kKindMesh)
            continue;
        Mtl* mtl = record->node->GetMtl();
        if (!mtl)
            continue;
        Interval valid;
        mtl->Update(0, valid);
        std::vector<Mtl*> list;
        NodeMaterials(mtl, list);
        for (Mtl* m : list) {
            if (GetMaterialId(m) != 0xFFFF)
                continue;
            std::string name = m->GetName();
            const std::string base = name;
            // Names are compared without case and the suffix goes on the original name: after
            // Wood, a material wood becomes wood1 and a further WOOD becomes WOOD2, as WOOD1
            // clashes with wood1.
            for (int suffix = 1;; ++suffix) {
                bool taken = false;
                for (const MaterialEntry& e : m_materials)
                    taken = taken || Ascii::EqualsNoCase(e.material.GetName(), name);
                if (!taken)
                    break;
                char buf[16];
                std::snprintf(buf, sizeof buf, "%d", suffix);
                name = base + buf;
            }
            MaterialEntry entry;
            entry.mtl = m;
            entry.material.Init(m, name);
            bool alias = false;
            for (size_t i = 0; i < m_materials.size(); ++i)
                if (m_materials[i].material.Equals(entry.material)) {
                    // An equal material is kept only as a pointer to the earlier entry, so looking
                    // up either gives the same index. The index is still the unsorted one and is
                    // corrected after the sort.
                    m_aliases.push_back({m, uint16_t(i)});
                    alias = true;
                    break;
                }
            if (!alias)
                m_materials.push_back(std::move(entry));
        }
    }
    // Sorted by name in byte order; aliases follow their entries.
    std::vector<size_t> order(m_materials.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indices are sorted rather than entries, to know where each entry went. From C, A, B the
    // order is 1, 2, 0 and position is 2, 0, 1, so an alias of C moves from index 0 to 2.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return m_materials[a].material.GetName() < m_materials[b].material.GetName();
    });
    std::vector<MaterialEntry> sorted;
    std::vector<uint16_t> position(m_materials.size());
    for (size_t i = 0; i < order.size(); ++i) {
        position[order[i]] = uint16_t(i);
        sorted.push_back(std::move(m_materials[order[i]]));
    }
    m_materials = std::move(sorted);
    for (Alias& a : m_aliases)
        a.index = position[a.index];
    return true;
}

// The order of the steps matters: nodes are built with the collected materials at hand, levels
// need the nodes, and collision needs both the levels and the final material indices.
bool ExportContext::Init()
{
    if (!CollectMaterials())
        return false;
    // The meshes' geometry first, side by side (each mesh its own); the rest in the nodes' order.
    const auto& records = m_scene.Nodes();
    std::vector<std::unique_ptr<ZmfMesh>> meshes(records.size());
    std::vector<ZmfMesh*> ahead;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->kind == kKindMesh) {
            meshes[i] = std::make_unique<ZmfMesh>();
            if (meshes[i]->PrepareGeometry(*records[i], m_options))
                ahead.push_back(meshes[i].get());
        }
    Host::SideBySide(ahead.size(), [&](size_t i) { ahead[i]->BuildGeometry(); });
    // Face ordering waits until the nodes are built; OrderMeshFaces then does it for the meshes
    // that still have it due.
    for (const std::unique_ptr<ZmfMesh>& mesh : meshes)
        if (mesh)
            mesh->DeferFaceOrder();
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        if (record->kind == kKindHelper) {
            auto helper = std::make_unique<ZmfHelper>();
            if (helper->Init(*record, m_ip, m_options))
                m_nodes.push_back(std::move(helper));
            else
                ExportWarning("WARNING: Can't add helper object %s", record->exportName.c_str());
        } else if (record->kind == kKindMesh) {
            std::unique_ptr<ZmfMesh> mesh = std::move(meshes[i]);
            if (mesh->Build(*record, m_ip, m_options, *this))
                m_nodes.push_back(std::move(mesh));
            else
                ExportWarning("WARNING: Can't add mesh object %s", record->exportName.c_str());
        }
    }
    OrderMeshFaces();
    // Nothing to export is the driver's message, not a missing level.
    if (m_nodes.empty())
        return true;
    int maxLod = 0;
    for (const auto& n : m_nodes)
        maxLod = std::max(maxLod, n->lodIndex);
    // Empty levels are closed up: with nodes at levels 0 and 2, level 1 is warned about and level
    // 2 gets index 1.
    for (int level = 0; level <= maxLod; ++level) {
        ModelLod lod;
        for (const auto& n : m_nodes)
            if (n->lodIndex == level)
                lod.Add(n.get());
        if (lod.Nodes().empty()) {
            ExportWarning("WARNING: Lod %d have zero nodes. Must be inproper lod assignment.", level);
            continue;
        }
        lod.SetIndex(int(m_lods.size()));
        m_lods.push_back(std::move(lod));
    }
    // Reached when nodes exist but each has a negative level, which the loop from 0 does not pick
    // up.
    if (m_lods.empty()) {
        ExportFatal("Can't Create LODS. None found.");
        return false;
    }
    // WriteModel stores one node count for all levels, so a level that differs from the base stops
    // the export.
    for (size_t i = 1; i < m_lods.size(); ++i)
        if (!m_lods[i].CheckAgainstBase(m_lods[0]))
            return false;
    if (m_options.exportAnimationSet)
        m_lods[0].CollectAnimation(m_ip, m_options);
    for (ModelLod& lod : m_lods)
        if (!lod.Prepare(m_options))
            return false;
    // Must come before BuildCollision, which finds face materials by their final index.
    OptimizeMaterials();
    if (Settings().exportCollisionShapes)
        BuildCollision();
    BuildHelpers();
    return true;
}

void ExportContext::OrderMeshFaces()
{
    // Each mesh orders its own faces: side by side, unless a group lies outside the faces, when the
    // meshes take their turns so that the warning of that group comes on this thread.
    std::vector<ZmfMesh*> due;
    bool groupsInRange = true;
    for (const std::unique_ptr<ZmfNode>& n : m_nodes)
        if (auto* mesh = dynamic_cast<ZmfMesh*>(n.get()); mesh && mesh->FaceOrderDue()) {
            due.push_back(mesh);
            // Negative values are ruled out before the cast, as a negative int would become a huge
            // size_t and could wrap round in the sum.
            for (const MaterialGroup& g : mesh->groups)
                groupsInRange = groupsInRange && g.firstFace >= 0 && g.faceCount >= 0 &&
                                size_t(g.firstFace) + size_t(g.faceCount) <= mesh->faces.size();
        }
    if (due.empty())
        return;
    if (!groupsInRange) {
        for (ZmfMesh* mesh : due)
            mesh->FinishFaceOrder(m_ip);
        return;
    }
    // The bar names each mesh this thread takes, as the meshes in turn do, and counts the meshes done.
    if (m_ip)
        m_ip->ProgressStart(due.front()->FaceOrderTitle().c_str());
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> finished{0};
    // The meshes get a null interface here, so ordering on a worker thread does not touch the
    // host; only the calling thread moves the bar. The counter is atomic because several threads
    // may raise it. With 3 of 12 meshes done the bar shows 25.
    Host::SideBySide(due.size(), [&](size_t i) {
        if (m_ip && std::this_thread::get_id() == caller)
            m_ip->ProgressUpdate(int(100 * finished / due.size()), true, due[i]->FaceOrderTitle().c_str());
        due[i]->FinishFaceOrder(nullptr);
        ++finished;
    });
    if (m_ip)
        m_ip->ProgressEnd();
}

// The result is a position in m_surfaces. With no default surface the -1 turns into 65535, which
// AssignSurfaceIds then cuts to 255.
uint16_t ExportContext::FindCollisionMaterial(const Mtl* mtl) const
{
    for (size_t i = 0; i < m_surfaces.size(); ++i)
        if (!m_surfaces[i].isDefault && m_surfaces[i].mtl == mtl)
            return uint16_t(i);
    return uint16_t(m_defaultSurface);
}

// The reverse of the final numbering, used for mesh groups that already hold final indices. Unused
// entries are skipped, and an index that was not given out yields null. For merged materials it
// returns the entry they were merged into.
Mtl* ExportContext::MaterialOfFinalIndex(uint16_t index) const
{
    for (const MaterialEntry& e : m_materials)
        if (e.used && e.finalIndex == index)
            return e.mtl;
    return nullptr;
}

// Makes the shapes first, then the surface list, then the ids, then the set indices. A node with a
// skeleton property becomes a bone shape; the others become shapes of a base-level node. A failure
// skips that node only.
void ExportContext::BuildCollision()
{
    const ModelLod& base = m_lods[0];
    for (const auto& record : m_scene.CollisionShapes()) {
        INode* node = record->node;
        std::string ref;
        // A shape without a reference, or with self in upper or lower case, refers to the exported
        // node of its own name.
        if (!PropString(node, "Zmf.CollisionShape.Ref", ref) || Ascii::EqualsNoCase(ref, "self"))
            ref = node->GetName();
        std::string skeleton;
        if (PropString(node, "Zmf.CollisionShape.Skeleton", skeleton)) {
            auto* mesh = dynamic_cast<ZmfMesh*>(base.FindNodeByName(skeleton));
            if (!base.FindNodeByName(skeleton)) {
                ExportWarning("WARNING: Reference skeleton collision node <%s> not found", skeleton.c_str());
                continue;
            }
            CollisionSet* set = nullptr;
            for (const auto& s : m_boneSets)
                if (s->mesh == mesh && mesh)
                    set = s.get();
            // A new set is owned here until its first shape is attached, so a failed attempt
            // leaves no empty set behind.
            std::unique_ptr<CollisionSet> created;
            if (!set) {
                if (!mesh) {
                    ExportWarning("WARNING: Reference skeleton collision node <%s> is not mesh", skeleton.c_str());
                    continue;
                }
                if (!mesh->skin) {
                    ExportWarning("WARNING: Reference skeleton collision node <%s> contains no skeleton", skeleton.c_str());
                    continue;
                }
                created = std::make_unique<CollisionSet>(mesh);
                set = created.get();
            }
            if (!set->AttachBoneShape(node, m_ip, *this)) {
                ExportWarning("WARNING: Failed to attach collision bone <%s>", node->GetName());
                continue;
            }
            if (created)
                m_boneSets.push_back(std::move(created));
            continue;
        }
        ZmfNode* refNode = base.FindNodeByName(ref);
        if (!refNode) {
            ExportWarning("WARNING: Reference collision node <%s> not found", ref.c_str());
            continue;
        }
        auto shape = std::make_unique<CollisionShape>();
        // A reference that is a helper casts to null. Init can then still make a triangle mesh but
        // refuses a box, sphere or cylinder.
        if (!shape->Init(dynamic_cast<ZmfMesh*>(refNode), node, m_ip, *this)) {
            ExportWarning("WARNING: Failed to create collision node <%s>", node->GetName());
            continue;
        }
        m_shapes.push_back(std::move(shape));
    }
    // Surfaces: every material of the shapes' nodes once; one default surface for those without one.
    auto addSurfaces = [&](INode* node) {
        std::vector<Mtl*> list;
        NodeMaterials(node->GetMtl(), list);
        for (Mtl* m : list) {
            bool listed = false;
            for (const CollisionSurface& s : m_surfaces)
                listed = listed || (!s.isDefault && s.mtl == m);
            if (listed)
                continue;
            CollisionSurface s;
            // A material that names no surface type is covered by one default surface, added when
            // the first such material turns up. FindCollisionMaterial returns its index for
            // materials that are not listed.
            if (s.InitFromMaterial(m)) {
                m_surfaces.push_back(s);
            } else if (m_defaultSurface < 0) {
                CollisionSurface d;
                d.InitDefault();
                m_defaultSurface = int(m_surfaces.size());
                m_surfaces.push_back(d);
            }
        }
    };
    // Shapes and bone sets share one surface list, which must be complete before ids are given
    // out.
    for (const auto& shape : m_shapes)
        addSurfaces(shape->node);
    for (const auto& set : m_boneSets)
        for (const auto& shape : set->shapes)
            addSurfaces(shape->node);
    for (const auto& shape : m_shapes)
        shape->AssignSurfaceIds(*this);
    for (const auto& set : m_boneSets)
        for (const auto& shape : set->shapes)
            shape->AssignSurfaceIds(*this);
    // Set numbers become dense indices in order of first appearance; set 0 is always index 0.
    std::vector<int> numbers{0};
    for (const auto& shape : m_shapes) {
        // Set numbers 7, 0, 3, 7 give the list 0, 7, 3 and the indices 1, 0, 2, 1, with a count of
        // 3. The number read from the node is overwritten by its index.
        auto it = std::find(numbers.begin(), numbers.end(), shape->setId);
        if (it == numbers.end())
            it = numbers.insert(numbers.end(), shape->setId);
        shape->setId = int(it - numbers.begin());
    }
    m_setCount = int(numbers.size());
}

// Occluders stand alone and are made even without a level; bsp trees and shadow volumes hang on a
// base-level node and are tied to it by its index.
void ExportContext::BuildHelpers()
{
    for (INode* node : m_scene.Occluders()) {
        auto o = std::make_unique<Occluder>();
        if (o->Init(node, m_ip))
            m_occluders.push_back(std::move(o));
        else
            ExportWarning("WARNING: Failed to initialize occluder <%s>", node->GetName());
    }
    if (m_lods.empty())
        return;
    const ModelLod& base = m_lods[0];
    for (INode* node : m_scene.BspNodes()) {
        std::string ref;
        if (!PropString(node, "Zmf.Bsp.Ref", ref)) {
            ExportWarning("WARNING: Reference mesh not defined for bsptree <%s>", node->GetName());
            continue;
        }
        const ZmfNode* refNode = base.FindNodeByName(ref);
        if (!refNode) {
            ExportWarning("WARNING: Reference mesh <%s> not found for bsptree <%s>", ref.c_str(), node->GetName());
            continue;
        }
        int index = 0;
        // Needs no bounds check because the node was just found in this same level.
        while (base.Nodes()[size_t(index)] != refNode)
            ++index;
        auto tree = std::make_unique<BspTree>();
        if (tree->Init(node, m_ip, index))
            m_bsps.push_back(std::move(tree));
        else
            ExportWarning("WARNING: Failed to initialize bsp tree <%s>", node->GetName());
    }
    for (INode* node : m_scene.ShadowVolumes()) {
        std::string ref;
        if (!PropString(node, "Zmf.ShadowVolume.Ref", ref)) {
            ExportWarning("WARNING: Reference mesh not defined for shadow volume <%s>", node->GetName());
            continue;
        }
        const int index = base.FindNodeIndexByMaxName(ref);
        if (index < 0) {
            std::string condition;
            if (!(PropString(node, "Zmf.IsExport", condition) && Ascii::EqualsNoCase(condition, ref)))
                ExportWarning("WARNING: Reference mesh <%s> not found for shadow volume <%s>", ref.c_str(), node->GetName());
            continue;
        }
        auto* mesh = dynamic_cast<ZmfMesh*>(base.Nodes()[size_t(index)]);
        if (!mesh) {
            ExportWarning("WARNING: Shadow volumes can be defined only for meshes, <%s>", node->GetName());
            continue;
        }
        auto volume = std::make_unique<ShadowVolume>();
        if (!volume->Init(node, mesh, m_ip, m_options, *this)) {
            ExportWarning("WARNING: Failed to create shadow volume <%s>", node->GetName());
            continue;
        }
        volume->referenceIndex = index;
        m_shadowVolumes.push_back(std::move(volume));
    }
}

// Bone sets come first, ahead of the early return, so a model with only those still gets its CLSK
// chunks.
void ExportContext::WriteCollision(OutFile& f)
{
    for (const auto& set : m_boneSets)
        if (!set->shapes.empty()) {
            ChunkWriter c(f);
            c.Begin("CLSK");
            set->Write(f);
            c.End();
        }
    if (m_shapes.empty())
        return;
    if (!m_surfaces.empty()) {
        ChunkWriter c(f);
        c.Begin("CLMS");
        f.U32(256);
        f.U32(uint32_t(m_surfaces.size()));
        for (const CollisionSurface& s : m_surfaces) {
            ChunkWriter m(f);
            m.Begin("CMAT");
            s.Write(f);
            m.End();
        }
        c.End();
    }
    auto writeSet = [&](int index) {
        uint32_t count = 0;
        for (const auto& s : m_shapes)
            count += s->setId == index ? 1 : 0;
        if (count == 0) {
            ExportWarning("WARNING: Collision set %d contain zero shapes", index);
            return;
        }
        ChunkWriter c(f);
        c.Begin("COLS");
        f.U32(count);
        for (const auto& s : m_shapes)
            if (s->setId == index) {
                ChunkWriter shape(f);
                shape.Begin("CSHP");
                s->Write(f);
                shape.End();
            }
        c.End();
    };
    // A single set is written as a bare COLS chunk; several are wrapped in a CSET chunk.
    if (m_setCount <= 1) {
        writeSet(0);
        return;
    }
    ChunkWriter c(f);
    c.Begin("CSET");
    f.U32(uint32_t(m_setCount));
    for (int i = 0; i < m_setCount; ++i)
        writeSet(i);
    c.End();
}

// Clears, marks, numbers, then remaps: the meshes of all levels must have marked their materials
// before the first index is given. With three entries and the second unused, the final indices are
// 0, 0xFFFF and 1. The name order is kept, so a final index is also the place of the name in the
// SHDR chunk.
void ExportContext::OptimizeMaterials()
{
    for (MaterialEntry& e : m_materials) {
        e.used = false;
        e.finalIndex = 0xFFFF;
    }
    for (const ModelLod& lod : m_lods)
        for (ZmfNode* n : lod.Nodes())
            if (auto* mesh = dynamic_cast<ZmfMesh*>(n))
                mesh->MarkUsedMaterials(*this);
    uint16_t next = 0;
    for (MaterialEntry& e : m_materials) {
        if (e.used)
            e.finalIndex = next++;
        else if (m_options.showExportInfo)
            ExportWarning("Material <%s> not used. Not exported..", e.mtl ? e.mtl->GetName().c_str() : "");
    }
    for (const ModelLod& lod : m_lods)
        for (ZmfNode* n : lod.Nodes())
            if (auto* mesh = dynamic_cast<ZmfMesh*>(n))
                mesh->RemapMaterials(*this);
}

// Adds a block per level with a node block for each of its nodes. A helper gets just its class; a
// mesh adds its counts and static flag, and the skined key appears only when it applies.
void ExportContext::BuildInfoScript()
{
    Script* info = m_script.AddBlock("information");
    for (const ModelLod& lod : m_lods) {
        Script* block = info->AddBlock("lod");
        for (const ZmfNode* n : lod.Nodes()) {
            Script* node = block->AddBlock("node", n->name.c_str());
            const auto* mesh = dynamic_cast<const ZmfMesh*>(n);
            node->AddKey("class")->AddValue(T_STRING)->text = mesh ? "Mesh" : "Helper";
            if (!mesh)
                continue;
            node->AddKey("faces")->AddValue(T_INT)->intValue = int32_t(mesh->faces.size());
            node->AddKey("vertices")->AddValue(T_INT)->intValue = int32_t(mesh->vertices.size());
            node->AddKey("static")->AddValue(T_BOOL)->intValue = mesh->isStatic ? 1 : 0;
            if (mesh->IsSkinned())
                node->AddKey("skined")->AddValue(T_BOOL)->intValue = 1;
        }
    }
}

// The used material with the most variants sets the number of skin blocks, and those with fewer
// fall back to variant 0: with 3 and 1 variants there are skins 0, 1 and 2, and the second
// material repeats its first variant in each.
void ExportContext::WriteSkinsScript()
{
    int skins = 0;
    for (const MaterialEntry& e : m_materials)
        if (e.used)
            skins = std::max(skins, e.material.VariantCount());
    for (int i = 0; i < skins; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%d", i);
        Script* skin = m_script.AddBlock("skin", id);
        for (const MaterialEntry& e : m_materials)
            if (e.used)
                e.material.WriteScriptBlock(i < e.material.VariantCount() ? i : 0, *skin);
    }
}

// Writes the root chunk, then the script chunk after it, then saves, and copies textures last. A
// fatal report or a failed save returns false before the textures.
bool ExportContext::WriteModel(const std::string& path)
{
    std::string folder, name;
    SplitFilename(path, &folder, &name, nullptr);
    SetOutputFolder(folder);
    // The result of SaveAsWritten is not needed: when that save cannot begin, the bytes stay in
    // memory and Save writes them in one go.
    OutFile f;
    // A model is mostly on the device by the time its save flushes it.
    f.SaveAsWritten(path);
    size_t hint = 4096;
    for (const std::unique_ptr<ZmfNode>& n : m_nodes)
        if (const auto* mesh = dynamic_cast<const ZmfMesh*>(n.get()))
            hint += mesh->WriteSizeHint();
    f.Reserve(hint);
    ChunkWriter root(f);
    root.Begin("ZMF1");
    uint32_t used = 0;
    for (const MaterialEntry& e : m_materials)
        used += e.used ? 1 : 0;
    // Nodes per level: every level holds as many as the base (checked in Init).
    const uint32_t nodes = m_lods.empty() ? 0 : uint32_t(m_lods[0].Nodes().size());
    f.U32(203);
    f.U32(used);
    f.U32(nodes);
    f.U32(m_lods.empty() ? 0 : uint32_t(m_lods.size() - 1));
    if (used > 0) {
        ChunkWriter c(f);
        c.Begin("SHDR");
        for (const MaterialEntry& e : m_materials)
            if (e.used) {
                f.U32(uint32_t(e.material.GetName().size() + 1));
                f.Text(e.material.GetName());
            }
        c.End();
    }
    const TimeValue now = m_ip ? m_ip->GetTime() : 0;
    if (!m_lods.empty()) {
        Host::Box3 box;
        m_lods[0].ComputeBounds(now, box);
        ChunkWriter c(f);
        c.Begin("BBOX");
        WritePoint(f, box.pmin);
        WritePoint(f, box.pmax);
        c.End();
        const ExportSettings& s = Settings();
        // The step must be positive, or the loop over the frames would not end.
        if (s.animatedBoundingBox && s.boundingBoxStep > 0) {
            LinearController lo(kTrackVector), hi(kTrackVector);
            const int frames = m_options.GetMaxFrames();
            if (m_ip)
                m_ip->ProgressStart("Sample boundbox..");
            // With 100 frames and a step of 30 the samples fall on 0, 30, 60 and 90; the last
            // frame is not added.
            for (int offset = 0; offset < frames; offset += s.boundingBoxStep) {
                // Both tracks get a key per round, so checking one is enough. The warning gives
                // the last frame that was sampled.
                if (lo.NumKeys() == kMaxTrackKeys) {
                    ExportWarning("WARNING: Animated bounding box stops at frame %d: a track holds at most %d keys",
                                  offset - s.boundingBoxStep, kMaxTrackKeys);
                    break;
                }
                if (m_ip)
                    m_ip->ProgressUpdate(frames > 0 ? 100 * offset / frames : 100);
                const TimeValue t = now + offset * GetTicksPerFrame();
                Host::Box3 b;
                m_lods[0].ComputeBounds(t, b);
                lo.AddKey(t).vector = b.pmin;
                hi.AddKey(t).vector = b.pmax;
            }
            if (m_ip)
                m_ip->ProgressEnd();
            // Each track is reduced on its own, so the two can end with different numbers of keys.
            ReduceKeys(lo, Sampling().twoKeyReduction);
            ReduceKeys(hi, Sampling().twoKeyReduction);
            ChunkWriter a(f);
            a.Begin("BBAM");
            lo.Write(f);
            hi.Write(f);
            a.End();
        }
        for (ModelLod& lod : m_lods)
            lod.Write(f, folder, name, m_options);
    }
    if (Settings().exportCollisionShapes)
        WriteCollision(f);
    if (!m_occluders.empty()) {
        ChunkWriter c(f);
        c.Begin("OCLS");
        f.U32(uint32_t(m_occluders.size()));
        for (const auto& o : m_occluders) {
            ChunkWriter r(f);
            r.Begin("OCLR");
            o->Write(f);
            r.End();
        }
        c.End();
    }
    // Closed before the script, so ZTVS is a chunk beside ZMF1 and not part of its size.
    root.End();
    if (m_options.exportScript) {
        if (Settings().modelInformation)
            BuildInfoScript();
        WriteSkinsScript();
        ChunkWriter c(f);
        c.Begin("ZTVS");
        // Aligns the document to 4 bytes: at offset 1030 the pad is 2, and after the 4-byte pad
        // count and two zeros the text starts at 1036.
        const uint32_t pad = uint32_t((4 - f.Tell() % 4) % 4);
        f.U32(pad);
        f.Zeros(pad);
        const std::string doc = m_script.ToBytes(true, false);
        f.Bytes(doc.data(), doc.size());
        c.End();
    }
    // Checked before Save, so a fatal report leaves an older file in place: the save begun is
    // dropped when f goes out of scope.
    if (IsExportFatal())
        return false;
    if (!f.Save(path)) {
        ExportWarning("WARNING: Failed to create file <%s>", path.c_str());
        return false;
    }
    // Textures are copied only beside a model that was written.
    const ExportSettings& s = Settings();
    if (s.copyTextures) {
        // The separate texture folder is used only when it is both switched on and filled in;
        // otherwise textures go to the model's folder.
        const std::string& target = s.texturesDirectoryOn && !s.texturesDirectory.empty() ? s.texturesDirectory : folder;
        for (const MaterialEntry& e : m_materials)
            if (e.used)
                e.material.CopyTextures(target);
    }
    return true;
}

void ExportContext::Report() const
{
    ExportWarning("-------- Export information ---------------------------------------------------");
    for (const ModelLod& lod : m_lods)
        lod.Report();
    const char* dashes = "--------------------------------------------------------------------------------";
    if (!m_occluders.empty())
        ExportWarning("%s", dashes);
    for (size_t i = 0; i < m_occluders.size(); ++i)
        ExportWarning("Occluder %d: faces(%d), vertices(%d), edges(%d)", int(i) + 1, int(m_occluders[i]->faces.size()),
                      int(m_occluders[i]->vertices.size()), int(m_occluders[i]->edges.size()));
    if (!m_bsps.empty())
        ExportWarning("%s", dashes);
    for (size_t i = 0; i < m_bsps.size(); ++i)
        ExportWarning("BspTree %d used %d bytes", int(i) + 1, int(m_bsps[i]->GetUsedBytes()));
    if (!m_shadowVolumes.empty())
        ExportWarning("%s", dashes);
    // A shadow volume's faces are a flat index list, three entries to a face, hence the division
    // that the occluders above do without.
    for (size_t i = 0; i < m_shadowVolumes.size(); ++i)
        ExportWarning("ShadowVolume %d: faces(%d), vertices(%d), edges(%d)", int(i) + 1,
                      int(m_shadowVolumes[i]->faces.size() / 3), int(m_shadowVolumes[i]->vertices.size()),
                      int(m_shadowVolumes[i]->edges.size()));
    ExportWarning("%s", dashes);
}

}  // namespace Zint::ZintModel
