// Projector lights: the frustum camera and corners, the texture matrix, the render parameters, the
// store record and the export.
#include "World/Objects/Lights/ProjectorLightObject.h"

#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

constexpr float kDegreesPerRadian = 57.2957763671875f;

// Corners i and i + 4 differ only in the sign of z, and the last four pairs of kEdges rely on
// this. Reordering the corners means rewriting the edges.
const Vector3 kCornerSigns[8] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                                 {-1, 1, 1},  {1, 1, 1},  {-1, -1, 1},  {1, -1, 1}};
// The frustum's 12 edges as corner pairs: near face, far face, the four sides.
constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}, {4, 5}, {5, 7},
                               {6, 7}, {6, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

// Compares the stored bytes, not the numbers: 0.0 and -0.0 count as different. UpdateWorldBounds
// uses it to leave the camera alone when nothing has changed.
bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The length of the game folder when the path begins with it (case ignored), else -1.
int GameDirPrefix(const char* path)
{
    // An empty game folder gives -1, not a match of length 0, so callers can treat any result from
    // 0 up as a real prefix.
    const char* dir = g_gamedir.GetString();
    const size_t n = dir ? std::strlen(dir) : 0;
    return n && path && strncasecmp(path, dir, n) == 0 ? int(n) : -1;
}

} // namespace

ProjectorLightObject::ProjectorLightObject()
{
    m_Camera.SetMode(Camera::kModeTarget);
    m_Camera.SetAspect(1.0f);
    m_Camera.SetNearPlane(1.0f);
    m_Camera.SetFarPlane(100.0f);
    m_Camera.SetProjectionKind(Camera::kPerspective);
    // The target lies at the far distance, so the far plane has to be set first.
    m_Camera.SetTarget(m_Camera.GetPosition() + m_Camera.GetForward() * m_Camera.GetFarPlane());
    m_Specular[0] = m_Specular[1] = m_Specular[2] = m_Specular[3] = 0.0f;
    m_SpecPower = 0.0f;
    // Runs after the camera is set up, because the corners come from its matrices. The qualified
    // name states that this class's version runs, as virtual dispatch in a constructor goes no
    // further down.
    ProjectorLightObject::UpdateWorldBounds();
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, false);
    // The parameters point at this object's own members, so they are valid only as long as the
    // light lives. PrepareRenderParams refreshes the values behind these pointers.
    m_Params.light = &m_RenderLight;
    m_Params.skinColor = m_SkinColor;
}

ProjectorLightObject::~ProjectorLightObject()
{
    // Gives back the one reference this object holds, whether it came from SetTexture or from
    // Clone.
    if (m_Texture)
        m_Texture->Release();
}

float ProjectorLightObject::GetFovDegrees() const { return m_Camera.GetFov() * kDegreesPerRadian; }

void ProjectorLightObject::SetFovDegrees(float degrees)
{
    // Outside the row's range the projection degenerates and the frustum corners become infinite.
    m_Camera.SetFovDegrees(std::clamp(degrees, 5.0f, 180.0f));
    UpdateBounds();
}

// ---- frustum ----

bool ProjectorLightObject::UpdateWorldBounds()
{
    // Copied before the position changes, so a world matrix with a zero Z row falls back on the
    // heading the camera had before the move.
    const Vector3 lastForward = m_Camera.GetForward();
    if (!SameBits(m_Camera.GetPosition(), m_Position))
        m_Camera.SetPosition(m_Position);
    // The camera looks down the object's local Z axis, its target at the far distance.
    Vector3 forward = m_WorldMatrix.GetRow(2);
    // Normalizing removes any scale in the world matrix; otherwise the target would not lie at the
    // far distance.
    if (forward.GetSquaredLength() > 0.0f)
        forward.Normalize();
    else
        forward = lastForward;
    if (!SameBits(forward, m_Camera.GetForward()) || !SameBits(m_Camera.GetTarget(), m_Position + forward * m_Camera.GetFarPlane()))
        m_Camera.SetTarget(m_Position + forward * m_Camera.GetFarPlane());
    const Matrix viewProjection = m_Camera.GetViewProjectionMatrix();
    Matrix inverse;
    // D3DXMatrixInverse returns null for a matrix that can't be inverted. The identity then leaves
    // the corners at the plain sign values, such as (-1, 1, -1) for corner 0.
    if (!D3DXMatrixInverse(reinterpret_cast<D3DXMATRIX*>(&inverse), nullptr,
                           reinterpret_cast<const D3DXMATRIX*>(&viewProjection)))
        inverse.SetIdentity();
    // Carries each clip-space corner back to world space as a row vector times the inverse, then
    // divides by w. A w of exactly 0 is replaced by 1 to avoid dividing by zero.
    for (int i = 0; i < 8; ++i) {
        const Vector3& s = kCornerSigns[i];
        float v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = s.x * inverse.m[0][c] + s.y * inverse.m[1][c] + s.z * inverse.m[2][c] + inverse.m[3][c];
        const float w = v[3] == 0.0f ? 1.0f : v[3];
        m_FrustumCorners[i] = {v[0] / w, v[1] / w, v[2] / w};
    }
    // The box starts inside out, with min above max, so the first added point sets both ends.
    m_WorldBox = Box3({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    for (const Vector3& corner : m_FrustumCorners)
        m_WorldBox.AddPoint(corner);
    // The object's own box is added too, so the bounds cover the light itself as well as its
    // frustum.
    Box3 local, world;
    GetLocalAABB(&local);
    world.Transform(local, m_WorldMatrix);
    m_WorldBox.AddPoint(world.min);
    m_WorldBox.AddPoint(world.max);
    return true;
}

const Matrix& ProjectorLightObject::GetTextureMatrix()
{
    // Maps clip coordinates to texture coordinates, u = 0.5x + 0.5 and v = 0.5 - 0.5y after the
    // divide by w. Clip point (-1, 1) lands on (0, 0) and (1, -1) on (1, 1). The result is a
    // reference to a member that the next call overwrites.
    Matrix bias;
    bias.SetIdentity();
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    m_TextureMatrix = m_Camera.GetViewProjectionMatrix() * bias;
    return m_TextureMatrix;
}

void ProjectorLightObject::GetEmissiveColor(float out[4]) const
{
    // Only the three colour channels take the multiplier; the fourth is fixed at 1, and
    // m_EmissivePower travels separately.
    GetDiffuseFloats(out);
    for (int i = 0; i < 3; ++i)
        out[i] *= m_Multiplier;
    out[3] = 1.0f;
}

const ProjectorRenderParams& ProjectorLightObject::PrepareRenderParams()
{
    RenderLightRecord& r = m_RenderLight;
    r.type = 0;
    GetDiffuseFloats(r.diffuse);
    for (int i = 0; i < 3; ++i) {
        r.diffuse[i] *= m_Multiplier;
        r.specular[i] = m_Specular[i] * m_SpecPower;
    }
    r.diffuse[3] = m_EmissivePower;
    r.specular[3] = 0.0f;
    const Vector3& forward = m_Camera.GetForward();
    // The position slots carry a direction here: the reverse of the camera's forward axis,
    // pointing back toward the light. It is as recent as the last camera update, which
    // UpdateWorldBounds makes.
    r.position[0] = -forward.x;
    r.position[1] = -forward.y;
    r.position[2] = -forward.z;
    // The skin colour is the diffuse colour brought to unit length and scaled by skinMultiplier.
    // Diffuse (3, 0, 4) has length 5, so a multiplier of 2 gives s = 0.4 and (1.2, 0, 1.6). A
    // black light gives 0 instead of a division by zero.
    const float n = std::sqrt(r.diffuse[0] * r.diffuse[0] + r.diffuse[1] * r.diffuse[1] + r.diffuse[2] * r.diffuse[2]);
    const float s = r.skinMultiplier * (n > 0.0f ? 1.0f / n : 0.0f);
    m_SkinColor[0] = r.diffuse[0] * s;
    m_SkinColor[1] = r.diffuse[1] * s;
    m_SkinColor[2] = r.diffuse[2] * s;
    m_SkinColor[3] = m_EmissivePower;
    m_Params.texture = m_Texture;
    return m_Params;
}

// ---- texture ----

void ProjectorLightObject::SetTexture(const char* name)
{
    // The old texture is released only after the new one is loaded, so choosing the same texture
    // again can't drop its last reference in between.
    Texture* previous = m_Texture;
    m_Texture = nullptr;
    m_TextureName.clear();
    if (name && *name) {
        // The name is kept even when there is no render server to load from. A null or empty name
        // leaves the light with neither name nor texture.
        m_TextureName = name;
        if (g_pRenderSg)
            m_Texture = g_pRenderSg->LoadTexture(name);
    }
    if (previous)
        previous->Release();
}

std::string ProjectorLightObject::GetTexturePath() const
{
    // Cuts the game folder off the front, so stored names don't depend on where the game is
    // installed. A name outside that folder is returned whole.
    const int n = GameDirPrefix(m_TextureName.c_str());
    return n < 0 ? m_TextureName : m_TextureName.substr(size_t(n));
}

std::unique_ptr<ObjectClass> ProjectorLightObject::Clone() const
{
    auto clone = std::make_unique<ProjectorLightObject>();
    CopyFrom(*clone);
    clone->m_ProjectorFlags = m_ProjectorFlags;
    clone->m_Camera = m_Camera;
    // The reference is added before the clone lets go of what it holds, so the count can't reach
    // zero if both are the same texture. m_Params isn't assigned here, as the constructor has
    // already pointed it at the clone's own members.
    if (m_Texture)
        ++m_Texture->m_nRefCount;   // shared with the clone
    if (clone->m_Texture)
        clone->m_Texture->Release();
    clone->m_Texture = m_Texture;
    clone->m_TextureName = m_TextureName;
    clone->m_Multiplier = m_Multiplier;
    clone->m_ProjDepthBias = m_ProjDepthBias;
    clone->m_ProjSlopeBias = m_ProjSlopeBias;
    clone->m_ViewDist = m_ViewDist;
    clone->m_ShadowDist = m_ShadowDist;
    clone->m_EmissivePower = m_EmissivePower;
    std::copy(std::begin(m_FrustumCorners), std::end(m_FrustumCorners), clone->m_FrustumCorners);
    return clone;
}

// ---- store record ----

bool ProjectorLightObject::SerializeKind(FILE* file, bool save)
{
    if (save) {
        // The version byte comes first because the reader uses it to decide which trailing fields
        // exist. New fields belong at the end, with a higher version and a matching test in the
        // load branch.
        bool ok = WriteU8(file, kProjectorVersion) && WriteU32(file, m_ProjectorFlags);
        for (const Vector3& c : m_FrustumCorners)
            ok = ok && WriteF32s(file, &c.x, 3);
        return ok && m_Camera.Write(file) && WriteFileString(file, GetTexturePath().c_str()) &&
               WriteF32(file, m_Multiplier) && WriteF32(file, m_ProjDepthBias) && WriteF32(file, m_ProjSlopeBias) &&
               WriteF32(file, m_ViewDist) && WriteF32(file, m_ShadowDist) && WriteF32(file, m_EmissivePower);
    }
    uint8_t version = 0;
    if (!ReadU8(file, version))
        return false;
    // A record from a newer version is refused before any member is changed.
    if (version > kProjectorVersion) {
        LogPrint("WARNING: Invalid store version for projected lights <%d>", int(version));
        return false;
    }
    if (!ReadU32(file, m_ProjectorFlags))
        return false;
    for (Vector3& c : m_FrustumCorners)
        if (!ReadF32s(file, &c.x, 3))
            return false;
    char path[512];
    if (!m_Camera.Read(file) || !ReadFileString(file, path, int(sizeof path)) || !ReadF32(file, m_Multiplier) ||
        !ReadF32(file, m_ProjDepthBias) || !ReadF32(file, m_ProjSlopeBias))
        return false;
    // An empty path leaves the current texture as it is.
    if (path[0])
        SetTexture(path);
    // Version 0 records end before the two distances and version 1 records before the emissive
    // power. Fields a record lacks keep their current values.
    if (version >= 1 && (!ReadF32(file, m_ViewDist) || !ReadF32(file, m_ShadowDist)))
        return false;
    if (version >= 2 && !ReadF32(file, m_EmissivePower))
        return false;
    return true;
}

// ---- export ----

bool ProjectorLightObject::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    // Checked before the first write, so a light without a loaded texture adds nothing to the
    // export.
    if (m_TextureName.empty() || !m_Texture) {
        LogPrint("WARNING: Texture not defined for projected light <%s>", GetName());
        return false;
    }
    exporter->WriteKString(GetName());
    // The enabled and indoor bits are taken from m_LightFlags each time, overriding whatever
    // m_ProjectorFlags holds for them. The changes are made on a copy, so the member stays as it
    // was.
    uint32_t flags = m_ProjectorFlags;
    flags = (m_LightFlags & LIGHT_ENABLED) ? (flags & ~PROJ_EXPORT_DISABLED) : (flags | PROJ_EXPORT_DISABLED);
    flags = (m_LightFlags & LIGHT_VIEW_INDOOR_ONLY) ? (flags | PROJ_EXPORT_INDOOR) : (flags & ~PROJ_EXPORT_INDOOR);
    exporter->WriteUInt(flags);
    float emissive[4];
    GetEmissiveColor(emissive);
    for (int i = 0; i < 3; ++i)
        exporter->WriteFloat(emissive[i]);
    for (int i = 0; i < 3; ++i)
        exporter->WriteFloat(m_Specular[i] * m_SpecPower);
    exporter->WriteFloat(m_ProjDepthBias);
    exporter->WriteFloat(m_ProjSlopeBias);
    exporter->WriteFloat(m_RenderLight.skinMultiplier);
    exporter->WriteFloat(m_EmissivePower);
    std::string path = GetTexturePath();
    const size_t colon = path.find(':');
    // A drive path or a plain relative one becomes a game path; an aliased one is written as it is.
    if (colon == 1 || colon == std::string::npos) {
        const int n = GameDirPrefix(path.c_str());
        path = n >= 0 ? "game:" + path.substr(size_t(n)) : path;
    }
    exporter->WriteKString(path.c_str());
    exporter->WriteFloat(m_ViewDist * 10.0f);
    exporter->WriteFloat(m_ShadowDist * 10.0f);
    m_Camera.Export(*exporter);
    exporter->WriteUInt(GetHandle());
    return true;
}

// ---- drawing ----

void ProjectorLightObject::Render(RenderServer* server)
{
    SetDrawFlagsConstant(server, true, false);
    DrawObject::Render(server);
    SetDrawFlagsConstant(server, false, false);
    if (!server || !m_ShowRadius || !(m_LightFlags & LIGHT_ENABLED))
        return;
    // The corners are already in world space, so the world transform must be identity. The 24
    // vertices are the two ends of each of the 12 edges.
    Matrix identity;
    identity.SetIdentity();
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    if (!server->BeginPrimitives(D3DPT_LINELIST, 24))
        return;
    for (const auto& e : kEdges)
        for (int k : e) {
            const Vector3& c = m_FrustumCorners[k];
            server->AddVertex(c.x, c.y, c.z, m_Color);
        }
    server->EndPrimitives();
}

} // namespace Zint
