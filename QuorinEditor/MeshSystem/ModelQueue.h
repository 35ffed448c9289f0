// Queueing models into the render manager: the render side's view of a model (meshes of every LOD,
// their groups, skinning, and the materials of every skin), and the queue calls for placed instances
// and for models drawn with the caller's matrices.
#pragma once

#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/IRenderable.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/TextureArray.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zint {

class Material;
class Mesh;
class Skin;
class ZmfModelContext;

// A material as the render manager reads it.
class RenderMaterialLink final : public IRenderMaterial {
public:
    explicit RenderMaterialLink(Material* material) : m_Material(material) {}
    Shader::Effect* GetEffect() const override;
    uint32_t GetBlendMode() const override;
    uint32_t GetAlphaRef() const override;
    uint32_t GetAlphaWord() const override;
    uint32_t GetRenderId() const override;
    uint32_t GetFlags() const override;
    uint32_t GetAnimationFrame() const override;
    float GetSpecularStrength() const override;
    float GetSpecularGloss() const override;
    uint32_t GetSpecularKey() const override;
    Texture* GetTexture(int slot) const override;
    // The material's textures by name, gathered on first use.
    TextureArray* GetTextures() override;
    const float* GetConstants() const override;
    const float* UpdateAnimation(const RenderMaterialTime& time, bool useConstants, bool useTextures) override;
    Material* GetMaterial() const { return m_Material; }

private:
    Material* m_Material;
    TextureArray m_Textures;
    bool m_TexturesGathered = false;
};

// The skinning of one mesh: its bone palettes when it has them, else the processor path.
class RenderSkinLink final : public IRenderSkin {
public:
    explicit RenderSkinLink(const Mesh* mesh) : m_Mesh(mesh) {}
    bool HasPalettes() const override;
    void UploadPalette(IDirect3DDevice9* device, uint32_t reg, int group, SkeletonContext* skeleton) const override;
    void SkinVertices(RenderableBuffer* buffer, int group, SkeletonContext* skeleton) const override;

private:
    const Mesh* m_Mesh;
};

// The render manager's view of one model. Mesh groups are read from the meshes at every queue call,
// so recreated buffers are seen; materials are linked once per skin.
class RenderModelLink final : public IRenderModel {
public:
    // meshes: lods x meshesPerLod, LOD 0 first.
    RenderModelLink(std::string name, Mesh* meshes, int meshesPerLod, int lods, const std::vector<Skin*>& skins);
    explicit RenderModelLink(const ZmfModelRef& model);

    const char* GetName() const override { return m_Name.c_str(); }
    int GetNumLods() const override { return m_NumLods; }
    int GetNumMeshes(int lod) const override { return lod >= 0 && lod < m_NumLods ? m_MeshesPerLod : 0; }
    const RenderMeshDesc& GetMesh(int lod, int index) const override;
    int GetNumSkins() const override { return int(m_Materials.size()); }
    int GetNumMaterials(int skin) const override;
    IRenderMaterial* GetMaterial(int skin, int index) const override;
    // False when the model's meshes or skins are no longer those the link was made from.
    bool Matches(const ZmfModelRef& model) const;

private:
    void Build(Mesh* meshes, int meshesPerLod, int lods, const std::vector<Skin*>& skins);

    std::string m_Name;
    Mesh* m_Meshes = nullptr;
    int m_MeshesPerLod = 0;
    int m_NumLods = 0;
    mutable std::vector<RenderMeshDesc> m_Descs;
    mutable std::vector<std::vector<RenderMeshGroupDesc>> m_Groups;
    std::vector<std::unique_ptr<RenderSkinLink>> m_Skins; // per mesh, null when not skinned
    std::vector<std::vector<std::unique_ptr<RenderMaterialLink>>> m_Materials;
};

// Queues model instances into a render manager, keeping one link per model until the model is reloaded.
class ModelQueue : public ZmfModelNotifier {
public:
    ModelQueue();
    ~ModelQueue() override;
    ModelQueue(const ModelQueue&) = delete;
    ModelQueue& operator=(const ModelQueue&) = delete;

    // Every visible mesh group of the placed instance, with its skin, world matrices and skeleton
    // contexts, under its batch id (unless the params give one) and render condition. The groups point
    // into the instance until the manager is cleared.
    void AddModelContext(RenderManager& manager, ZmfModelContext& instance, const RenderParams& params,
                         const Matrix* inverse, int lod);
    // Every mesh group of the model with the caller's matrices (one per mesh of the LOD) and skin.
    void AddModel(RenderManager& manager, const ZmfModelRef& model, const Matrix* transforms, int skin,
                  const RenderParams& params, const uint32_t* renderCondition, const Matrix* inverse, int lod);

    // The link of a model, made on first use (and anew when the model's meshes or skins changed); null
    // for a model without meshes. Owners call Forget before they release the last reference of a model.
    const RenderModelLink* GetLink(const ZmfModelRef* model);
    void Forget(const ZmfModelRef* model);
    int GetNumLinks() const { return int(m_Links.size()); }

    bool OnModelReload(ZmfModelRef* model, bool reloaded) override;
    ZmfModelRef* GetModel() const override { return nullptr; }

private:
    std::unordered_map<const ZmfModelRef*, std::unique_ptr<RenderModelLink>> m_Links;
};

} // namespace Zint
