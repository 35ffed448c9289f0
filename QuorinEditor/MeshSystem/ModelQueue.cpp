// The render manager's view of models, meshes, skinning and materials, and the queue calls over it.
#include "MeshSystem/ModelQueue.h"

#include "Animation/Skeleton.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/SkinVertices.h"
#include "MeshSystem/ZmfModelContext.h"

#include <algorithm>

namespace Zint {

// ---- materials

Shader::Effect* RenderMaterialLink::GetEffect() const { return m_Material->GetShaderEffect(); }
uint32_t RenderMaterialLink::GetBlendMode() const { return m_Material->GetBlendMode(); }
uint32_t RenderMaterialLink::GetAlphaRef() const { return m_Material->GetAlphaRef(); }
// The alpha word is the material's whole diffuse colour, not just its alpha.
uint32_t RenderMaterialLink::GetAlphaWord() const { return m_Material->GetDiffuseColor(); }
uint32_t RenderMaterialLink::GetRenderId() const { return m_Material->GetRenderId(); }
uint32_t RenderMaterialLink::GetAnimationFrame() const { return m_Material->GetLastAnimatedFrame(); }
float RenderMaterialLink::GetSpecularStrength() const { return m_Material->GetSpecularStrength(); }
float RenderMaterialLink::GetSpecularGloss() const { return m_Material->GetSpecularGloss(); }
uint32_t RenderMaterialLink::GetSpecularKey() const { return m_Material->GetPackedSpecular(); }
const float* RenderMaterialLink::GetConstants() const { return m_Material->GetConstants(); }

// Translates the two animation bits into the render manager's own flags; other material flags are
// not passed on.
uint32_t RenderMaterialLink::GetFlags() const
{
    const uint32_t f = m_Material->GetFlags();
    return ((f & MATERIAL_ANIMATED) ? RM_MATERIAL_ANIMATED : 0u) |
           ((f & MATERIAL_ANIMATE_PER_OBJECT) ? RM_MATERIAL_ANIMATED_EVERY_FRAME : 0u);
}

Texture* RenderMaterialLink::GetTexture(int slot) const
{
    return slot >= 0 && slot < Material::MAX_NUM_TEXTURES ? m_Material->GetTexture(slot) : nullptr;
}

// Gathers the textures by name on the first call and returns the same array from then on. A
// texture name changed in the material later is not seen until the link is made again.
TextureArray* RenderMaterialLink::GetTextures()
{
    if (!m_TexturesGathered) {
        m_TexturesGathered = true;
        m_Textures.SetNumTextures(Material::MAX_NUM_TEXTURES);
        for (int i = 0; i < Material::MAX_NUM_TEXTURES; ++i)
            if (const char* name = m_Material->GetTextureName(i))
                m_Textures.SetTexture(i, name);
    }
    return &m_Textures;
}

const float* RenderMaterialLink::UpdateAnimation(const RenderMaterialTime& t, bool useConstants, bool useTextures)
{
    return m_Material->UpdateAnimation(t.time, t.time2, uint32_t(t.objectOffset), t.frame, useConstants, useTextures);
}

// ---- skinning

bool RenderSkinLink::HasPalettes() const { return m_Mesh->m_SkinInfo && m_Mesh->m_SkinInfo->GroupCount() > 0; }

// Does nothing without a skeleton or without palettes, so callers need not check HasPalettes
// first.
void RenderSkinLink::UploadPalette(IDirect3DDevice9* device, uint32_t reg, int group, SkeletonContext* skeleton) const
{
    if (skeleton && HasPalettes())
        m_Mesh->m_SkinInfo->UploadPaletteMatrices(reg, group, device, *skeleton);
}

void RenderSkinLink::SkinVertices(RenderableBuffer* buffer, int group, SkeletonContext* skeleton) const
{
    // The Zint:: prefix is needed, because inside this method the plain name would find the method
    // itself and not the free function.
    if (buffer && skeleton)
        Zint::SkinVertices(*skeleton, *m_Mesh, buffer, group);
}

// ---- models

RenderModelLink::RenderModelLink(std::string name, Mesh* meshes, int meshesPerLod, int lods,
                                 const std::vector<Skin*>& skins)
    : m_Name(std::move(name))
{
    Build(meshes, meshesPerLod, lods, skins);
}

// Collects the model's skins and the address of its first mesh, then builds as the other
// constructor does. The remaining meshes are reached by index from that address, so they must lie
// in one array, LOD after LOD.
RenderModelLink::RenderModelLink(const ZmfModelRef& model) : m_Name(model.GetName())
{
    std::vector<Skin*> skins;
    for (int i = 0; i < model.GetNumSkins(); ++i)
        skins.push_back(&model.GetSkin(i));
    Mesh* meshes = model.HasMeshes() && model.GetNumMeshes() > 0 ? &model.GetMesh(0, 0) : nullptr;
    Build(meshes, model.GetNumMeshes(), model.GetNumLods(), skins);
}

// Sets up the tables that GetMesh and GetMaterial read. The link keeps plain pointers to meshes
// and materials and owns neither, so it must be dropped before they go away.
void RenderModelLink::Build(Mesh* meshes, int meshesPerLod, int lods, const std::vector<Skin*>& skins)
{
    m_Meshes = meshes;
    m_MeshesPerLod = meshes ? std::max(meshesPerLod, 0) : 0;
    // Missing meshes or a count of zero or less bring the total to zero, and GetMesh then answers
    // with the empty description.
    m_NumLods = meshes && m_MeshesPerLod > 0 ? std::max(lods, 0) : 0;
    const size_t total = size_t(m_MeshesPerLod) * size_t(m_NumLods);
    // These three run in parallel, one entry per mesh over all LODs. They are sized only here, so
    // a description handed out by GetMesh stays at its address for the link's life.
    m_Descs.resize(total);
    m_Groups.resize(total);
    m_Skins.resize(total);
    for (size_t i = 0; i < total; ++i) {
        const Mesh& mesh = m_Meshes[i];
        // Meshes with neither a skeleton nor skin info keep a null entry, which GetMesh passes on
        // as no skin.
        if (mesh.m_Skeleton || mesh.m_SkinInfo)
            m_Skins[i] = std::make_unique<RenderSkinLink>(&mesh);
    }
    for (Skin* skin : skins) {
        // The entry is added even for a null skin, so skin numbers still line up with the caller's
        // list.
        auto& links = m_Materials.emplace_back();
        for (int m = 0; skin && m < skin->GetNumMaterials(); ++m)
            links.push_back(std::make_unique<RenderMaterialLink>(skin->GetMaterial(m)));
    }
}

// Fills the description from the mesh on each call, so changed groups, buffers or scale show up
// without a new link. The next call for the same mesh overwrites it. An index out of range gives a
// shared empty description.
const RenderMeshDesc& RenderModelLink::GetMesh(int lod, int index) const
{
    static const RenderMeshDesc kEmpty;
    if (lod < 0 || lod >= m_NumLods || index < 0 || index >= m_MeshesPerLod)
        return kEmpty;
    // With 5 meshes per LOD, mesh 3 of LOD 2 is entry 2 * 5 + 3 = 13.
    const size_t at = size_t(lod) * size_t(m_MeshesPerLod) + size_t(index);
    const Mesh& mesh = m_Meshes[at];
    std::vector<RenderMeshGroupDesc>& groups = m_Groups[at];
    groups.resize(size_t(mesh.GetNumMeshGroups()));
    for (size_t g = 0; g < groups.size(); ++g) {
        const MeshGroup& mg = mesh.GetMeshGroup(int(g));
        groups[g] = {mg.RenderBuffer, mg.MaterialID, mg.Center};
    }
    RenderMeshDesc& d = m_Descs[at];
    // Taken after the resize above, which may have moved the groups.
    d.groups = groups.data();
    d.numGroups = int(groups.size());
    d.skinned = mesh.m_Skeleton != nullptr;
    d.skin = m_Skins[at].get();
    d.scaledPositions = (mesh.GetFlags() & MESH_FLAG_SCALED) != 0;
    d.positionScale = mesh.m_Scale;
    return d;
}

// Tells whether this link still describes the model, by comparing counts, the first mesh's address
// and each material pointer. What is inside the meshes is not compared, since GetMesh reads that
// anew.
bool RenderModelLink::Matches(const ZmfModelRef& model) const
{
    // The counts are compared first because the loops below index the model and the link with the
    // same numbers.
    if (!model.HasMeshes() || model.GetNumMeshes() != m_MeshesPerLod || model.GetNumLods() != m_NumLods ||
        model.GetNumSkins() != GetNumSkins() || (m_MeshesPerLod > 0 && &model.GetMesh(0, 0) != m_Meshes))
        return false;
    for (int i = 0; i < GetNumSkins(); ++i) {
        const Skin& skin = model.GetSkin(i);
        if (skin.GetNumMaterials() != GetNumMaterials(i))
            return false;
        for (int m = 0; m < skin.GetNumMaterials(); ++m)
            if (m_Materials[size_t(i)][size_t(m)]->GetMaterial() != skin.GetMaterial(m))
                return false;
    }
    return true;
}

int RenderModelLink::GetNumMaterials(int skin) const
{
    return skin >= 0 && skin < GetNumSkins() ? int(m_Materials[size_t(skin)].size()) : 0;
}

// A skin out of range has zero materials, so the first test covers it too. A link whose material
// is null is reported as null, because the link's getters use the material without checking it.
IRenderMaterial* RenderModelLink::GetMaterial(int skin, int index) const
{
    if (index < 0 || index >= GetNumMaterials(skin))
        return nullptr;
    RenderMaterialLink* link = m_Materials[size_t(skin)][size_t(index)].get();
    return link && link->GetMaterial() ? link : nullptr;
}

// ---- queueing

ModelQueue::ModelQueue() { ZmfModelRef::AddNotifier(this); }

// Undoes the registration made in the constructor, so no reload notice is sent to a destroyed
// queue.
ModelQueue::~ModelQueue() { ZmfModelRef::RemoveNotifier(this); }

// Links are kept per model address and made again when the model no longer matches. The returned
// pointer is good only until the link is replaced or forgotten, so it should be fetched for each
// use.
const RenderModelLink* ModelQueue::GetLink(const ZmfModelRef* model)
{
    if (!model || !model->HasMeshes())
        return nullptr;
    // For a model not seen before this adds an empty entry, which the next lines fill.
    std::unique_ptr<RenderModelLink>& link = m_Links[model];
    if (!link || !link->Matches(*model))
        link = std::make_unique<RenderModelLink>(*model);
    return link.get();
}

// Drops the link of one model, or every link when model is null.
void ModelQueue::Forget(const ZmfModelRef* model)
{
    if (model)
        m_Links.erase(model);
    else
        m_Links.clear();
}

// A link holds plain pointers into the model's meshes and materials, so it is dropped on a reload
// and made again by the next GetLink.
bool ModelQueue::OnModelReload(ZmfModelRef* model, bool)
{
    Forget(model);
    return true;
}

// Queues one placed instance. A negative skin index, a model without meshes or an empty first LOD
// queues nothing.
void ModelQueue::AddModelContext(RenderManager& manager, ZmfModelContext& instance, const RenderParams& params,
                                 const Matrix* inverse, int lod)
{
    if (instance.GetSkinIndex() < 0)
        return;
    const RenderModelLink* link = GetLink(instance.GetModel());
    if (!link || link->GetNumMeshes(0) <= 0)
        return;
    RenderInstanceDesc d;
    d.model = link;
    d.skin = instance.GetSkinIndex();
    // The description points at the instance's own matrices, skeletons, batch id and condition;
    // none of them are copied here.
    d.worlds = &instance.GetWorldMatrix(0);
    d.visibleMask = instance.GetVisibleMask();
    // The k-th skinned mesh is animated by the instance's k-th skeleton context.
    static_assert(zmf::kMaxSkeletonContexts <= RM_MAX_SKELCONTEXTS);
    for (int k = 0; k < instance.GetNumSkeletonContexts(); ++k)
        d.skeletons[k] = &instance.GetSkeletonContext(k);
    d.batchId = &instance.BatchId();
    d.condition = &instance.RenderCondition();
    manager.AddModelContext(&d, &params, inverse, lod);
}

// Queues a model without an instance: the caller supplies the matrices, skin and condition
// directly. A model without meshes has no link and is passed over silently.
void ModelQueue::AddModel(RenderManager& manager, const ZmfModelRef& model, const Matrix* transforms, int skin,
                          const RenderParams& params, const uint32_t* renderCondition, const Matrix* inverse, int lod)
{
    if (const RenderModelLink* link = GetLink(&model))
        manager.AddModel(link, transforms, skin, &params, renderCondition, inverse, lod);
}

} // namespace Zint
