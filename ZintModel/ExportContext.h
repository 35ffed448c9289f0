// The export context: everything one model export builds from the enumerated scene and the option
// set (materials, export nodes, levels of detail, the script document) and the model file writer.
#pragma once

#include "ZintModel/BspTree.h"
#include "ZintModel/CollisionShape.h"
#include "ZintModel/ExportMaterial.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/ModelLod.h"
#include "ZintModel/Occluder.h"
#include "ZintModel/ZmfNode.h"

#include "Kernel/Script.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintModel {

class ExportContext {
public:
    ExportContext(SceneEnumerator& scene, ExportOptions& options);
    ~ExportContext();
    ExportContext(const ExportContext&) = delete;
    ExportContext& operator=(const ExportContext&) = delete;

    bool Init();
    bool HasNodes() const { return !m_nodes.empty(); }
    // Writes the model file. True when it was saved whole; with a fatal error pending nothing is
    // saved and an older file of that name stays as it was.
    bool WriteModel(const std::string& path);
    void Report() const;

    // The position of the material's entry, or the index of its alias, or 0xFFFF.
    uint16_t GetMaterialId(const Host::Mtl* mtl) const;
    void SetMaterialUsed(int index, bool used);
    uint16_t GetOptimizedMaterialId(int index);

    struct MaterialEntry {
        Host::Mtl* mtl = nullptr;
        ExportMaterial material;
        bool used = false;
        uint16_t finalIndex = 0xFFFF;
    };
    const std::vector<MaterialEntry>& Materials() const { return m_materials; }
    const std::vector<std::unique_ptr<ZmfNode>>& Nodes() const { return m_nodes; }
    const std::vector<ModelLod>& Lods() const { return m_lods; }
    const Script& GetScript() const { return m_script; }

    // The surface's position in the collision surface list, or the default surface's.
    uint16_t FindCollisionMaterial(const Host::Mtl* mtl) const;
    // The host material of a used material's final index (null when none has it).
    Host::Mtl* MaterialOfFinalIndex(uint16_t index) const;
    bool Verbose() const { return m_options.showExportInfo; }
    const std::vector<std::unique_ptr<CollisionShape>>& Shapes() const { return m_shapes; }
    const std::vector<CollisionSurface>& Surfaces() const { return m_surfaces; }
    const std::vector<std::unique_ptr<CollisionSet>>& BoneSets() const { return m_boneSets; }
    const std::vector<std::unique_ptr<Occluder>>& Occluders() const { return m_occluders; }
    const std::vector<std::unique_ptr<BspTree>>& BspTrees() const { return m_bsps; }
    const std::vector<std::unique_ptr<ShadowVolume>>& ShadowVolumes() const { return m_shadowVolumes; }
    int CollisionSetCount() const { return m_setCount; }

    // The materials of a node's material: Multi/Sub-Object gives its sub-materials, a Shell material
    // its sub-material 0.
    static void NodeMaterials(Host::Mtl* mtl, std::vector<Host::Mtl*>& out);

private:
    bool CollectMaterials();
    void OptimizeMaterials();
    void BuildInfoScript();
    void WriteSkinsScript();
    // The deferred face order of every built mesh (ZmfMesh::DeferFaceOrder).
    void OrderMeshFaces();
    void BuildCollision();
    void BuildHelpers();
    void WriteCollision(OutFile& f);

    SceneEnumerator& m_scene;
    ExportOptions& m_options;
    Host::Interface* m_ip;
    std::vector<std::unique_ptr<ZmfNode>> m_nodes;
    std::vector<ModelLod> m_lods;
    std::vector<MaterialEntry> m_materials;
    struct Alias {
        Host::Mtl* mtl;
        uint16_t index;
    };
    std::vector<Alias> m_aliases;
    Script m_script;
    std::vector<std::unique_ptr<CollisionShape>> m_shapes;
    std::vector<CollisionSurface> m_surfaces;
    int m_defaultSurface = -1;
    int m_setCount = 0;
    std::vector<std::unique_ptr<CollisionSet>> m_boneSets;
    std::vector<std::unique_ptr<Occluder>> m_occluders;
    std::vector<std::unique_ptr<BspTree>> m_bsps;
    std::vector<std::unique_ptr<ShadowVolume>> m_shadowVolumes;
};

}  // namespace Zint::ZintModel
