// The terrain's drawing on the render server: the effect named by g_terrain_shaderid, the dynamic
// vertex and index buffers of a frame, the main pass, the whole-terrain special pass, per-light node
// passes and the two debug views. Registered with the World's render path as its IRenderTerrain.
#pragma once

#include "World/Render/RenderTerrain.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/Render/TerrainRenderer.h"

#include <memory>
#include <string>

namespace Zint {

class IndexBubble;
class RenderServer;
class Texture;
class VertexBubble;
class TextureArray;
namespace Shader {
class Effect;
class Pass;
}

class TerrainDrawer final : public IRenderTerrain {
public:
    explicit TerrainDrawer(Terrain& terrain);
    ~TerrainDrawer() override;

    void DrawTerrain(World& world, Camera& camera, const Matrix& viewProjection, uint32_t frame) override;
    void ReleaseRenderResources() override;
    int CollectTerrainNodes(World& world, Camera& camera, uint32_t frame) override;
    int GetNumTerrainNodes() const override { return m_Renderer.GetNumRenderLeafs(); }
    Box3 GetTerrainNodeBox(int node) const override;
    void SetTerrainNode(int node, int tag, uint32_t variant, int split) override;
    int GetTerrainNodeTag(int node) const override;
    uint32_t GetTerrainNodeVariant(int node) const override;
    int GetTerrainNodeSplit(int node) const override;
    bool TerrainHasLayers() const override { return !m_Terrain.m_Textures.empty(); }
    bool TerrainHasLightmap() const override { return m_Environment.GetLightmapTexture() != nullptr; }
    void SetTerrainShader(uint32_t variant) override { SetShader(variant, 0); }
    void SetTerrainShaderMatrix(int index, const Matrix& matrix) override { SetShaderMatrix(index, matrix); }
    bool DrawTerrainNodes(Camera& camera, const Matrix& viewProjection, const std::function<bool(int)>& keep) override;
    int DrawTerrainLightPass(Camera& camera, const Box3& box, const std::function<bool(const Box3&)>& inside,
                             int maxNodes, uint32_t variant, const float* constants) override;

    // The steps, in frame order.
    bool CreateDynamicBuffers();
    void LoadShader(const char* name);
    void SetShader(uint32_t mask, uint8_t variant);
    bool PrepareRender();
    void Render(Camera& camera, const Matrix& viewProjection);
    void RenderSpecial(Camera& camera, const Matrix& viewProjection, int specialId);
    void RenderPass(Camera& camera, uint32_t mask, TerrainQuadNode* const* nodes, int count,
                    const float* objectConstants, TextureArray* objectTextures);
    void SetShaderMatrix(int index, const Matrix& matrix);

    TerrainRenderer& GetRenderer() { return m_Renderer; }
    TerrainEnvironment& GetEnvironment() { return m_Environment; }
    Shader::Effect* GetEffect() const { return m_Effect; }
    const float* GetFogVector() const { return m_Fog; }
    int GetDraws() const { return m_Draws; }

private:
    struct Constants;
    bool FillBuffers(bool passList);
    void BindBuffers(RenderServer& rs);
    void LoadAmbient();
    void SetPassConstants(Shader::Pass& pass, TerrainDraw draw, const Camera& camera, const Matrix& wvpT,
                          const Matrix* viewT);
    void BindMaterial(Shader::Pass& pass, int material, TerrainDraw draw, float& lastScale);
    void DrawNode(const TerrainRenderNode& node);
    void DrawVertexColours();
    void DrawChannel(int channel);

    Terrain& m_Terrain;
    TerrainRenderer m_Renderer;
    TerrainEnvironment m_Environment;
    Shader::Effect* m_Effect = nullptr;
    std::string m_EffectName;
    bool m_Loaded = false;
    uint32_t m_ConditionMask = 0;
    uint8_t m_Variant = 0;
    Shader::RenderState* m_RenderState = nullptr;
    int m_CompoundMask = -1;
    int m_MapCoords = -1;
    float m_Fog[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float m_Detail[4] = {};
    float m_Ambient[4] = {};
    Matrix m_ShaderMatrices[2];
    VertexBubble* m_VertexBubble = nullptr;
    IndexBubble* m_IndexBubble = nullptr;
    Texture* m_DefaultNormalMap = nullptr;
    int m_Draws = 0;
    uint32_t m_Stamp = 0;   // of the last collection
};

// Registers the terrain drawing with the World's render path (it draws the World's terrain record) and
// the level files' terrain settings (kept in that drawer's environment).
void RegisterTerrainRenderPath();
// Also forgets the drawer; its render resources must have been given back.
void UnregisterTerrainRenderPath();
// Gives back everything the render path's drawer holds from the render server (buffers, effect,
// textures, the environment's lightmap) and forgets the drawer; the path stays registered. Called
// before the server goes: a texture kept past it would be deleted by the server and released again.
void ReleaseTerrainRenderPath();
// The drawer of the last frame's terrain (null before the first frame).
TerrainDrawer* GetTerrainRenderPathDrawer();
// The environment settings of the World's (g_WorldSg) terrain, whose drawer is made when it is first
// asked; null without a World, a terrain part or the registered render path.
TerrainEnvironment* GetWorldTerrainEnvironment();

} // namespace Zint
