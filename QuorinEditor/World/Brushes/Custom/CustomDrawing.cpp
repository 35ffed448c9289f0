// The editor drawings of the custom parameter kinds, made beside their brush: lift floors and near
// box, light-switch radii, script-physics motion, and the cloth mesh with its anchors and borders.
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/ClothParams.h"
#include "World/Brushes/Custom/LiftParams.h"
#include "World/Brushes/Custom/ScriptPhysParams.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Colours are packed as alpha, red, green and blue, one byte each, with alpha full: yellow is red
// plus green.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Reinterprets without copying, so Matrix must keep the layout of D3DXMATRIX, and the result lives
// no longer than its argument. A temporary is fine within the one draw call.
const D3DXMATRIX& AsD3D(const Matrix& m) { return *reinterpret_cast<const D3DXMATRIX*>(&m); }

// Row 3 holds the position, as Direct3D's row-vector matrices expect.
Matrix Translation(const Vector3& at)
{
    Matrix m;
    m.SetIdentity();
    m.SetRow(3, at);
    return m;
}

void SetRenderStateIfAny(D3DRENDERSTATETYPE state, DWORD value)
{
    if (g_pRenderSg)
        g_pRenderSg->SetRenderState(state, value);
}

WorldBrush* Owner(WorldBrush* given, const IBrushCustomParams& block) { return given ? given : block.GetParent(); }

// A solid-looking arrow head: eight lines from the tip to a ring one unit back, and the ring.
void DrawArrowHead(const Vector3& tip, const Vector3& direction, uint32_t color)
{
    constexpr float kRadius = 1.0f / 7.0f;
    // A helper nearly parallel to the direction would make the cross product vanish, so Y replaces
    // Z there. The direction must be of unit length, or the ring loses its shape.
    const Vector3 helper = std::fabs(direction.Dot(Vector3::Z)) > 0.99f ? Vector3::Y : Vector3::Z;
    const Vector3 u = helper.Cross(direction).GetNormalized(), w = direction.Cross(u);
    const Vector3 base = tip - direction;
    Vector3 previous;
    // Nine steps for eight points: step 8 returns to the angle of step 0 and closes the ring,
    // without a second line from the tip.
    for (int i = 0; i <= 8; ++i) {
        const float a = float(i) * 6.2831855f / 8.0f;
        const Vector3 p = base + u * (std::cos(a) * kRadius) + w * (std::sin(a) * kRadius);
        if (i > 0)
            DrawLine(previous, p, color);
        if (i < 8)
            DrawLine(tip, p, color);
        previous = p;
    }
}

} // namespace

void LiftCustomParams::Render(WorldBrush* brush)
{
    WorldBrush* owner = Owner(brush, *this);
    if (!owner)
        return;
    Box3 box;
    owner->GetAABB(&box);
    // Each floor is drawn as a slab one unit thick over the brush's footprint, centred at the
    // level's height.
    const Vector3 size(box.max.x - box.min.x, 1.0f, box.max.z - box.min.z);
    for (int i = 0; i < m_NumFloors && i < kMaxFloors; ++i) {
        // An infinite level has no place to draw, so it is skipped while later floors keep their
        // numbers.
        if (std::isinf(m_Levels[i]))
            continue;
        const Vector3 at((box.min.x + box.max.x) * 0.5f, m_Levels[i], (box.min.z + box.max.z) * 0.5f);
        // The current floor counts from 1: a value of 2 marks m_Levels[1] in red.
        DrawOrientedBox(AsD3D(Translation(at)), size, m_CurrentFloor == i + 1 ? kRed : kYellow);
    }
    if (m_LiftFlags & CUSTOM_NEAR_BOX) {
        Vector3 position;
        owner->GetPosition(&position);
        // The offset is added along world axes; the owner's rotation does not turn this box.
        DrawOrientedBox(AsD3D(Translation(position + m_CustomNearOffset)), m_CustomNearSize, kGreen);
    }
}

void LightSwitchCustomParams::Render(WorldBrush* brush)
{
    WorldBrush* owner = Owner(brush, *this);
    if (!owner || !(m_SwitchFlags & SHOW_RADIUS))
        return;
    // The mask 7 is the red, green and blue bits (1 + 2 + 4), so alpha is left unwritten until the
    // mask is opened again below.
    SetRenderStateIfAny(D3DRS_COLORWRITEENABLE, 7);
    const Matrix& world = *owner->GetWorldMatrix();
    DrawWireSphereTransformed(AsD3D(world), m_Radius, kYellow);
    if (!(m_AiPosOffset == Vector3())) {
        Matrix moved = world;
        // Only the position row changes, so the offset counts in world axes even on a rotated
        // brush.
        moved.SetRow(3, world.GetRow(3) + m_AiPosOffset);
        DrawWireSphereTransformed(AsD3D(moved), 2.0f, kGreen);
    }
    SetRenderStateIfAny(D3DRS_COLORWRITEENABLE, 0xFFFFFFFFu);
}

void ScriptPhysicsCustomParams::Render(WorldBrush* brush)
{
    WorldBrush* owner = Owner(brush, *this);
    if (!owner)
        return;
    Vector3 position;
    owner->GetPosition(&position);
    if (m_MoveMode == SCPH_ANGULAR || m_MoveMode == SCPH_ANGULAR_SIN) {
        const Vector3 x = m_AngAxis;
        const Vector3 helper = (x - Vector3::Z).GetLength() < 0.01f ? Vector3::Y : Vector3::Z;
        const Vector3 y = x.Cross(helper).GetNormalized(), z = x.Cross(y).GetNormalized();
        Matrix m;
        m.SetIdentity();
        // The rotation axis becomes the matrix's X row, so the cylinder lies along it; its length
        // is the brush's largest extent.
        m.SetRow(0, x);
        m.SetRow(1, y);
        m.SetRow(2, z);
        m.SetRow(3, position);
        Box3 box;
        owner->GetAABB(&box);
        const Vector3 extent = box.max - box.min;
        DrawCylinderX(AsD3D(m), std::max({extent.x, extent.y, extent.z}), 1.5f, kRed);
    } else if (m_MoveMode == SCPH_LINEAR || m_MoveMode == SCPH_LINEAR_SIN) {
        Vector3 v = m_LinAxis.GetNormalized() * m_LinVelocity;
        if (m_MoveMode == SCPH_LINEAR_SIN)
            v = m_LinPeriod > 0.0f ? v * (m_LinPeriod * 0.15915494f) : Vector3();
        // Leaves before a near-zero vector is normalized for the arrow head.
        if (v.GetSquaredLength() <= 1e-6f)
            return;
        DrawLine(position, position + v, kGreen);
        DrawArrowHead(position + v, v.GetNormalized(), kGreen);
    }
}

void ClothCustomParams::Render(WorldBrush* brush)
{
    WorldBrush* owner = Owner(brush, *this);
    if (!ZINT_CHECK_TEXT(owner != nullptr, "GetParent() != NULL") || !owner->GetModelContext())
        return;
    const Matrix& world = *owner->GetWorldMatrix();
    const std::vector<Vector3>& vertices = m_Mesh.vertices;
    if (m_Mesh.indices.size() >= 3) {
        SetRenderStateIfAny(D3DRS_CULLMODE, D3DCULL_NONE);
        // Draws the three edges 0-1, 1-2 and 2-0 of each triangle; leftover indices that make no
        // full triangle are ignored.
        for (size_t t = 0; t + 2 < m_Mesh.indices.size(); t += 3)
            for (size_t e = 0; e < 3; ++e) {
                const uint32_t a = m_Mesh.indices[t + e], b = m_Mesh.indices[t + (e + 1) % 3];
                // An index past the vertices skips just that edge.
                if (a < vertices.size() && b < vertices.size())
                    DrawLine(world.TransformPoint(vertices[a]), world.TransformPoint(vertices[b]), kBlue);
            }
        SetRenderStateIfAny(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    // Points into the mesh's own vertices, which this loop does not change.
    const Vector3* firstFree = nullptr;
    for (const Vector3& vertex : vertices) {
        const Vector3 at = world.TransformPoint(vertex);
        // Takes the untransformed vertex, since the anchor test works in the owner's model space.
        if (AnchorContains(vertex)) {
            // Held vertices show even with a zero radius; the default 0.3 gives a sphere of 0.5.
            DrawWireSphere(at, m_VertexRadius + 0.2f, kRed);
        } else {
            // Noted before the radius test, so the local border below has its centre even when
            // free vertices are not drawn. With every vertex held there is no centre and no border
            // sphere.
            if (!firstFree)
                firstFree = &vertex;
            if (m_VertexRadius > 0.0f)
                DrawWireSphere(at, m_VertexRadius, kBlue);
        }
    }
    if ((m_ClothFlags & CLOTH_LOCAL_BORDERS) && m_LocalBordersRadius > 0.0f && firstFree)
        DrawWireSphere(world.TransformPoint(*firstFree), m_LocalBordersRadius, kRed);
    // The box is already in world space, so the owner's matrix is not applied. Corners (0,0,0) and
    // (4,2,6) give centre (2,1,3) and size (4,2,6).
    if (m_ClothFlags & CLOTH_WORLD_BOX_BORDERS)
        DrawOrientedBox(AsD3D(Translation((m_WorldBox.min + m_WorldBox.max) * 0.5f)), m_WorldBox.max - m_WorldBox.min, kRed);
}

} // namespace Zint
