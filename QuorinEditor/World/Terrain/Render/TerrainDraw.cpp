/*
 * Draws the terrain through Direct3D 9, from the choice of visible quad tree leafs to the draw
 * calls. The renderer collects leafs into entries and builds sorted nodes from them, FillBuffers
 * copies their triangles into one shared pair of dynamic buffers, and the render methods walk the
 * nodes by shader state, pass and material. DrawTerrain does this in one call, while the render
 * path can collect first, tag the entries and then draw chosen ones or add light passes. Since the
 * main list and the pass list use the same buffers, a draw must follow its own fill. The last part
 * connects a drawer for the World's terrain to the render path and settings interfaces.
 */
#include "World/Terrain/Render/TerrainDraw.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderKeys.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/TextureArray.h"
#include "RenderSystem/VertexDeclaration.h"
#include "Visibility/Camera.h"
#include "World/Terrain/TerrainPart.h"
#include "World/RenderView.h"
#include "World/TerrainSettings.h"
#include "World/World.h"

#include <cstring>

namespace Zint {

namespace {

constexpr int kDynamicKind = 2;

// The position in the name table is the number the shader objects use to look up a register. A
// name that is not in the table gives -1.
int Register(const char* const* names, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}

// Gives kNoShaderRegister for a pass without a vertex shader, so callers need just one test before
// they upload.
uint16_t VsRegister(const Shader::Pass& pass, const char* name)
{
    const VertexShader* vs = pass.GetVertexShaderObject();
    return vs ? vs->GetRegister(Register(kVertexShaderConstantNames, kVertexShaderRegisters, name)) : kNoShaderRegister;
}

uint16_t PsRegister(const Shader::Pass& pass, const char* name)
{
    const PixelShader* ps = pass.GetPixelShaderObject();
    return ps ? ps->GetRegister(Register(kPixelShaderConstantNames, kPixelShaderRegisters, name)) : kNoShaderRegister;
}

// Direct3D takes float render states as the raw bits in a DWORD, and a plain conversion would pass
// a rounded integer instead. 1.0f becomes 0x3F800000.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// The editor's vertex shader reads the server's world-view-projection, uploaded when the world
// transform is set while that shader is bound.
void BindEditorVertexShader(RenderServer& rs)
{
    rs.SetVertexShader(rs.GetEditorVertexShader());
    Matrix identity;
    identity.SetIdentity();
    rs.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
}

// Direct3D matrices multiply row vectors, so after the transpose each constant register holds one
// column and the shader can get an output component from one dot product.
Matrix Transposed(const Matrix& m)
{
    Matrix t = m;
    t.Transpose();
    return t;
}

} // namespace

// The renderer and the environment are tied to the same terrain, which must outlive the drawer.
TerrainDrawer::TerrainDrawer(Terrain& terrain) : m_Terrain(terrain), m_Renderer(terrain), m_Environment(terrain) {}

// The render server's pools own the buffers; they are given back through ReleaseRenderResources
// while the server lives.
TerrainDrawer::~TerrainDrawer() = default;

// Gives back what CreateDynamicBuffers and LoadShader took. Each pointer is cleared afterwards, so
// a second call does nothing, and clearing m_Loaded makes the next draw or collect create
// everything again. The render state came from the effect and is just forgotten along with it.
void TerrainDrawer::ReleaseRenderResources()
{
    if (m_VertexBubble)
        m_VertexBubble->GetVertexPool()->FreeBubble(m_VertexBubble);
    if (m_IndexBubble)
        m_IndexBubble->GetIndexPool()->FreeBubble(m_IndexBubble);
    m_VertexBubble = nullptr;
    m_IndexBubble = nullptr;
    if (m_Effect)
        m_Effect->Release();
    m_Effect = nullptr;
    m_RenderState = nullptr;
    if (m_DefaultNormalMap)
        m_DefaultNormalMap->Release();
    m_DefaultNormalMap = nullptr;
    m_Loaded = false;
}

bool TerrainDrawer::CreateDynamicBuffers()
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->GetDevice())
        return false;
    // Set only once a device exists, so a call made too early is tried again by the next draw. A
    // bubble that could not be made after this point is caught in FillBuffers.
    m_Loaded = true;
    if (!m_VertexBubble)
        m_VertexBubble = rs->NewVertexBubble(kDynamicKind, 36, 1);
    if (!m_IndexBubble)
        m_IndexBubble = rs->NewIndexBubble(kDynamicKind, 3);
    if (g_terrain_shaderid.GetString()[0])
        LoadShader(g_terrain_shaderid.GetString());
    if (!m_DefaultNormalMap) {
        // Stands in for materials without a normal map. If the file cannot be loaded, a solid
        // texture takes its name, with a colour that stands for an undisturbed normal, so those
        // materials look flat.
        m_DefaultNormalMap = rs->LoadTexture("textures:defaultnormalmap.bmp");
        if (!m_DefaultNormalMap)
            m_DefaultNormalMap = rs->CreateSolidTexture("textures:defaultnormalmap.bmp", 0xFF7F7FFFu, 16);
    }
    return m_VertexBubble && m_IndexBubble;
}

// Replaces the effect and looks up the shared parameters Render fills in. The old effect is
// released first, so a null, empty or unknown name leaves the drawer without an effect, and
// PrepareRender then refuses to draw.
void TerrainDrawer::LoadShader(const char* name)
{
    if (m_Effect)
        m_Effect->Release();
    m_Effect = nullptr;
    m_RenderState = nullptr;
    m_EffectName = name ? name : "";
    if (m_EffectName.empty())
        return;
    m_Effect = Shader::Effect::Get(name, 0);
    if (!m_Effect) {
        LogPrint("WARNING: Failed to set terrain shader <%s>", name);
        return;
    }
    m_ConditionMask = m_Terrain.m_ShaderConditions;
    m_RenderState = m_Effect->GetRenderState(m_ConditionMask);
    Shader::Parameters& params = Shader::GetCommonParameters();
    // The index stays valid for Render only when it is 0 or more; -1 means the lightmap is not
    // passed to the shaders.
    m_CompoundMask = params.FindTextureIndex("CompoundMask");
    if (m_CompoundMask >= 0) {
        // Only a plain global texture with a slot of its own can take the lightmap.
        const Shader::TextureParam& p = params.m_Textures[size_t(m_CompoundMask)];
        if (p.SlotId != Shader::SLOT_CONSTANT || p.TextureIndex >= params.m_ConstTextures.GetNumTextures())
            m_CompoundMask = -1;
    }
    if (m_CompoundMask < 0)
        LogPrint("WARNING: Failed to find terrain 'CompoundMask' sampler..");
    m_MapCoords = params.FindVector("TerrainMapCoords");
    if (m_MapCoords < 0)
        LogPrint("WARNING: Failed to find terrain shader handle 'TerrainMapCoords'");
}

// Chooses the state for a condition mask and returns at once when nothing has changed. The state
// depends on the mask alone; the variant is merely remembered for that comparison. Without an
// effect the mask is not stored either, so a later call is not mistaken for a repeat.
void TerrainDrawer::SetShader(uint32_t mask, uint8_t variant)
{
    if (mask == m_ConditionMask && variant == m_Variant && m_RenderState)
        return;
    if (!m_Effect)
        return;
    m_ConditionMask = mask;
    m_Variant = variant;
    m_RenderState = m_Effect->GetRenderState(mask);
}

// Kept transposed, ready to be uploaded as the two project map matrices in SetPassConstants. Other
// indices are ignored.
void TerrainDrawer::SetShaderMatrix(int index, const Matrix& matrix)
{
    if (index == 0 || index == 1)
        m_ShaderMatrices[index] = Transposed(matrix);
}

// Copies the triangles and vertices of the main list, or of the pass list, into the shared
// bubbles. Whatever was there from the previous fill is lost. The renderer is given the bubbles'
// start positions so that the draw offsets it keeps count from the start of the pool's buffer.
bool TerrainDrawer::FillBuffers(bool passList)
{
    if (!m_IndexBubble || !m_VertexBubble)
        return false;
    const int faces = m_Renderer.GetNumFacesToRender(), vertices = m_Renderer.GetNumVertices();
    const int size = TerrainVertexSize(m_Terrain.m_VertexDeclId);
    IndexPool* ipool = m_IndexBubble->GetIndexPool();
    VertexPool* vpool = m_VertexBubble->GetVertexPool();
    const int indexCapacity = ipool->GetSize();
    // The product is taken in 64 bits so that a very large face count cannot wrap around and pass
    // the test. 20000 faces need 60000 indices.
    if (int64_t(faces) * 3 > indexCapacity) {
        LogPrint("Failed to fill index buffer for terrain. NumFaces: %d", faces);
        return false;
    }
    m_IndexBubble->SetSize(faces * 3);
    uint16_t* indices = ipool->Lock(m_IndexBubble);
    if (!indices)
        return false;
    const bool indexOk = passList ? m_Renderer.FillPassIndices(indices, faces * 3, m_IndexBubble->GetStart())
                                  : m_Renderer.FillIndices(indices, faces * 3, m_IndexBubble->GetStart());
    // Unlocked before the result is looked at, so a failed fill does not leave the buffer locked.
    ipool->Unlock(m_IndexBubble);
    if (!indexOk)
        return false;
    // A size of 0 means the terrain's vertex declaration has no known layout, and neither the
    // capacity test nor the stride would mean anything.
    if (size == 0) {
        ZINT_CHECK(size != 0);
        return false;
    }
    if (int64_t(size) * vertices > vpool->GetSize()) {
        LogPrint("Failed to fill vertex buffer for terrain. NumVerts(%d)", vertices);
        return false;
    }
    m_VertexBubble->SetSize(size, vertices);
    uint8_t* bytes = vpool->Lock(m_VertexBubble);
    if (!bytes)
        return false;
    const bool vertexOk = passList ? m_Renderer.FillPassVertices(bytes, vertices, m_VertexBubble->GetStartVertex())
                                   : m_Renderer.FillVertices(bytes, vertices, m_VertexBubble->GetStartVertex());
    vpool->Unlock(m_VertexBubble);
    return vertexOk;
}

// Turns the collected entries into sorted nodes and fills the buffers. Render may follow only when
// this returns true. Leafs must have been collected and a state chosen with SetShader or
// LoadShader before.
bool TerrainDrawer::PrepareRender()
{
    if (m_Renderer.GetNumRenderLeafs() == 0 || !m_Effect || !m_RenderState)
        return false;
    Shader::Effect* effect = m_Effect;
    // The first argument is the drawer's current state; the callback finds the state for a mask,
    // which lets entries with a condition mask of their own use another one.
    m_Renderer.BuildRenderNodes(m_RenderState, [effect](uint32_t mask) { return effect->GetRenderState(mask); });
    if (m_Renderer.GetNumRenderNodes() == 0 || m_Renderer.GetNumVertices() == 0 ||
        m_Renderer.GetNumFacesToRender() == 0)
        return false;
    return FillBuffers(false);
}

// The stride comes from the same declaration id FillBuffers used to size the vertices, so the id
// must not change between the fill and the draw.
void TerrainDrawer::BindBuffers(RenderServer& rs)
{
    rs.SetVertexDeclaration(rs.FindVertexDeclaration(m_Terrain.m_VertexDeclId));
    rs.SetIndices(m_IndexBubble->GetIndexPool()->GetBuffer());
    rs.SetStreamSource(0, m_VertexBubble->GetVertexPool()->GetBuffer(), 0,
                       uint32_t(TerrainVertexSize(m_Terrain.m_VertexDeclId)));
}

// Uploads the constants that both this kind of draw and the bound shader use. Registers are looked
// up by name for each pass, since two shaders may place the same constant differently. The values
// go straight to the device, so the method runs after the pass has been applied.
void TerrainDrawer::SetPassConstants(Shader::Pass& pass, TerrainDraw draw, const Camera& camera, const Matrix& wvpT,
                                     const Matrix* viewT)
{
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    const Vector3& eye = camera.GetPosition();
    const float cameraPos[4] = {eye.x, eye.y, eye.z, 0.0f};
    // RenderPass does not set the fourth ambient value, which may be left from an earlier draw, so
    // the pixel shader gets 1 there instead.
    const float passAmbient[4] = {m_Ambient[0], m_Ambient[1], m_Ambient[2], 1.0f};
    auto vs = [&](const char* name, const float* data, UINT rows) {
        if (!TerrainDrawSetsConstant(draw, name))
            return;
        const uint16_t r = VsRegister(pass, name);
        if (r != kNoShaderRegister)
            device->SetVertexShaderConstantF(r, data, rows);
    };
    vs("TFogParameters", m_Fog, 1);
    vs("TCameraPosition", cameraPos, 1);
    vs("TCameraWorldPos", cameraPos, 1);
    vs("TProjectmapID1", &m_ShaderMatrices[0].m[0][0], 4);
    vs("TProjectmapID2", &m_ShaderMatrices[1].m[0][0], 4);
    vs("TAmbientColor", m_Ambient, 1);
    // Three registers are enough because the fourth column of a view matrix is constant.
    if (viewT)
        vs("TWorldView", &viewT->m[0][0], 3);
    vs("TWorldViewProjection", &wvpT.m[0][0], 4);
    const uint16_t r = PsRegister(pass, "AmbientColor");
    if (r != kNoShaderRegister)
        device->SetPixelShaderConstantF(r, draw == TerrainDraw::Pass ? passAmbient : m_Ambient, 1);
}

// Binds the textures and constants of one material for the pass now applied. The caller checks the
// index and passes lastScale along, so that the detail constant is uploaded only when the scale
// differs from the last one.
void TerrainDrawer::BindMaterial(Shader::Pass& pass, int material, TerrainDraw draw, float& lastScale)
{
    const TerrainMaterial& m = m_Terrain.m_Materials[size_t(material)];
    TextureArray textures;
    // The textures belong to the terrain; the local array must not release them when it goes out
    // of scope.
    textures.m_bOwns = false;
    textures.SetNumTextures(8);
    // A layer without a texture shows the other layer, not the white of an empty stage.
    for (int layer = 0; layer < 2; ++layer) {
        const TerrainTexture* t = m.Layers[layer];
        if (!t || !t->ColorTexture)
            t = m.Layers[1 - layer];
        if (t && t->ColorTexture) {
            textures.SetLoadedTexture(layer, t->ColorTexture);
            // Colour maps take slots 0 and 1, and the normal maps of the same layers take slots 2
            // and 3.
            textures.SetLoadedTexture(2 + layer, t->NormalMap ? t->NormalMap : m_DefaultNormalMap);
        }
    }
    pass.ApplyMaterial(nullptr, &textures);
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    if (const uint16_t r = PsRegister(pass, "MatSpecular"); r != kNoShaderRegister) {
        // The byte colour is scaled to 0 to 1 and then by the intensity, so 51 at intensity 2
        // gives 0.4. The power travels in the fourth value.
        const float specular[4] = {m.Specular[0] / 255.0f * m.SpecularIntensity, m.Specular[1] / 255.0f * m.SpecularIntensity,
                                   m.Specular[2] / 255.0f * m.SpecularIntensity, m.SpecularPower};
        device->SetPixelShaderConstantF(r, specular, 1);
    }
    (void)draw;
    // The detail distances and the material's scale share the register named TClipPlane1. Callers
    // start lastScale at -1 for each pass, so the first ordinary scale is uploaded.
    if (const uint16_t r = VsRegister(pass, "TClipPlane1"); r != kNoShaderRegister && m.DetailScale != lastScale) {
        lastScale = m.DetailScale;
        m_Detail[3] = m.DetailScale;
        device->SetVertexShaderConstantF(r, m_Detail, 1);
    }
}

// Draws one material group of a leaf. The group counts in faces, so a leaf that starts at index
// 300 with a group whose first face is 20 begins at index 360. BaseVertex is added by the device,
// which lets the indices stay relative to the leaf.
void TerrainDrawer::DrawNode(const TerrainRenderNode& node)
{
    const TerrainRenderLeaf& leaf = *node.Leaf;
    g_pRenderSg->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, leaf.BaseVertex, 0, UINT(leaf.Vertices.size()),
                                                   UINT(leaf.StartIndex + 3 * node.Group->First),
                                                   UINT(node.Group->Count));
    // DrawTerrainNodes and DrawTerrainLightPass compare this counter before and after to tell
    // whether anything was drawn.
    ++m_Draws;
}

// Draws the main list from the buffers PrepareRender has just filled. It sets the values shared by
// all nodes first, then either draws one of the debug views and returns, or walks the sorted nodes
// state by state.
void TerrainDrawer::Render(Camera& camera, const Matrix& viewProjection)
{
    if (m_Renderer.GetNumRenderNodes() == 0 || m_Renderer.GetNumVertices() == 0 ||
        m_Renderer.GetNumFacesToRender() == 0)
        return;
    RenderServer& rs = *g_pRenderSg;
    float fogStart = 0.0f, fogEnd = 0.0f;
    m_Environment.GetFogRange(&fogStart, &fogEnd);
    // The fog range is given as fractions of the far plane. With a far plane of 1000 and fractions
    // 0.5 and 0.9 the fog runs from 500 to 900, and the third fog value is 1 / 400 = 0.0025.
    const float start = camera.GetFarPlane() * fogStart, end = camera.GetFarPlane() * fogEnd;
    // An empty range becomes 1 so that the division below stays finite.
    const float range = end - start == 0.0f ? 1.0f : end - start;
    m_Fog[0] = start;
    m_Fog[1] = end;
    m_Fog[2] = 1.0f / range;
    m_Fog[3] = m_Environment.m_FogFactor;
    m_Detail[0] = r_terrain_detstart.GetFloat();
    m_Detail[1] = r_terrain_detend.GetFloat();
    m_Detail[2] = 1.0f / r_terrain_detstart.GetFloat();
    m_Detail[3] = -1.0f;
    LoadAmbient();
    // LoadAmbient leaves the fourth value alone, and this draw uses it to carry the bloom factor.
    m_Ambient[3] = m_Environment.m_BloomFactor;

    rs.SetRenderState(D3DRS_FOGEND, FloatBits(end));
    rs.SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    rs.SetLighting(false);
    Matrix identity;
    identity.SetIdentity();
    rs.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rs.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    const Matrix wvpT = Transposed(viewProjection);
    BindBuffers(rs);

    // The debug views draw both sides as the terrain's effect does; the render path restores the state.
    if (r_terrain_showvc.GetBool() || r_terrain_showchnl.GetInt() >= 0)
        rs.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (r_terrain_showvc.GetBool() || r_terrain_showchnl.GetInt() >= 0) {
        // The views write colour only: the stage's alpha reads the diffuse, so that a stage without a
        // texture is not passed over for its alpha.
        IDirect3DDevice9* device = rs.GetDevice();
        // The stage's current alpha settings are read so they can be put back after the view; the
        // initial values serve if the device cannot report them.
        DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg = D3DTA_TEXTURE;
        device->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
        device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &alphaArg);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Masks out alpha, and the full mask is put back after the draw so that later draws write
        // it again.
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
        if (r_terrain_showvc.GetBool())
            DrawVertexColours();
        else
            DrawChannel(r_terrain_showchnl.GetInt());
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg);
        return;
    }
    Shader::Parameters& params = Shader::GetCommonParameters();
    // The common parameters are shared between effects, so the lightmap and map coordinates are
    // set anew for every draw, before the passes are applied.
    if (m_CompoundMask >= 0)
        params.m_ConstTextures.SetLoadedTexture(params.m_Textures[size_t(m_CompoundMask)].TextureIndex,
                                                m_Environment.GetLightmapTexture());
    if (m_MapCoords >= 0)
        params.SetVector(m_MapCoords, m_Environment.GetMapCoords());

    const int count = m_Renderer.GetNumRenderNodes();
    // Nodes come sorted, so equal states lie side by side and [first, end) is one run. Nodes with
    // states A, A, B give the runs 0 to 2 and 2 to 3, and each run applies its passes once for all
    // its nodes.
    for (int first = 0; first < count;) {
        Shader::RenderState* state = m_Renderer.GetSortedNode(first).State;
        int end = first + 1;
        while (end < count && m_Renderer.GetSortedNode(end).State == state)
            ++end;
        // A run without a state is stepped over as a whole; without moving first the loop would
        // never end.
        if (!ZINT_CHECK(state)) {
            first = end;
            continue;
        }
        for (int p = 0; p < state->GetNumPasses(); ++p) {
            Shader::Pass& pass = *state->GetPass(p);
            pass.Apply();
            SetPassConstants(pass, TerrainDraw::Render, camera, wvpT, nullptr);
            // Reset for each pass, because applying a pass can change the bound textures and its
            // shader may use other registers.
            int lastMaterial = -1;
            float lastScale = -1.0f;
            for (int i = first; i < end; ++i) {
                const TerrainRenderNode& node = m_Renderer.GetSortedNode(i);
                const int material = node.Group->Material;
                // Consecutive nodes with the same material share one binding. An index outside the
                // material list binds nothing, and the node is drawn with what is already set.
                if (material >= 0 && size_t(material) < m_Terrain.m_Materials.size() && material != lastMaterial) {
                    BindMaterial(pass, material, TerrainDraw::Render, lastScale);
                    lastMaterial = material;
                }
                DrawNode(node);
            }
        }
        // Applied after the last pass of the run to undo the render states the passes changed.
        if (Shader::Pass* restore = state->GetRestorePass())
            restore->Apply();
        first = end;
    }
}

// The environment's ambient colour as the shaders' rgb; the fourth value is left to the caller.
void TerrainDrawer::LoadAmbient()
{
    // The colour is packed as red, green, blue from bit 23 down: 0x804020 gives about 0.50, 0.25
    // and 0.13.
    const uint32_t ambient = m_Environment.GetAmbientColor();
    m_Ambient[0] = float((ambient >> 16) & 0xFF) / 255.0f;
    m_Ambient[1] = float((ambient >> 8) & 0xFF) / 255.0f;
    m_Ambient[2] = float(ambient & 0xFF) / 255.0f;
}

// Draws the nodes of the main list once more with one of the effect's special states. It fills no
// buffers itself, so it must run while they still hold the main list, before RenderPass refills
// them. Materials are not bound; the passes' own textures are used.
void TerrainDrawer::RenderSpecial(Camera& camera, const Matrix& viewProjection, int specialId)
{
    if (m_Renderer.GetNumRenderNodes() == 0 || m_Renderer.GetNumVertices() == 0 ||
        m_Renderer.GetNumFacesToRender() == 0 || !m_Effect)
        return;
    Shader::RenderState* state = m_Effect->GetSpecialRenderState(specialId);
    if (!state)
        return;
    RenderServer& rs = *g_pRenderSg;
    LoadAmbient();
    m_Ambient[3] = m_Environment.m_BloomFactor;
    const Matrix wvpT = Transposed(viewProjection);
    BindBuffers(rs);
    for (int p = 0; p < state->GetNumPasses(); ++p) {
        Shader::Pass& pass = *state->GetPass(p);
        pass.Apply();
        SetPassConstants(pass, TerrainDraw::Special, camera, wvpT, nullptr);
        for (int i = 0; i < m_Renderer.GetNumRenderNodes(); ++i)
            DrawNode(m_Renderer.GetSortedNode(i));
    }
    if (Shader::Pass* restore = state->GetRestorePass())
        restore->Apply();
}

// Draws a given set of quad tree nodes with the state for a mask, using a node list of its own.
// This overwrites the shared buffers, so the main list has to be prepared again before it can be
// drawn. The view and projection come from the camera and not from the caller.
void TerrainDrawer::RenderPass(Camera& camera, uint32_t mask, TerrainQuadNode* const* nodes, int count,
                               const float* objectConstants, TextureArray* objectTextures)
{
    if (count == 0)
        return;
    // The limit itself is already refused, so the largest accepted count is MAX_PASS_NODES - 1.
    if (count >= TerrainRenderer::MAX_PASS_NODES) {
        LogPrint("WARNING: Too many nodes for Terrain:RenderPass (%d)..", count);
        return;
    }
    if (!m_Effect)
        return;
    Shader::RenderState* state = m_Effect->GetRenderState(mask);
    if (!state)
        return;
    if (!m_Renderer.BuildPassNodes(nodes, count, state) || m_Renderer.GetNumVertices() == 0 ||
        m_Renderer.GetNumFacesToRender() == 0 || !FillBuffers(true)) {
        // The totals are cleared on failure and after the draw alike, since they describe the pass
        // list and not the main list Render and RenderSpecial expect.
        m_Renderer.ClearTotals();
        return;
    }
    RenderServer& rs = *g_pRenderSg;
    LoadAmbient();
    rs.SetLighting(false);
    Matrix identity;
    identity.SetIdentity();
    rs.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    const Matrix wvpT = Transposed(camera.GetViewMatrix() * camera.GetProjectionMatrix());
    const Matrix viewT = Transposed(camera.GetViewMatrix());
    BindBuffers(rs);
    m_Detail[0] = r_terrain_detstart.GetFloat();
    m_Detail[1] = r_terrain_detend.GetFloat();
    m_Detail[2] = 1.0f / r_terrain_detstart.GetFloat();
    m_Detail[3] = -1.0f;
    for (int p = 0; p < state->GetNumPasses(); ++p) {
        Shader::Pass& pass = *state->GetPass(p);
        pass.Apply();
        // The object's values go on top of what the pass has just applied, so the order of the two
        // calls matters.
        if (objectConstants || objectTextures)
            pass.ApplyObject(objectConstants, objectTextures);
        SetPassConstants(pass, TerrainDraw::Pass, camera, wvpT, &viewT);
        int lastMaterial = -1;
        float lastScale = -1.0f;
        for (int i = 0; i < m_Renderer.GetNumPassNodes(); ++i) {
            const TerrainRenderNode& node = m_Renderer.GetSortedPassNode(i);
            const int material = node.Group->Material;
            if (material != lastMaterial && material >= 0 && size_t(material) < m_Terrain.m_Materials.size()) {
                BindMaterial(pass, material, TerrainDraw::Pass, lastScale);
                lastMaterial = material;
            }
            DrawNode(node);
        }
    }
    if (Shader::Pass* restore = state->GetRestorePass())
        restore->Apply();
    m_Renderer.ClearTotals();
}

// Shows the vertex colour without texture or pixel shader. In the alpha view the vertex alpha is
// copied to all three colour channels and appears as grey; the stage's usual colour setup is put
// back at the end.
void TerrainDrawer::DrawVertexColours()
{
    RenderServer& rs = *g_pRenderSg;
    IDirect3DDevice9* device = rs.GetDevice();
    rs.SetPixelShader(nullptr);
    BindEditorVertexShader(rs);
    rs.SetTexture(0, nullptr);
    if (r_terrain_showvca.GetBool()) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE);
    }
    for (int i = 0; i < m_Renderer.GetNumRenderNodes(); ++i) {
        const TerrainRenderNode& node = m_Renderer.GetSortedNode(i);
        ZINT_CHECK(node.State);
        DrawNode(node);
    }
    if (r_terrain_showvca.GetBool()) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    }
}

// Shows one texture layer by itself. Nodes whose material has no texture in that layer appear in
// solid red, taken from the texture factor.
void TerrainDrawer::DrawChannel(int channel)
{
    RenderServer& rs = *g_pRenderSg;
    IDirect3DDevice9* device = rs.GetDevice();
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000u);
    ZINT_CHECK(channel < 2);
    rs.SetPixelShader(nullptr);
    BindEditorVertexShader(rs);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The second layer uses its own texture coordinates only if the terrain's vertices have them;
    // otherwise the first set is used.
    if (channel > 0 && m_Terrain.m_NumTexChannels > 1)
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, DWORD(channel));
    for (int i = 0; i < m_Renderer.GetNumRenderNodes(); ++i) {
        const TerrainRenderNode& node = m_Renderer.GetSortedNode(i);
        const int material = node.Group->Material;
        const TerrainTexture* layer = nullptr;
        if (material >= 0 && size_t(material) < m_Terrain.m_Materials.size() && channel >= 0 && channel < 3)
            layer = m_Terrain.m_Materials[size_t(material)].Layers[channel];
        if (layer && layer->ColorTexture) {
            rs.SetTexture(0, layer->ColorTexture);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        } else {
            rs.SetTexture(0, nullptr);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        }
        DrawNode(node);
    }
    // Later fixed-function draws expect the usual stage setup, including the first coordinate set.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

// The whole draw in one call: collect the visible leafs, give them all the same code, choose the
// state from the terrain's conditions, prepare and render.
void TerrainDrawer::DrawTerrain(World& world, Camera& camera, const Matrix& viewProjection, uint32_t frame)
{
    if (!m_Terrain.IsValid() || !g_pRenderSg || !g_pRenderSg->GetDevice())
        return;
    // The result is not needed here, because PrepareRender fails by itself when the effect or a
    // bubble is missing.
    if (!m_Loaded)
        CreateDynamicBuffers();
    m_Draws = 0;
    m_Renderer.ResetLeafVisibility();
    // Frame 0 is turned into 1, so that 0 is not used as a visibility stamp.
    const uint32_t stamp = frame ? frame : 1;
    const IRenderView* view = world.GetActiveView();
    if (view && view->GetViewType() == VIEW_PERSPECTIVE) {
        m_Renderer.CollectRenderLeafs([&](const Box3& box) { return camera.IsBoxVisible(box); }, stamp);
    } else {
        // An orthographic view sees the whole terrain along its axis: every leaf in the root's box.
        m_Renderer.CollectRenderLeafsInBox(m_Terrain.m_RootNode->Bounds, stamp);
    }
    for (int i = 0; i < m_Renderer.GetNumRenderLeafs(); ++i)
        m_Renderer.GetEntry(i).Code = 17;
    SetShader(m_Terrain.m_ShaderConditions, 0);
    if (PrepareRender())
        Render(camera, viewProjection);
}

// First step of the split draw. It returns the number of entries, and their indices from 0 up are
// the node numbers the methods below take. They hold until the leafs are collected again.
int TerrainDrawer::CollectTerrainNodes(World& world, Camera& camera, uint32_t frame)
{
    if (!m_Terrain.IsValid() || !m_Terrain.m_RootNode || !g_pRenderSg || !g_pRenderSg->GetDevice())
        return 0;
    if (!m_Loaded)
        CreateDynamicBuffers();
    m_Draws = 0;
    m_Renderer.ResetLeafVisibility();
    // Kept in the drawer because DrawTerrainLightPass compares it with the leafs' stamps to find
    // those seen in this collection.
    m_Stamp = frame ? frame : 1;
    const IRenderView* view = world.GetActiveView();
    if (view && view->GetViewType() == VIEW_PERSPECTIVE)
        m_Renderer.CollectRenderLeafs([&](const Box3& box) { return camera.IsBoxVisible(box); }, m_Stamp);
    else
        m_Renderer.CollectRenderLeafsInBox(m_Terrain.m_RootNode->Bounds, m_Stamp);
    for (int i = 0; i < m_Renderer.GetNumRenderLeafs(); ++i) {
        TerrainRenderEntry& e = m_Renderer.GetEntry(i);
        e.Code = 17;
        e.Split = -1;
        // Any mode other than 0 counts as drawable in DrawTerrainNodes, so an entry the render
        // path never tags still takes part.
        e.Mode = -1;
    }
    return m_Renderer.GetNumRenderLeafs();
}

Box3 TerrainDrawer::GetTerrainNodeBox(int node) const
{
    if (node < 0 || node >= m_Renderer.GetNumRenderLeafs())
        return {};
    // GetEntry is not const, hence the cast; the entry is only read.
    const TerrainQuadNode* q = const_cast<TerrainRenderer&>(m_Renderer).GetEntry(node).Node;
    return q ? q->Bounds : Box3{};
}

// Records the render path's decision for one node. Tag 0 sets mode 0 and takes the node out of the
// main draw; other tags set mode 1. The variant becomes the entry's condition mask. Numbers
// outside the last collection are ignored.
void TerrainDrawer::SetTerrainNode(int node, int tag, uint32_t variant, int split)
{
    if (node < 0 || node >= m_Renderer.GetNumRenderLeafs())
        return;
    TerrainRenderEntry& e = m_Renderer.GetEntry(node);
    e.Code = tag;
    e.Mode = tag == 0 ? 0 : 1;
    e.ConditionMask = variant;
    e.Split = split;
}

// A number out of range reads as 0, the same as a node that was taken out.
int TerrainDrawer::GetTerrainNodeTag(int node) const
{
    return node >= 0 && node < m_Renderer.GetNumRenderLeafs()
               ? const_cast<TerrainRenderer&>(m_Renderer).GetEntry(node).Code
               : 0;
}

uint32_t TerrainDrawer::GetTerrainNodeVariant(int node) const
{
    return node >= 0 && node < m_Renderer.GetNumRenderLeafs()
               ? const_cast<TerrainRenderer&>(m_Renderer).GetEntry(node).ConditionMask
               : 0;
}

// Here 0 can be a real split, so -1 stands for none and for a number out of range.
int TerrainDrawer::GetTerrainNodeSplit(int node) const
{
    return node >= 0 && node < m_Renderer.GetNumRenderLeafs()
               ? const_cast<TerrainRenderer&>(m_Renderer).GetEntry(node).Split
               : -1;
}

// Draws the collected entries that have a mode other than 0 and that keep accepts; keep is not
// asked about the others. With modes 1, 0, 1 and keep refusing the first, one entry remains.
// Returns true only if draw calls were really made.
bool TerrainDrawer::DrawTerrainNodes(Camera& camera, const Matrix& viewProjection, const std::function<bool(int)>& keep)
{
    const int count = m_Renderer.GetNumRenderLeafs();
    if (count == 0)
        return false;
    // The nodes left out are skipped for this draw only.
    std::vector<int32_t> modes(static_cast<size_t>(count));
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        TerrainRenderEntry& e = m_Renderer.GetEntry(i);
        // Saved before keep can lead to a change, so that the same collection can be drawn again
        // with another choice.
        modes[size_t(i)] = e.Mode;
        if (e.Mode != 0 && !keep(i))
            e.Mode = 0;
        kept += e.Mode != 0;
    }
    const int before = m_Draws;
    if (kept > 0 && PrepareRender())
        Render(camera, viewProjection);
    // Runs whether or not anything was drawn, so a failed preparation does not leave entries
    // switched off.
    for (int i = 0; i < count; ++i)
        m_Renderer.GetEntry(i).Mode = modes[size_t(i)];
    return m_Draws > before;
}

// Adds one light to the terrain by drawing the nodes it reaches through RenderPass.
// CollectTerrainNodes must have run for this view. Returns the number of nodes drawn, or 0 if no
// draw call was made. As RenderPass refuses lists of MAX_PASS_NODES or more, maxNodes should stay
// below that.
int TerrainDrawer::DrawTerrainLightPass(Camera& camera, const Box3& box, const std::function<bool(const Box3&)>& inside,
                                        int maxNodes, uint32_t variant, const float* constants)
{
    // An effect without a state of its own for the light adds nothing (its default would draw the
    // terrain a second time over itself).
    if (!m_Effect || (m_Effect->GetRenderState(variant) == m_Effect->GetDefaultRenderState() &&
                      !m_Effect->GetRenderStates().count(variant)))
        return 0;
    std::vector<TerrainQuadNode*> nodes;
    for (int i = 0; i < m_Renderer.GetNumRenderLeafs() && int(nodes.size()) < maxNodes; ++i) {
        TerrainRenderEntry& e = m_Renderer.GetEntry(i);
        // A node counts when it was seen in the last collection and its box meets both the light's
        // box and the finer test. The cheap box test comes first so that the callback runs less
        // often.
        if (!e.Node || !e.Leaf || e.Leaf->VisibleStamp != m_Stamp || !e.Node->Bounds.Intersects(box) ||
            !inside(e.Node->Bounds))
            continue;
        nodes.push_back(e.Node);
    }
    if (nodes.empty())
        return 0;
    const int before = m_Draws;
    RenderPass(camera, variant, nodes.data(), int(nodes.size()), constants, nullptr);
    return m_Draws > before ? int(nodes.size()) : 0;
}

namespace {

// The render path's terrain: the drawer of the World's terrain record, made on first use. It also
// keeps the level's terrain settings, in the drawer's environment.
class TerrainRenderPath final : public IRenderTerrain, public ITerrainSettings {
public:
    void DrawTerrain(World& world, Camera& camera, const Matrix& viewProjection, uint32_t frame) override
    {
        // Calls that are given a World go through DrawerFor and may create or replace the drawer.
        if (TerrainDrawer* drawer = DrawerFor(world))
            drawer->DrawTerrain(world, camera, viewProjection, frame);
    }
    void ReleaseRenderResources() override
    {
        if (m_Drawer)
            m_Drawer->ReleaseRenderResources();
    }
    int CollectTerrainNodes(World& world, Camera& camera, uint32_t frame) override
    {
        TerrainDrawer* drawer = DrawerFor(world);
        return drawer ? drawer->CollectTerrainNodes(world, camera, frame) : 0;
    }
    // Calls without a World use the drawer that is already there. Without one they answer with
    // neutral values such as 0, an empty box or -1, so no draw has to come first.
    int GetNumTerrainNodes() const override { return m_Drawer ? m_Drawer->GetNumTerrainNodes() : 0; }
    Box3 GetTerrainNodeBox(int node) const override { return m_Drawer ? m_Drawer->GetTerrainNodeBox(node) : Box3{}; }
    void SetTerrainNode(int node, int tag, uint32_t variant, int split) override
    {
        if (m_Drawer)
            m_Drawer->SetTerrainNode(node, tag, variant, split);
    }
    int GetTerrainNodeTag(int node) const override { return m_Drawer ? m_Drawer->GetTerrainNodeTag(node) : 0; }
    uint32_t GetTerrainNodeVariant(int node) const override
    {
        return m_Drawer ? m_Drawer->GetTerrainNodeVariant(node) : 0;
    }
    int GetTerrainNodeSplit(int node) const override { return m_Drawer ? m_Drawer->GetTerrainNodeSplit(node) : -1; }
    bool TerrainHasLayers() const override { return m_Drawer && m_Drawer->TerrainHasLayers(); }
    bool TerrainHasLightmap() const override { return m_Drawer && m_Drawer->TerrainHasLightmap(); }
    void SetTerrainShader(uint32_t variant) override
    {
        if (m_Drawer)
            m_Drawer->SetTerrainShader(variant);
    }
    void SetTerrainShaderMatrix(int index, const Matrix& matrix) override
    {
        if (m_Drawer)
            m_Drawer->SetTerrainShaderMatrix(index, matrix);
    }
    bool DrawTerrainNodes(Camera& camera, const Matrix& viewProjection, const std::function<bool(int)>& keep) override
    {
        return m_Drawer && m_Drawer->DrawTerrainNodes(camera, viewProjection, keep);
    }
    int DrawTerrainLightPass(Camera& camera, const Box3& box, const std::function<bool(const Box3&)>& inside,
                             int maxNodes, uint32_t variant, const float* constants) override
    {
        return m_Drawer ? m_Drawer->DrawTerrainLightPass(camera, box, inside, maxNodes, variant, constants) : 0;
    }
    void LoadTerrainProp(World& world, const VScriptBlock& block) override
    {
        if (TerrainDrawer* drawer = DrawerFor(world)) {
            drawer->GetEnvironment().LoadFileNames(block);
            drawer->GetEnvironment().LoadEnvironment(block);
        }
    }
    bool SaveTerrainProp(World& world, Script& block) override
    {
        TerrainDrawer* drawer = DrawerFor(world);
        // A world without this kind of terrain has nothing to save, which counts as success.
        // LoadTerrainScript returns false in the same case, since its data found no place.
        if (!drawer)
            return true;
        drawer->GetEnvironment().SaveFileNames(block);
        return drawer->GetEnvironment().SaveEnvironment(block);
    }
    bool LoadTerrainScript(World& world, const void* data, size_t size) override
    {
        TerrainDrawer* drawer = DrawerFor(world);
        return drawer && drawer->GetEnvironment().LoadEnvironmentBlock(data, size);
    }
    // Returns the present drawer or null and creates nothing, unlike GetDrawerFor.
    TerrainDrawer* GetDrawer() { return m_Drawer.get(); }
    TerrainDrawer* GetDrawerFor(World& world) { return DrawerFor(world); }
    // The render resources must have been given back already.
    void Forget() { m_Drawer.reset(); }

private:
    // Finds the drawer for the world's terrain and makes one if none exists or the terrain object
    // is a different one. The environment lives in the drawer, so settings loaded for the old
    // terrain go with it. Returns null if the world's terrain is not a TerrainPart; an existing
    // drawer is kept then.
    TerrainDrawer* DrawerFor(World& world)
    {
        auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
        if (!part)
            return nullptr;
        if (!m_Drawer || &m_Drawer->GetRenderer().GetTerrain() != &part->GetTerrain()) {
            // The drawer's destructor gives nothing back to the pools, so the resources have to be
            // released before the old drawer is replaced.
            if (m_Drawer)
                m_Drawer->ReleaseRenderResources();
            m_Drawer = std::make_unique<TerrainDrawer>(part->GetTerrain());
        }
        return m_Drawer.get();
    }

    std::unique_ptr<TerrainDrawer> m_Drawer;
};

// Lives until the program ends, when the render server may be gone, so the drawer has to be
// dropped earlier through one of the functions below.
TerrainRenderPath g_RenderPath;

} // namespace

// One object serves both interfaces, so the settings loaded through the second are the ones the
// first draws with.
void RegisterTerrainRenderPath()
{
    SetRenderTerrain(&g_RenderPath);
    SetTerrainSettings(&g_RenderPath);
}

void UnregisterTerrainRenderPath()
{
    // Each interface is cleared only if it still points here, so that another implementation set
    // in the meantime is left in place.
    if (GetRenderTerrain() == &g_RenderPath)
        SetRenderTerrain(nullptr);
    if (GetTerrainSettings() == &g_RenderPath)
        SetTerrainSettings(nullptr);
    // Drops the drawer without releasing its buffers, so ReleaseRenderResources must have been
    // called while the render server was alive.
    g_RenderPath.Forget();
}

// Releases first and drops the drawer after. The registration stays, so the next call with a World
// makes a new drawer, whose environment starts without the loaded settings.
void ReleaseTerrainRenderPath()
{
    g_RenderPath.ReleaseRenderResources();
    g_RenderPath.Forget();
}

TerrainDrawer* GetTerrainRenderPathDrawer() { return g_RenderPath.GetDrawer(); }

// Gives null without a World or when the settings are served by another object. It may create the
// drawer, and the pointer is valid only until that drawer is replaced or dropped, so it should be
// fetched again and not stored.
TerrainEnvironment* GetWorldTerrainEnvironment()
{
    if (!g_WorldSg || GetTerrainSettings() != &g_RenderPath)
        return nullptr;
    TerrainDrawer* drawer = g_RenderPath.GetDrawerFor(*g_WorldSg);
    return drawer ? &drawer->GetEnvironment() : nullptr;
}

} // namespace Zint
