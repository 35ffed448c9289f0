// Drawing one sorted render-group list: runs of groups sharing a render state are drawn pass by pass;
// per group the pass's shaders get the object's transforms, camera values, colours, fog, material
// values and lights, each uploaded only when it differs from what was set last. Groups without a
// render state are drawn with the fixed-function state.
#include "RenderSystem/RenderManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/TextureArray.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Register table index of a named constant.
int ConstantIndex(const char* const* names, int count, const char* name)
{
    // A linear search with string compares, so callers do it once and keep the index. The -1 for
    // an unknown name is a valid result: the upload and test helpers of ListDrawer treat a
    // negative index as a constant the shader lacks.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}

// Each field holds an index into the vertex shader name table, not a hardware register; the
// register comes from the bound shader's GetRegister. VS() fills the struct by position, and since
// the fields are all ints the compiler would not notice a swapped pair, so a new field needs its
// name at the same place there.
struct VertexConstants {
    int cameraWorldPos, ambientCube, fog, worldView, cameraView, worldInverse, cameraViewProj, projectmap1,
        projectmap2, projection, cameraPosition, cameraDirection, wvp, world, ambientColor, bones;
};
// The pixel shader counterpart, filled by position in PS(). shadowMask stands for a sampler, so
// the register found for it is used as a texture stage rather than as a place for floats.
struct PixelConstants {
    int cameraWorldPos, fogColor, channelMask, cameraViewProj, ambientColor, shadowMask, matSpecular, alphaRef;
};

const VertexConstants& VS()
{
    // Built on the first call and kept for the life of the program, which keeps the string
    // searches out of the per-group work.
    static const VertexConstants c = [] {
        auto f = [](const char* n) { return ConstantIndex(kVertexShaderConstantNames, kVertexShaderRegisters, n); };
        return VertexConstants{f("TCameraWorldPos"), f("TAmbientCube"),     f("TFogParameters"),   f("TWorldView"),
                               f("TCameraView"),     f("TWorldInverse"),    f("TCameraViewProj"),  f("TProjectmapID1"),
                               f("TProjectmapID2"),  f("TProjection"),      f("TCameraPosition"),  f("TCameraDirection"),
                               f("TWorldViewProjection"), f("TWorld"),      f("TAmbientColor"),    f("TBonesPalette")};
    }();
    return c;
}

const PixelConstants& PS()
{
    // Looked up once, like the vertex table. The order of the names has to follow the order of the
    // fields in PixelConstants.
    static const PixelConstants c = [] {
        auto f = [](const char* n) { return ConstantIndex(kPixelShaderConstantNames, kPixelShaderRegisters, n); };
        return PixelConstants{f("TCameraWorldPos"), f("FogColor"),    f("ChannelMask"),            f("TCameraViewProj"),
                              f("AmbientColor"),    f("LightShadowMaskSampler"), f("MatSpecular"), f("AlphaRef")};
    }();
    return c;
}

constexpr uint32_t kNoColor = 0x1000001u; // no group colour uploaded yet
// Serves both as the start value of lastViewport and as the ViewportID of a group that leaves the
// viewport as it is.
constexpr uint16_t kNoViewport = 0xFFFF;

// Row n has its 1 in component n. VertexInstance picks the row by the top byte of a group's flags.
const float kChannels[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The bias from clip space to texture space.
const Matrix kScreenBias = [] {
    // With row vectors, x becomes 0.5x + 0.5w and y becomes -0.5y + 0.5w. The clip corner (-1, 1)
    // thus lands on (0, 0) and (1, -1) on (1, 1); the minus sign turns clip space's upward y into
    // the texture's downward one.
    Matrix m;
    m.m[0][0] = 0.5f;
    m.m[1][1] = -0.5f;
    m.m[2][2] = 0.5f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.5f;
    return m;
}();

void ColorFloats(uint32_t c, float scale, float out[4])
{
    // The colour is packed as alpha, red, green, blue from the top byte down and comes out as red,
    // green, blue, alpha. With a scale of 1/255, 0x80FF4000 gives about 1, 0.251, 0, 0.502.
    out[0] = float((c >> 16) & 0xFF) * scale;
    out[1] = float((c >> 8) & 0xFF) * scale;
    out[2] = float(c & 0xFF) * scale;
    out[3] = float(c >> 24) * scale;
}

// Reinterprets the pointer without copying, so it depends on Matrix keeping the memory layout of
// D3DXMATRIX.
const D3DXMATRIX* AsD3D(const Matrix* m) { return reinterpret_cast<const D3DXMATRIX*>(m); }

// A stable time offset of 0 .. 65535 for an instance, from its world position.
float ObjectTimeOffset(const Matrix* world)
{
    if (!world)
        return 0;
    // The translation row is hashed with a different weight per axis, so that objects moved along
    // different axes tend to get different offsets. A position of (10, 20, 5) gives 70 + 260 + 15
    // = 345.
    const float h = world->m[3][0] * 7.0f + world->m[3][1] * 13.0f + world->m[3][2] * 3.0f;
    // A NaN or infinite position must be caught here, because converting such a float to an
    // integer is undefined.
    if (!std::isfinite(h))
        return 0;
    // The sign is dropped and the low 16 bits are kept, so larger sums wrap: 70000 becomes 4464.
    // The result is a whole number that a float holds exactly.
    return float(uint32_t(int64_t(std::fabs(h)) & 0xFFFF));
}

// What one list's drawing remembers between groups.
struct DrawState {
    RenderServer* rs = nullptr;
    IDirect3DDevice9* device = nullptr;
    RenderManager* owner = nullptr;
    // per list
    IRenderMaterial* lastMaterial = nullptr;
    uint32_t lastAlphaRefState = 0xFFFFFFFFu;
    // The destination blend the device is taken to have when the list starts. MaterialChange
    // switches it when a material needs the other one.
    uint32_t destBlend = D3DBLEND_INVSRCALPHA;
    uint16_t lastViewport = kNoViewport;
    const uint32_t* lastRenderStates = nullptr;
    // The view-projection that viewProjBias was computed from. Like the other remembered pointers
    // it is compared by address, so changing a matrix in place during a list would go unnoticed.
    const Matrix* biasFor = nullptr;
    Matrix viewProjBias;
    // The packed fog colour last given to the device, starting with the manager's own; Render
    // compares the two at the end to decide whether to put it back.
    uint32_t fogColorSet = 0;
    // per pass
    VShaderTransform* lastInstance = nullptr;
    uint32_t lastVsColor = kNoColor, lastPsColor = kNoColor;
    RenderLightSet* lastLightSet = nullptr;
    const Vector4f* lastPositions = nullptr;
    const Vector4f* lastColors = nullptr;
    const float* lastObjectConstants = nullptr;
    TextureArray* lastObjectTextures = nullptr;
    uint32_t lastAlphaRef = 0xFFFFFFFFu;
    const Matrix* lastView = nullptr;
    int lastChannel = -1;
    Texture* lastShadowMask = nullptr;
    bool shadowMaskSet = false;
    const RenderFog* lastFog = nullptr;
    const Matrix* lastVsViewProj = nullptr;
    const Matrix* lastPsViewProj = nullptr;
    // Makes the first group count as a material change even when its material equals lastMaterial,
    // which ResetPass leaves alone.
    bool firstGroup = true;
    uint32_t lastSpecularKey = 0;
    bool specularSet = false;
    bool cameraSet = false;
    bool fixedStages = false;
    bool noAlbedo = false;
    TextureArray albedoSwap; // the material's textures with a white first one

    // A new pass can bind other shaders with other register assignments, so what was uploaded for
    // the previous pass says nothing about this one. Each value cleared here is sent again when a
    // group first needs it. State that belongs to the device or the whole list, such as the blend
    // mode, viewport and camera transforms, is kept.
    void ResetPass()
    {
        lastInstance = nullptr;
        lastVsColor = lastPsColor = kNoColor;
        lastLightSet = nullptr;
        lastPositions = nullptr;
        lastColors = nullptr;
        lastObjectConstants = nullptr;
        lastObjectTextures = nullptr;
        lastAlphaRef = 0xFFFFFFFFu;
        lastView = nullptr;
        lastChannel = -1;
        lastShadowMask = nullptr;
        shadowMaskSet = false;
        lastFog = nullptr;
        lastVsViewProj = lastPsViewProj = nullptr;
        firstGroup = true;
    }
};

// Does the drawing for one list. The members hold the current pass, its flags and its shaders,
// which the helpers read, so DrawRun or DrawFixed must set them first. What has been uploaded is
// remembered in the DrawState, which outlives a run and is shared by all runs of the list.
class ListDrawer {
public:
    ListDrawer(DrawState& s, RenderGroupList& list) : m_s(s), m_list(list) {}

    void DrawRun(const uint16_t* indices, int first, int end, Shader::RenderState* state);
    void DrawFixed(RenderGroup& g);

private:
    // Maps the table index to the register of the bound shader and does nothing if there is no
    // shader or it lacks the constant. Callers may therefore upload without asking first. The
    // count is in registers of four floats, so a full matrix is 4 and a single vector is 1.
    void VsUpload(int reg, const float* data, int count)
    {
        if (m_vs && reg >= 0) {
            const uint16_t r = m_vs->GetRegister(reg);
            if (r != kNoShaderRegister)
                m_s.device->SetVertexShaderConstantF(r, data, UINT(count));
        }
    }
    void PsUpload(int reg, const float* data, int count)
    {
        if (m_ps && reg >= 0) {
            const uint16_t r = m_ps->GetRegister(reg);
            if (r != kNoShaderRegister)
                m_s.device->SetPixelShaderConstantF(r, data, UINT(count));
        }
    }
    // The same test that VsUpload makes, for callers that want to avoid preparing a value or must
    // not mark it as uploaded when the shader does not take it.
    bool VsHas(int reg) const { return m_vs && reg >= 0 && m_vs->GetRegister(reg) != kNoShaderRegister; }
    bool PsHas(int reg) const { return m_ps && reg >= 0 && m_ps->GetRegister(reg) != kNoShaderRegister; }

    void ObjectBindings(VShaderTransform& r);
    void VertexInstance(RenderGroup& g, VShaderTransform& r);
    void GroupVertexConstants(RenderGroup& g, VShaderTransform& r);
    void GroupPixelConstants(RenderGroup& g, VShaderTransform& r);
    void MaterialChange(RenderGroup& g, const RenderMaterialTime& time);
    void DeviceSettings(RenderGroup& g);
    void Lights(RenderGroup& g, VShaderTransform& r, bool materialChanged);
    void FurtherLights(RenderGroup& g, VShaderTransform& r);

    // The world transform of the server's cache and of the device.
    void SetWorld(const Matrix* world)
    {
        if (!world)
            return;
        // The camera is sent with the first world matrix of the list. ResetPass does not clear
        // cameraSet, so later passes and runs do not repeat it.
        if (!m_s.cameraSet) {
            // Drawing without a vertex shader takes the camera from the device's transforms.
            m_s.cameraSet = true;
            if (const Matrix* v = m_s.owner->GetView())
                m_s.device->SetTransform(D3DTS_VIEW, AsD3D(v));
            if (const Matrix* p = m_s.owner->GetProjection())
                m_s.device->SetTransform(D3DTS_PROJECTION, AsD3D(p));
        }
        m_s.rs->SetTransform(D3DTS_WORLD, AsD3D(world));
        m_s.device->SetTransform(D3DTS_WORLD, AsD3D(world));
    }

    DrawState& m_s;
    RenderGroupList& m_list;
    Shader::Pass* m_pass = nullptr;
    uint32_t m_flags = 0;
    VertexShader* m_vs = nullptr;
    PixelShader* m_ps = nullptr;
    // The light arguments of the current group.
    const float* m_streams[4] = {};
    int m_lightCount = 0;
};

// Gives the pass the object's own constants and textures. Whichever of the two is unchanged since
// the last instance is passed as null, and both pointers are remembered for the next comparison.
void ListDrawer::ObjectBindings(VShaderTransform& r)
{
    if (!(m_flags & Shader::Pass::PASS_HAS_OBJECT_SCOPE))
        return;
    const float* constants = r.objectConstants != m_s.lastObjectConstants ? r.objectConstants : nullptr;
    TextureArray* textures = r.objectTextures != m_s.lastObjectTextures ? r.objectTextures : nullptr;
    m_s.lastObjectConstants = r.objectConstants;
    m_s.lastObjectTextures = r.objectTextures;
    m_pass->ApplyObject(constants, textures);
}

// Uploads what depends on the object rather than on the group. GroupVertexConstants calls it when
// the instance changes, after it has brought worldViewProjection up to date. Products computed
// here are stored in the VShaderTransform with a bit in cacheBits, so later passes reuse them;
// code that changes the matrices has to clear those bits.
void ListDrawer::VertexInstance(RenderGroup& g, VShaderTransform& r)
{
    const VertexConstants& c = VS();
    const PixelConstants& p = PS();
    RenderManager& o = *m_s.owner;
    if (const RenderFog* fog = r.fog; fog && fog != m_s.lastFog) {
        m_s.lastFog = fog;
        // One register is read from the address of start, so start and the three floats behind it
        // in RenderFog must stay together and in order.
        VsUpload(c.fog, &fog->start, 1);
        if (fog->packed != m_s.fogColorSet) {
            m_s.fogColorSet = fog->packed;
            m_s.rs->SetRenderState(D3DRS_FOGCOLOR, fog->packed);
            float v[4] = {fog->red, fog->green, fog->blue, 0};
            // The fourth component carries the bit pattern of the packed colour, copied without
            // converting it to a number.
            std::memcpy(&v[3], &fog->packed, 4);
            PsUpload(p.fogColor, v, 1);
        }
    }
    const int channel = int(g.flags >> 24);
    if (channel != m_s.lastChannel && PsHas(p.channelMask)) {
        m_s.lastChannel = channel;
        // The top byte can hold up to 255, but there are just four rows. A value out of range
        // uploads nothing and leaves the mask register as it was.
        if (ZINT_CHECK_TEXT(channel >= 0 && channel < 4, "channelId>=0&&channelId<4"))
            PsUpload(p.channelMask, kChannels[channel], 1);
    }
    if (r.viewProjection && r.viewProjection != m_s.lastPsViewProj && PsHas(p.cameraViewProj)) {
        m_s.lastPsViewProj = r.viewProjection;
        PsUpload(p.cameraViewProj, r.viewProjection->Data(), 4);
    }
    if (m_vs && r.world && r.view) {
        if (VsHas(c.worldView)) {
            if (!(r.cacheBits & VST_WORLDVIEW)) {
                MatrixMultiplyAffine(r.worldView, *r.world, *r.view);
                r.cacheBits |= VST_WORLDVIEW;
            }
            // The transpose is made on a copy because the cached product has to stay untransposed.
            // It turns the matrix's columns into rows, and as the last column of an affine matrix
            // is always 0, 0, 0, 1, three registers are enough.
            Matrix rows = r.worldView;
            rows.Transpose();
            VsUpload(c.worldView, rows.Data(), 3);
        }
    }
    if (r.view && r.view != m_s.lastView && VsHas(c.cameraView)) {
        m_s.lastView = r.view;
        VsUpload(c.cameraView, r.view->Data(), 4);
    }
    // The camera position and direction are handed to the shader in the object's space, so they
    // need the inverse world matrix even if the shader does not take the matrix itself.
    const bool needInverse = VsHas(c.worldInverse) || VsHas(c.cameraPosition) || VsHas(c.cameraDirection);
    // An inverse that is already present is used as it is. One computed here stays with the
    // transform through inverseWorld, so that pointer must be reset when the world matrix changes.
    if (needInverse && !r.inverseWorld && r.world) {
        D3DXMatrixInverse(reinterpret_cast<D3DXMATRIX*>(&r.inverseStorage), nullptr, AsD3D(r.world));
        r.inverseWorld = &r.inverseStorage;
    }
    if (r.inverseWorld)
        VsUpload(c.worldInverse, r.inverseWorld->Data(), 4);
    if (r.viewProjection && r.viewProjection != m_s.lastVsViewProj && VsHas(c.cameraViewProj)) {
        m_s.lastVsViewProj = r.viewProjection;
        VsUpload(c.cameraViewProj, r.viewProjection->Data(), 4);
    }
    VsUpload(c.projectmap1, r.projector1.Data(), 4);
    VsUpload(c.projectmap2, r.projector2.Data(), 4);
    if (VsHas(c.projection) && r.world && r.viewProjection) {
        if (!(r.cacheBits & VST_PROJECTOR1)) {
            // The view-projection times the screen bias is the same for all objects under one
            // camera, so it is kept for the list and recomputed when the matrix pointer changes.
            // Only the multiplication by the world matrix is left for each object.
            if (m_s.biasFor != r.viewProjection) {
                m_s.biasFor = r.viewProjection;
                r.viewProjection->Multiply(m_s.viewProjBias, kScreenBias);
            }
            r.world->Multiply(r.projector1, m_s.viewProjBias);
            r.projector1.Transpose();
            r.cacheBits |= VST_PROJECTOR1;
        }
        VsUpload(c.projection, r.projector1.Data(), 4);
    }
    if (r.inverseWorld && (VsHas(c.cameraPosition) || VsHas(c.cameraDirection))) {
        if (VsHas(c.cameraPosition) && ZINT_CHECK_TEXT(o.m_CameraPosition, "m_Owner->m_CameraPosition")) {
            const Vector3 v = r.inverseWorld->TransformPoint(*o.m_CameraPosition);
            const float f[4] = {v.x, v.y, v.z, 0};
            VsUpload(c.cameraPosition, f, 1);
        }
        if (VsHas(c.cameraDirection) && r.view) {
            // The third column of a row-vector view matrix is the camera's viewing axis in world
            // space, so no inverse of the view is needed to get it.
            const Vector3 d{r.view->m[0][2], r.view->m[1][2], r.view->m[2][2]};
            const Vector3 v = r.inverseWorld->TransformVector(d);
            const float f[4] = {v.x, v.y, v.z, 0};
            VsUpload(c.cameraDirection, f, 1);
        }
    }
    VsUpload(c.wvp, r.worldViewProjection.Data(), 4);
    if (VsHas(c.world) && r.world) {
        Matrix rows = *r.world;
        rows.Transpose();
        VsUpload(c.world, rows.Data(), 3);
    }
}

void ListDrawer::GroupVertexConstants(RenderGroup& g, VShaderTransform& r)
{
    const VertexConstants& c = VS();
    // World times view-projection is computed once per transform and kept until VST_WVP is
    // cleared. It is stored transposed so that each shader register holds one column, ready for a
    // dot product with the position.
    if (!(r.cacheBits & VST_WVP) && r.world && r.viewProjection) {
        r.world->Multiply(r.worldViewProjection, *r.viewProjection);
        r.worldViewProjection.Transpose();
        if ((g.flags & RP_PROJECTOR1) && ZINT_CHECK_TEXT(r.ProjectorTransform1, "cg->VShaderTransform->ProjectorTransform1")) {
            r.world->Multiply(r.projector1, *r.ProjectorTransform1);
            r.projector1.Transpose();
        }
        if ((g.flags & RP_PROJECTOR2) && ZINT_CHECK_TEXT(r.ProjectorTransform2, "cg->VShaderTransform->ProjectorTransform2")) {
            r.world->Multiply(r.projector2, *r.ProjectorTransform2);
            r.projector2.Transpose();
        }
        r.cacheBits |= VST_WVP;
    }
    const bool instanceChanged = &r != m_s.lastInstance;
    // The cube depends on the object and on the group's alpha, so a changed colour on the same
    // instance uploads it again. The colour used last is kept in the transform, since groups of
    // one instance can differ in colour.
    if (r.ambientCube && VsHas(c.ambientCube) && (instanceChanged || g.color != r.lastCubeColor)) {
        float cube[6][4];
        const float alpha = float(g.color >> 24) / 255.0f;
        for (int i = 0; i < 6; ++i) {
            // The copy leaves the object's cube untouched while the fourth component of each face
            // is replaced by the group's alpha; an alpha byte of 128 becomes about 0.502.
            std::memcpy(cube[i], r.ambientCube[i], sizeof cube[i]);
            cube[i][3] = alpha;
        }
        r.lastCubeColor = g.color;
        VsUpload(c.ambientCube, cube[0], 6);
    }
    // This has to come after the matrix block above, because VertexInstance uploads
    // worldViewProjection as it finds it.
    if (instanceChanged) {
        VertexInstance(g, r);
        ObjectBindings(r);
        m_s.lastInstance = &r;
    }
    if (g.color != m_s.lastVsColor && VsHas(c.ambientColor)) {
        m_s.lastVsColor = g.color;
        float f[4];
        ColorFloats(g.color, 1.0f / 255.0f, f);
        VsUpload(c.ambientColor, f, 1);
    }
    // Skinning in the vertex shader: the palette goes up for each group, since it depends on the
    // mesh group as well as on the skeleton. Groups without skinInfo are skinned in DeviceSettings
    // instead.
    if (g.skinInfo && g.skeleton && VsHas(c.bones))
        g.skinInfo->UploadPalette(m_s.device, m_vs->GetRegister(c.bones), g.meshGroup, g.skeleton);
}

void ListDrawer::GroupPixelConstants(RenderGroup& g, VShaderTransform& r)
{
    const PixelConstants& p = PS();
    if (g.color != m_s.lastPsColor && PsHas(p.ambientColor)) {
        m_s.lastPsColor = g.color;
        float f[4];
        ColorFloats(g.color, m_s.owner->m_Reciprocal255, f);
        PsUpload(p.ambientColor, f, 1);
    }
    if (PsHas(p.shadowMask)) {
        Texture* mask = r.objectTextures ? r.objectTextures->GetTexture(0) : nullptr;
        const uint32_t stage = m_ps->GetRegister(p.shadowMask);
        // The mask is set if it differs both from the last one of this pass and from what the
        // server has on that stage. The bound on the stage keeps the lookup within the server's
        // texture stages.
        if (stage < RS_MAXSTAGES && (!m_s.shadowMaskSet || mask != m_s.lastShadowMask) &&
            m_s.rs->GetCachedTexture(stage) != mask) {
            m_s.rs->SetTexture(stage, mask);
        }
        m_s.lastShadowMask = mask;
        m_s.shadowMaskSet = true;
    }
    if (PsHas(p.matSpecular) && g.Material != m_s.lastMaterial && ZINT_CHECK_TEXT(g.Material, "cg->Material")) {
        const float f[4] = {g.Material->GetSpecularStrength(), g.Material->GetSpecularGloss(), 0, 1};
        PsUpload(p.matSpecular, f, 1);
    }
    if (PsHas(p.alphaRef) && g.Material && g.Material->GetAlphaRef() != m_s.lastAlphaRef) {
        m_s.lastAlphaRef = g.Material->GetAlphaRef();
        // The material's reference runs from 0 to 255 and the shader compares values from 0 to 1,
        // so 128 becomes about 0.502. It fills all four components.
        const float v = float(m_s.lastAlphaRef) / 255.0f;
        const float f[4] = {v, v, v, v};
        PsUpload(p.alphaRef, f, 1);
    }
}

// Works in two parts. The blend states are applied even without a pass, which is what DrawFixed
// relies on; animation, constants and textures need a pass and come after the early return.
void ListDrawer::MaterialChange(RenderGroup& g, const RenderMaterialTime& time)
{
    IRenderMaterial* m = g.Material;
    if (!m)
        return;
    RenderManager& o = *m_s.owner;
    switch (m->GetBlendMode()) {
    case RM_BLEND_ALPHATEST:
        if (m->GetAlphaRef() != m_s.lastAlphaRefState) {
            m_s.lastAlphaRefState = m->GetAlphaRef();
            m_s.rs->SetRenderState(D3DRS_ALPHAREF, m->GetAlphaRef());
        }
        break;
    case RM_BLEND_ALPHABLEND:
        if (m_s.destBlend == D3DBLEND_ONE) {
            // With m_KeepDestBlend set the device is left alone, yet the tracked value still moves
            // on, so the switching logic stays the same in both cases.
            if (!o.m_KeepDestBlend)
                m_s.rs->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            m_s.destBlend = D3DBLEND_INVSRCALPHA;
        }
        break;
    case RM_BLEND_ADDITIVE:
    case RM_BLEND_ADDITIVEBLUR:
        if (m_s.destBlend == D3DBLEND_INVSRCALPHA) {
            if (!o.m_KeepDestBlend)
                m_s.rs->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            m_s.destBlend = D3DBLEND_ONE;
        }
        break;
    default: break;
    }
    if (!m_pass)
        return;
    const float* constants = m->GetConstants();
    const uint32_t flags = m->GetFlags();
    // A material shared by several groups is animated once per frame, when its own frame number
    // differs from the current one. The every-frame flag bypasses that test and updates it on each
    // material change.
    if ((flags & RM_MATERIAL_ANIMATED) &&
        ((flags & RM_MATERIAL_ANIMATED_EVERY_FRAME) || m->GetAnimationFrame() != time.frame)) {
        // The time is copied because the run's value is shared by all groups, while the offset
        // belongs to this group's world position.
        RenderMaterialTime t = time;
        t.objectOffset = ObjectTimeOffset(g.world);
        constants = m->UpdateAnimation(t, (m_flags & Shader::Pass::PASS_HAS_MATERIAL_SCOPE) != 0,
                                       (m_flags & Shader::Pass::PASS_HAS_MATERIAL_SCOPE) != 0);
    }
    TextureArray* textures = m->GetTextures();
    if (m_s.noAlbedo && textures && textures->GetNumTextures() > 0 && o.m_WhiteTexture) {
        // The first texture white for the draw; the material keeps its own.
        TextureArray& swap = m_s.albedoSwap;
        swap.SetNumTextures(textures->GetNumTextures());
        swap.SetLoadedTexture(0, o.m_WhiteTexture);
        for (int i = 1; i < textures->GetNumTextures(); ++i)
            swap.SetLoadedTexture(i, textures->GetTexture(i));
        textures = &swap;
    }
    m_pass->ApplyMaterial(constants, textures);
}

void ListDrawer::DeviceSettings(RenderGroup& g)
{
    RenderManager& o = *m_s.owner;
    // Skinning on the CPU, for groups with a skeleton but no skinInfo. It has to be finished
    // before the caller renders the buffer.
    if (g.skeleton && !g.skinInfo && g.VShaderTransform && g.VShaderTransform->skin)
        g.VShaderTransform->skin->SkinVertices(g.buffer, g.meshGroup, g.skeleton);
    if (g.ViewportID != m_s.lastViewport && g.ViewportID != kNoViewport) {
        m_s.lastViewport = g.ViewportID;
        if (ZINT_CHECK_TEXT(g.ViewportID < o.m_Viewports.Size(), "cg->ViewportID < m_Owner->m_Viewports.Size()"))
            m_s.rs->SetViewport(o.m_Viewports[g.ViewportID]);
    }
    if (g.renderStates != m_s.lastRenderStates) {
        m_s.lastRenderStates = g.renderStates;
        // The list consists of pairs of state and value and ends at a state of 0. Nothing here
        // undoes the pairs of the previous list, and a null list sets nothing.
        for (const uint32_t* s = g.renderStates; s && s[0] != 0; s += 2)
            m_s.rs->SetRenderState(D3DRENDERSTATETYPE(s[0]), s[1]);
    }
}

void ListDrawer::Lights(RenderGroup& g, VShaderTransform& r, bool materialChanged)
{
    // Each bit stands for one entry of m_streams: 1 for the positions, 2 for the colours, 4 for
    // the set's extra vectors and 8 for the specular values.
    uint32_t mask = 0;
    RenderLightSet* set = r.lightSet;
    RenderManager& o = *m_s.owner;
    // Fills the manager's specular array, which all groups share, with light colour times strength
    // and the gloss as fourth component. A colour of 0.8 at strength 0.5 gives 0.4. The material's
    // specular key is remembered, so that a later material with the same key needs no refill.
    auto fillSpecular = [&](IRenderMaterial* m) {
        if (!set || !m)
            return;
        const float strength = m->GetSpecularStrength(), gloss = m->GetSpecularGloss();
        for (int k = 0; k < set->count && k < RM_MAX_LIGHTS; ++k) {
            const float* c = r.lightColors ? r.lightColors[k] : nullptr;
            for (int j = 0; j < 3; ++j)
                o.m_LightSpecular[k][j] = c ? c[j] * strength : 0;
            o.m_LightSpecular[k][3] = gloss;
        }
        m_s.lastSpecularKey = m->GetSpecularKey();
        m_s.specularSet = true;
    };
    if (r.lightPositions != m_s.lastPositions) {
        mask |= 1;
        m_s.lastPositions = r.lightPositions;
    }
    // With the light set unchanged, only the parts that can differ between objects or materials
    // are marked. The specular values also depend on the material, so a new specular key marks
    // them too.
    if (set && set == m_s.lastLightSet) {
        if (r.lightColors != m_s.lastColors)
            mask |= 2;
        if ((m_flags & Shader::Pass::PASS_HAS_LIGHT_GROUP3) && materialChanged && g.Material &&
            (!m_s.specularSet || g.Material->GetSpecularKey() != m_s.lastSpecularKey)) {
            mask |= 8;
            fillSpecular(g.Material);
        }
    } else {
        // A null set is remembered as well, so the next group with lights is treated as a change
        // and uploads everything.
        m_s.lastLightSet = set;
        if (!set)
            return;
        ZINT_ASSERT_TEXT(m_s.lastMaterial, "matLast");
        mask |= 2 | 4 | 8;
        if (m_flags & Shader::Pass::PASS_HAS_LIGHT_GROUP3)
            fillSpecular(g.Material);
    }
    if (!set || mask == 0)
        return;
    m_lightCount = std::min(set->count, RM_MAX_LIGHTS);
    const Vector4f* colors = r.lightColors;
    if ((m_flags & Shader::Pass::PASS_USE_LIGHT_COLOR0) && (mask & 2)) {
        // If the object uses the set's own colours, the clamped copy is kept with the set and
        // shared by every object lit by it; otherwise it belongs to this transform. A copy already
        // present in set->clamped takes precedence.
        const bool own = r.lightColors == set->colors;
        const Vector4f* clamped = own ? (set->clamped ? set->clamped : set->clampedCache) : r.clampedColors;
        if (!clamped) {
            Vector4f* out = o.ReserveVectors(m_lightCount);
            for (int k = 0; k < m_lightCount; ++k) {
                // Each channel is first limited to 1 and then scaled by the light's intensity, so
                // 1.5 at intensity 0.5 gives 0.5, not 0.75. A missing light counts as intensity 1.
                const float intensity = set->lights[k] ? set->lights[k]->intensity : 1.0f;
                for (int j = 0; j < 3; ++j)
                    out[k][j] = std::min(r.lightColors ? r.lightColors[k][j] : 0.0f, 1.0f) * intensity;
                out[k][3] = r.lightColors ? r.lightColors[k][3] : 0.0f;
            }
            clamped = out;
            if (own)
                set->clampedCache = out;
            else
                r.clampedColors = out;
        }
        colors = clamped;
    }
    // Remembers the source pointer rather than the clamped copy, because the comparison above is
    // made with the source.
    m_s.lastColors = r.lightColors;
    m_streams[0] = r.lightPositions ? r.lightPositions[0] : nullptr;
    m_streams[1] = colors ? colors[0] : nullptr;
    m_streams[2] = set->extra ? set->extra[0] : nullptr;
    m_streams[3] = o.m_LightSpecular[0];
    m_pass->SetLightConstants(mask, m_streams, m_lightCount);
}

// Draws the same buffer again for the lights after the first, which DrawRun has already drawn.
// DrawRun calls it for passes with PASS_MULTIPLE_LIGHTS, straight after the group's own draw.
void ListDrawer::FurtherLights(RenderGroup& g, VShaderTransform& r)
{
    RenderLightSet* set = r.lightSet;
    if (!set)
        return;
    const int n = std::min(set->count, RM_MAX_LIGHTS);
    if (n <= 1)
        return;
    const PixelConstants& p = PS();
    if (!m_streams[0] && r.lightPositions)
        m_streams[0] = r.lightPositions[0];
    // Step k draws light k + 1. With three lights and none skipped, k takes the values 0 and 1,
    // and the streams move on to lights 1 and 2.
    for (int k = m_pass->GetSkipLights(); k < n - 1; ++k) {
        // Each light takes one vector of four floats in every stream. Null streams stay null.
        for (const float*& s : m_streams)
            if (s)
                s += 4;
        if (PsHas(p.shadowMask) && set->shadowMasks) {
            const uint32_t stage = m_ps->GetRegister(p.shadowMask);
            if (stage < RS_MAXSTAGES)
                m_s.rs->SetTexture(stage, set->shadowMasks[k + 1]);
        }
        m_pass->SetLightConstants(15, m_streams, n);
        g.buffer->Render();
    }
    // The device now holds the constants of the last light and m_streams has been moved on, so the
    // remembered values are dropped. Otherwise the next group with the same set would skip its
    // upload and be lit by the wrong light.
    m_s.lastLightSet = nullptr;
    m_s.lastPositions = nullptr;
    m_s.lastColors = nullptr;
}

// Draws the groups from first to end, which share one render state. The passes form the outer
// loop, so all groups finish one pass before the next begins and shaders are bound once per pass
// rather than once per group.
void ListDrawer::DrawRun(const uint16_t* indices, int first, int end, Shader::RenderState* state)
{
    RenderManager& o = *m_s.owner;
    const RenderMaterialTime time{o.m_MaterialTime, o.m_MaterialTime2, 0, o.m_FrameNumber};
    const int passes = state->GetNumPasses();
    for (int pi = 0; pi < passes; ++pi) {
        m_pass = state->GetPass(pi);
        if (!ZINT_CHECK_TEXT(m_pass, "i<m_NumPasses"))
            continue;
        m_pass->Apply();
        m_flags = m_pass->GetFlags();
        m_vs = m_pass->GetVertexShaderObject();
        m_ps = m_pass->GetPixelShaderObject();
        const bool additive = (m_flags & Shader::Pass::PASS_MULTIPLE_LIGHTS) != 0;
        const bool ownStates = !(m_flags & Shader::Pass::PASS_NO_MULTIPLE_LIGHTS_STATES);
        // These states are set after Apply so that they override the pass's own. One plus one
        // blending adds each light to the picture; depth writes are off and less-or-equal lets the
        // same surface pass again. Fog is turned off because its colour would otherwise be added
        // once per light.
        if (additive && ownStates) {
            m_s.rs->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m_s.rs->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            m_s.rs->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            m_s.rs->SetZWrite(false);
            m_s.rs->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            if (o.m_FogEnabled)
                m_s.rs->SetRenderState(D3DRS_FOGENABLE, FALSE);
        }
        m_s.ResetPass();
        if (o.m_CameraPosition) {
            const float cam[4] = {o.m_CameraPosition->x, o.m_CameraPosition->y, o.m_CameraPosition->z, 1};
            VsUpload(VS().cameraWorldPos, cam, 1);
            PsUpload(PS().cameraWorldPos, cam, 1);
        }
        for (int s = first; s < end; ++s) {
            RenderGroup& g = m_list.GetGroup(indices[s]);
            if (!g.buffer || !g.VShaderTransform)
                continue;
            VShaderTransform& r = *g.VShaderTransform;
            // Without a vertex shader the device transforms the vertices itself, so the world
            // matrix goes to its transform state instead of to shader constants.
            if (!m_vs) {
                if (&r != m_s.lastInstance) {
                    m_s.lastInstance = &r;
                    ObjectBindings(r);
                    SetWorld(r.world);
                }
            } else {
                GroupVertexConstants(g, r);
            }
            if (m_ps)
                GroupPixelConstants(g, r);
            const bool materialChanged = g.Material != m_s.lastMaterial || m_s.firstGroup;
            if (materialChanged) {
                MaterialChange(g, time);
                // The order matters: GroupPixelConstants compares with the material of the group
                // before, so this comes after it, and Lights asserts that a last material is set,
                // so it comes before that.
                m_s.lastMaterial = g.Material;
            }
            m_s.firstGroup = false;
            DeviceSettings(g);
            if (m_flags & Shader::Pass::PASS_HAS_LIGHTS)
                Lights(g, r, materialChanged);
            g.buffer->Render();
            if (additive)
                FurtherLights(g, r);
        }
        if (additive && ownStates) {
            m_s.rs->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            m_s.rs->SetZWrite(true);
            m_s.rs->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            if (o.m_FogEnabled)
                m_s.rs->SetRenderState(D3DRS_FOGENABLE, TRUE);
        }
    }
    // Applied once after the last pass, so that states changed by the run do not carry over into
    // the next one.
    if (Shader::Pass* restore = state->GetRestorePass())
        restore->Apply();
    m_pass = nullptr;
}

void ListDrawer::DrawFixed(RenderGroup& g)
{
    if (!g.buffer)
        return;
    // With no pass and no shaders, MaterialChange stops after the blend states and the upload
    // helpers have nothing to do.
    m_pass = nullptr;
    m_flags = 0;
    m_vs = nullptr;
    m_ps = nullptr;
    m_s.rs->SetVertexShader(nullptr);
    m_s.rs->SetPixelShader(nullptr);
    if (g.world && g.VShaderTransform != m_s.lastInstance) {
        m_s.lastInstance = g.VShaderTransform;
        SetWorld(g.world);
    }
    if (g.Material != m_s.lastMaterial || m_s.firstGroup) {
        MaterialChange(g, {});
        m_s.lastMaterial = g.Material;
        m_s.firstGroup = false;
    }
    Texture* t = g.Material ? g.Material->GetTexture(0) : nullptr;
    // White leaves the product in the texture stages unchanged, so an untextured group shows its
    // vertex colour times the group colour.
    if (m_s.noAlbedo || !t)
        t = m_s.owner->m_WhiteTexture;
    m_s.rs->SetTexture(0, t);
    if (!m_s.fixedStages) {
        // Texture times vertex colour, then times the group colour (the texture factor).
        m_s.fixedStages = true;
        IDirect3DDevice9* d = m_s.device;
        for (DWORD stage : {0u, 1u}) {
            // Stage 1 takes the result of stage 0 as its first argument and multiplies it by the
            // texture factor. Disabling stage 2 ends the chain there.
            const DWORD first = stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT;
            const DWORD second = stage == 0 ? D3DTA_DIFFUSE : D3DTA_TFACTOR;
            d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            d->SetTextureStageState(stage, D3DTSS_COLORARG1, first);
            d->SetTextureStageState(stage, D3DTSS_COLORARG2, second);
            d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, first);
            d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, second);
        }
        d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        m_s.rs->SetTexture(1, nullptr);
    }
    m_s.rs->SetRenderState(D3DRS_TEXTUREFACTOR, g.color);
    DeviceSettings(g);
    g.buffer->Render();
}

} // namespace

void RenderGroupList::Render(IDirect3DDevice9* device)
{
    // Draws at most m_Selected groups, and no more than the list holds.
    const int n = std::min(m_Selected, m_Count);
    if (n <= 0 || !device || !g_pRenderSg)
        return;
    if (!ZINT_CHECK_TEXT(m_Owner, "m_Owner"))
        return;
    DrawState s;
    s.rs = g_pRenderSg;
    s.device = device;
    s.owner = m_Owner;
    s.fogColorSet = m_Owner->GetFog().packed;
    s.noAlbedo = r_noalbedo.GetBool();
    const uint32_t managerFog = s.fogColorSet;
    ListDrawer drawer(s, *this);
    const uint16_t* indices = m_Indices.get();
    for (int first = 0; first < n;) {
        // A run is a stretch of neighbours with the same render state in index order. States A, A,
        // B, A make three runs, so the sorting decides how often passes are applied.
        Shader::RenderState* state = m_Groups[indices[first]].renderState;
        int end = first + 1;
        while (end < n && m_Groups[indices[end]].renderState == state)
            ++end;
        if (state) {
            drawer.DrawRun(indices, first, end, state);
        } else {
            // Shader runs leave their own last instance and first-group mark behind; clearing them
            // makes the first fixed group set its world matrix and material again.
            s.ResetPass();
            for (int i = first; i < end; ++i)
                drawer.DrawFixed(m_Groups[indices[i]]);
        }
        first = end;
    }
    // Groups can bring their own fog colour, so the manager's is put back for whatever is drawn
    // after this list.
    if (s.fogColorSet != managerFog)
        s.rs->SetRenderState(D3DRS_FOGCOLOR, managerFog);
}

} // namespace Zint
