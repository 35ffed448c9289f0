// One placed use of a shared model: the chosen skin and LOD, which meshes are shown, one skeleton
// context per skinned mesh, the per-mesh local and world matrices, the animated box and the decal
// managers attached to it. Rebuilds itself when its model file is reloaded and tells its owner.
#pragma once

#include <cstdint>
#include <memory>

#include "Animation/Skeleton.h"
#include "MeshSystem/DecalManager.h"
#include "MeshSystem/ZmfFormat.h"
#include "MeshSystem/ZmfModelRef.h"
#include "math/Matrix.h"

namespace Zint {

class RenderServer;

class ZmfModelContext : public ZmfModelNotifier {
public:
    ZmfModelContext() = default;
    ~ZmfModelContext() override;
    ZmfModelContext(const ZmfModelContext&) = delete;
    ZmfModelContext& operator=(const ZmfModelContext&) = delete;

    // Acquires the model and binds to it; false (the instance stays empty) when it does not load or has
    // no meshes. An instance binds one model in its life.
    bool Load(const char* name, uint32_t options = 0);
    bool Bind();
    // An index past the last skin selects the last one; a negative index changes nothing. The instance
    // becomes a user of the new skin (loading its textures when asked) and leaves the old one.
    void SetSkin(int index, bool loadTextures = false);
    Skin* GetSkin() const;
    // Bit (i mod 32) set when mesh i has a group whose material in the current skin is alpha tested or blended.
    uint32_t GetAlphaMeshMask() const { return m_AlphaMask; }
    // The model's skins select their shaders (with skinning variants); remembered over reloads.
    void SelectShaders();
    // 0x1000000 while the current skin has LOD shaders.
    void UpdateSkinFlags();
    uint32_t GetFlags() const { return m_Flags; }
    static constexpr uint32_t kSkinHasLods = 0x1000000, kShadersSelected = 0x2000000;
    int GetSkinIndex() const { return m_Skin; }
    int GetNumSkins() const;
    void SetMeshVisible(int mesh, bool visible);
    bool IsMeshVisible(int mesh) const { return (m_VisibleMask >> (uint32_t(mesh) & 31)) & 1; }
    uint32_t GetVisibleMask() const { return m_VisibleMask; }
    void SetLod(int lod) { m_Lod = lod; }
    int GetLod() const { return m_Lod; }
    // Evaluates the skeleton contexts, then the local matrix of every visible mesh that is not static
    // (its tracks at time, or its rest transform), followed by its bone when it is attached to one;
    // the box follows the model's box tracks.
    void Animate(float time);
    // World matrices of the visible meshes: static and skinned meshes take the instance's matrix,
    // children follow their parent, others their local matrix times the instance's.
    void SetTransform(const Matrix& world);
    const Matrix& GetWorldMatrix(int mesh) const { return m_World[mesh]; }
    const Matrix& GetLocalMatrix(int mesh) const { return m_Local[mesh]; }
    bool UsesInlineMatrices() const { return m_Block == nullptr; }
    // Draws every visible LOD-0 mesh with groups and no skeleton at its world matrix, one draw per
    // group's render buffer, with whatever material state is set. Returns the draws made.
    int DrawImmediate(RenderServer& server) const;
    // One context per skinned mesh of the model in mesh order, at most zmf::kMaxSkeletonContexts.
    int GetNumSkeletonContexts() const { return m_NumContexts; }
    const SkeletonContext& GetSkeletonContext(int i) const { return m_Contexts[i]; }
    SkeletonContext& GetSkeletonContext(int i) { return m_Contexts[i]; }
    const Vector3& GetBoxMin() const { return m_BoxMin; }
    const Vector3& GetBoxMax() const { return m_BoxMax; }
    void SetOwnerNotifier(ZmfModelNotifier* owner) { m_Owner = owner; }
    // The decal managers attached to this instance; freed when it is destroyed or its model reloaded.
    InstanceDecalList& GetDecals() { return m_Decals; }
    // What the world queues the instance as: the batch id of its render groups (255 until set) and the
    // render condition its groups are drawn under. The render lists keep pointers to both for the frame.
    uint8_t& BatchId() { return m_BatchId; }
    uint32_t& RenderCondition() { return m_RenderCondition; }

    bool OnModelReload(ZmfModelRef* model, bool reloaded) override;
    ZmfModelRef* GetModel() const override { return m_ModelRef; }

private:
    int MeshCount() const;
    void FreeMatrices();

    InstanceDecalList m_Decals;
    ZmfModelRef* m_ModelRef = nullptr;
    int m_Skin = -1;
    int m_Lod = 0;
    uint32_t m_VisibleMask = 0xFFFFFFFFu;
    Matrix m_Inline[2];
    std::unique_ptr<Matrix[]> m_Block;  // world matrices, then local matrices
    Matrix* m_World = nullptr;
    Matrix* m_Local = nullptr;
    ZmfModelNotifier* m_Owner = nullptr;
    SkeletonContext m_Contexts[zmf::kMaxSkeletonContexts];
    int m_NumContexts = 0;
    uint32_t m_AlphaMask = 0;
    uint32_t m_Flags = 0;
    Vector3 m_BoxMin{0, 0, 0}, m_BoxMax{0, 0, 0};
    uint8_t m_BatchId = 255;
    uint32_t m_RenderCondition = 0;
};

}  // namespace Zint
