// What the render manager needs of the models it queues, declared here so that the render system does
// not depend on the model layer: a material, the skinning of a mesh, a mesh with its groups, and a model
// with its levels of detail and skins. The model layer adapts its meshes and materials to these.
#pragma once

#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

class IDirect3DDevice9;

namespace Zint {

class RenderableBuffer;
class SkeletonContext; // an instance's skeleton, of the model layer; only passed through here
class Texture;
class TextureArray;

namespace Shader {
class Effect;
}

// Material blend modes.
enum : uint32_t {
    RM_BLEND_NONE = 0,
    RM_BLEND_ALPHATEST = 1,
    RM_BLEND_ALPHABLEND = 2,
    RM_BLEND_ADDITIVE = 3,
    RM_BLEND_ADDITIVEBLUR = 4,
};

// Material flags the draw loop reads.
enum : uint32_t {
    RM_MATERIAL_ANIMATED = 0x20,
    RM_MATERIAL_ANIMATED_EVERY_FRAME = 0x80,
};

// When a material is animated for a draw.
struct RenderMaterialTime {
    float time = 0;
    float time2 = 0;
    float objectOffset = 0; // per instance, 0 .. 65535
    uint32_t frame = 0;
};

class IRenderMaterial {
public:
    virtual Shader::Effect* GetEffect() const = 0;
    virtual uint32_t GetBlendMode() const = 0;
    virtual uint32_t GetAlphaRef() const = 0;
    // Top byte: the material's alpha (blended modes) or bloom value.
    virtual uint32_t GetAlphaWord() const = 0;
    // 0 = none.
    virtual uint32_t GetRenderId() const = 0;
    virtual uint32_t GetFlags() const = 0;
    // The frame of the last animation update.
    virtual uint32_t GetAnimationFrame() const = 0;
    virtual float GetSpecularStrength() const = 0;
    virtual float GetSpecularGloss() const = 0;
    // Changes whenever the specular strength or gloss changes.
    virtual uint32_t GetSpecularKey() const = 0;
    // Slot 0 is the first texture; null outside the slots.
    virtual Texture* GetTexture(int slot) const = 0;
    virtual TextureArray* GetTextures() = 0;
    // The default constant block (16 floats) or null.
    virtual const float* GetConstants() const = 0;
    // Advances the material's animation for the frame and returns the constant block to use.
    virtual const float* UpdateAnimation(const RenderMaterialTime& time, bool useConstants, bool useTextures) = 0;

protected:
    ~IRenderMaterial() = default;
};

// Skinning of one mesh from an instance's skeleton.
class IRenderSkin {
public:
    // True when the mesh has bone palettes (skinned by the vertex shader).
    virtual bool HasPalettes() const = 0;
    // Uploads the palette of mesh group `group` to the vertex shader constants from `reg`.
    virtual void UploadPalette(IDirect3DDevice9* device, uint32_t reg, int group, SkeletonContext* skeleton) const = 0;
    // Skins the group's vertices on the processor into the buffer.
    virtual void SkinVertices(RenderableBuffer* buffer, int group, SkeletonContext* skeleton) const = 0;

protected:
    ~IRenderSkin() = default;
};

// One mesh group: its buffer (null: not drawn), the index of its material in the skin, its centre.
struct RenderMeshGroupDesc {
    RenderableBuffer* buffer = nullptr;
    uint32_t materialIndex = 0;
    Vector3 centre;
};

// One mesh of a model.
struct RenderMeshDesc {
    const RenderMeshGroupDesc* groups = nullptr;
    int numGroups = 0;
    bool skinned = false;          // uses a skeleton context of the instance
    const IRenderSkin* skin = nullptr; // how it is skinned; null when not skinned
    bool scaledPositions = false;  // positions stored divided by positionScale
    Vector3 positionScale{1, 1, 1};
};

// A model: the meshes of every level of detail and the materials of every skin.
class IRenderModel {
public:
    virtual const char* GetName() const = 0;
    virtual int GetNumLods() const = 0;
    virtual int GetNumMeshes(int lod) const = 0;
    virtual const RenderMeshDesc& GetMesh(int lod, int index) const = 0;
    virtual int GetNumSkins() const = 0;
    virtual int GetNumMaterials(int skin) const = 0;
    // Null when the skin has no material there.
    virtual IRenderMaterial* GetMaterial(int skin, int index) const = 0;

protected:
    ~IRenderModel() = default;
};

inline constexpr int RM_MAX_SKELCONTEXTS = 3;

// A placed instance of a model.
struct RenderInstanceDesc {
    const IRenderModel* model = nullptr;
    int skin = 0;                     // negative: not drawn
    const Matrix* worlds = nullptr; // one per mesh of the LOD drawn
    uint32_t visibleMask = 0xFFFFFFFFu; // bit i mod 32: mesh i drawn
    SkeletonContext* skeletons[RM_MAX_SKELCONTEXTS] = {};
    uint8_t* batchId = nullptr;
    const uint32_t* condition = nullptr;
};

} // namespace Zint
