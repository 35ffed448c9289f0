// The AI area's drawing in the editor view: vector maps, paths and curves, the generation field and
// the (textured) triangle surface.
#include "World/AI/AIAreaDraw.h"

#include "World/AI/AIAreaObject.h"
#include "World/LayerRecord.h"

#include "MeshSystem/ZmfModelContext.h"
#include "RenderSystem/RenderServer.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Zint {

namespace {

// Draws an area through IAreaDrawTarget, which RenderServerAreaDraw carries out on the render
// server. Render wraps the server in such a target and passes Draw a colour and a running clock,
// and Draw then takes one branch: vector map, generation field, path or triangle surface. Points
// and triangles are in the area's local space, so each branch depends on which world matrix is set
// at the time. Path coverage and the field are drawn with the help of two functions installed from
// outside, and both may be null.
PathCoverageTest g_PathCoverage = nullptr;
AreaFieldDraw g_FieldDraw = nullptr;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;
constexpr uint32_t kYellow = 0xFFFFFF00, kAreaFill = 0x64FFFF37;

uint32_t Grey(uint8_t alpha, int level)
{
    // Levels step by 16 and stop at white: level 0 gives 16, level 3 gives 64, and level 15 would
    // give 256 and is held at 255.
    const uint32_t g = uint32_t(std::min((level + 1) * 16, 255));
    return uint32_t(alpha) << 24 | g << 16 | g << 8 | g;
}

float SecondsNow()
{
    using namespace std::chrono;
    // The start is fixed at the first call, so the seconds begin near zero and a float keeps
    // enough precision for smooth animation.
    static const steady_clock::time_point start = steady_clock::now();
    return duration<float>(steady_clock::now() - start).count();
}

void Axes(IAreaDrawTarget& target, const Vector3& p, const Quaternion& q)
{
    target.Line(p, p + q.RotateVector({2.0f, 0.0f, 0.0f}), kRed);
    target.Line(p, p + q.RotateVector({0.0f, 2.0f, 0.0f}), kGreen);
    target.Line(p, p + q.RotateVector({0.0f, 0.0f, 2.0f}), kBlue);
}

} // namespace

void SetAIAreaPathCoverageTest(PathCoverageTest test) { g_PathCoverage = test; }
void SetAIAreaFieldDraw(AreaFieldDraw draw) { g_FieldDraw = draw; }

// ---- render server target ----

void RenderServerAreaDraw::SetWorld(const Matrix* world)
{
    // A null matrix means world space, so the identity is set instead of leaving the last matrix
    // in place.
    const Matrix identity;
    m_Server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(world ? world : &identity));
}
void RenderServerAreaDraw::SetFog(bool on) { m_Server->SetRenderState(D3DRS_FOGENABLE, on ? 1 : 0); }
void RenderServerAreaDraw::SetCullNone(bool on)
{
    m_Server->SetRenderState(D3DRS_CULLMODE, on ? D3DCULL_NONE : D3DCULL_CCW);
}
void RenderServerAreaDraw::BindTexture(Texture* texture)
{
    m_Server->SetTexture(0, texture);
    m_Server->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Server->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}
void RenderServerAreaDraw::Triangles(const AreaDrawVertex* vertices, int count)
{
    // The count is in vertices, three to a triangle. When BeginPrimitives refuses, neither
    // vertices nor EndPrimitives may follow.
    if (count <= 0 || !m_Server->BeginPrimitives(D3DPT_TRIANGLELIST, count))
        return;
    for (int i = 0; i < count; ++i) {
        const AreaDrawVertex& v = vertices[i];
        m_Server->AddVertex(v.position.x, v.position.y, v.position.z, v.color, v.u, v.v);
    }
    m_Server->EndPrimitives();
}
void RenderServerAreaDraw::Line(const Vector3& a, const Vector3& b, uint32_t color) { DrawLine(a, b, color); }
void RenderServerAreaDraw::Box(const Vector3& mins, const Vector3& maxs, uint32_t color)
{
    m_Server->DrawBox(mins, maxs, color);
}
void RenderServerAreaDraw::WireSphere(const Vector3& centre, float radius, uint32_t color)
{
    DrawWireSphere(centre, radius, color);
}
void RenderServerAreaDraw::OrientedBox(const Matrix& matrix, const Vector3& size, uint32_t color)
{
    DrawOrientedBox(*reinterpret_cast<const D3DXMATRIX*>(&matrix), size, color);
}

// ---- the area ----

void AIAreaObject::Render(RenderServer* server, int mode, int option)
{
    (void)mode;
    if (!server)
        return;
    RenderServerAreaDraw target(server);
    // The option value is the colour, and 0 leaves the choice to the branch that draws.
    Draw(target, uint32_t(option), SecondsNow());
}

void AIAreaObject::Draw(IAreaDrawTarget& target, uint32_t color, float worldClock)
{
    // This holds for paths too: one with two points is not drawn.
    if (m_Points.size() < 3)
        return;
    const uint32_t f = m_AIFlags;
    size_t n = m_Points.size();
    // With this flag the last point is left off the outline and the point boxes, while triangles
    // can still refer to it by index.
    if ((f & AIAREA_STAR_TRIANGULATE) && n > 3)
        --n;

    if (f & AIAREA_VECTOR_MAP) {
        target.SetWorld(&m_WorldMatrix);
        target.SetFog(false);
        const size_t c = n;
        if (c < 2)
            return;
        if (m_Level != 0 && !m_Triangles.empty()) {
            // A passed colour wins over the level's grey. The flag selects alpha 0x64 in place of
            // 0xFF.
            const uint32_t fill = color ? color : Grey((f & AIAREA_SHOW_OPAQUE) ? 0x64 : 0xFF, m_Level);
            std::vector<AreaDrawVertex> v;
            v.reserve(m_Triangles.size() * 3);
            for (const AIAreaTriangle& t : m_Triangles)
                for (uint32_t i : t.index)
                    if (i < m_Points.size())
                        v.push_back({m_Points[i].position, fill});
            target.SetCullNone(true);
            target.Triangles(v.data(), int(v.size()));
            target.SetCullNone(false);
        }
        if ((f & AIAREA_OUTLINE_DIRTY) || m_Points.size() < m_MaxDrawEdges) {
            RebuildOutline();
            // f still holds the flags from before the rebuild, so the tests below read m_AIFlags.
            m_AIFlags &= ~AIAREA_OUTLINE_DIRTY;
        }
        m_NumDrawEdges = std::min(m_NumDrawEdges, m_MaxDrawEdges);
        if (!(m_AIFlags & AIAREA_HIDE_TRIANGLES)) {
            for (const AIAreaTriangle& t : m_Triangles) {
                const Vector3& a = m_Points[t.index[0]].position;
                const Vector3& b = m_Points[t.index[1]].position;
                const Vector3& d = m_Points[t.index[2]].position;
                target.Line(a, b, kYellow);
                target.Line(b, d, kYellow);
                target.Line(d, a, kYellow);
            }
            // Shown triangles replace the outline, so the line width has no effect in that case.
            return;
        }
        if (m_LineWidth == 0 || m_NumDrawEdges == 0)
            return;
        // The limit keeps the segment loop within the points that belong to the outline.
        const size_t drawn = std::min<size_t>(m_NumDrawEdges, c);
        // An open line leaves out the closing segment: 5 points give 4 segments instead of 5.
        const size_t edges = (m_AIFlags & AIAREA_OPEN_LINE) ? drawn - 1 : drawn;
        const uint32_t line = Grey(0xFF, m_LineLevel);
        // The point after the last outline point is point 0, which closes the ring.
        auto end = [&](size_t i) { return i + 1 == c ? size_t(0) : i + 1; };
        if (m_LineWidth == 1) {
            for (size_t i = 0; i < edges; ++i)
                target.Line(m_Points[i].position, m_Points[end(i)].position, line);
            return;
        }
        // The width goes to each side of the line, so on level ground m_LineWidth 4 gives w = 1
        // and a strip 2 units across.
        const float w = float(m_LineWidth) * 0.25f;
        // A small lift keeps the strip from lying in the same plane as the fill.
        const Vector3 lift(0.0f, 0.01f, 0.0f);
        Vector3 prevQm, prevQp, firstPm, firstPp;
        for (size_t i = 0; i < edges; ++i) {
            const Vector3& p = m_Points[i].position;
            const Vector3& q = m_Points[end(i)].position;
            const Vector3 dir = (q - p).GetNormalized();
            const Vector3 side = Vector3(0.0f, 1.0f, 0.0f).Cross(dir) * w;
            const Vector3 pm = p + lift - side, pp = p + lift + side, qm = q + lift - side, qp = q + lift + side;
            std::vector<AreaDrawVertex> v = {{pm, line}, {qm, line}, {qp, line}, {pm, line}, {qp, line}, {pp, line}};
            // Two strips that meet at an angle leave a wedge open on the outer side of the bend.
            // One triangle on each side of the point covers it, whichever way the line turns.
            if (i > 0) {
                v.push_back({p + lift, line});
                v.push_back({prevQm, line});
                v.push_back({pm, line});
                v.push_back({p + lift, line});
                v.push_back({pp, line});
                v.push_back({prevQp, line});
            } else {
                firstPm = pm;
                firstPp = pp;
            }
            target.Triangles(v.data(), int(v.size()));
            prevQm = qm;
            prevQp = qp;
        }
        // Point 0 gets its joint last, since it needs both the first strip's start and the last
        // strip's end. An open line has one segment fewer than m_NumDrawEdges, so it gets no joint
        // here.
        if (edges == m_NumDrawEdges && edges > 0) {
            const Vector3 p0 = m_Points[0].position + lift;
            const AreaDrawVertex v[6] = {{p0, line}, {prevQm, line}, {firstPm, line},
                                         {p0, line}, {firstPp, line}, {prevQp, line}};
            target.Triangles(v, 6);
        }
        return;
    }

    // m_BadPoints holds world positions, so the area's matrix is put aside for them and set again
    // afterwards.
    target.SetWorld(nullptr);
    for (const Vector3& p : m_BadPoints)
        target.WireSphere(p, 3.0f, kRed);
    target.SetWorld(&m_WorldMatrix);
    target.SetFog(false);

    // The field takes the place of the surface and is drawn in world space. The area's matrix is
    // set again before returning.
    if (m_ShowField && !(f & AIAREA_PATH)) {
        target.SetWorld(nullptr);
        if (g_FieldDraw)
            g_FieldDraw(*this, target);
        target.SetWorld(&m_WorldMatrix);
        return;
    }
    if (m_VisionTexture)
        target.BindTexture(m_VisionTexture);

    if (f & AIAREA_PATH) {
        // Paths are always opaque, whatever alpha the colour carries, and white when no colour is
        // given.
        const uint32_t line = (color ? color : 0xFFFFFFFFu) | 0xFF000000u;
        const bool curve = (f & AIAREA_ANIM_CURVE) != 0;
        // A selected curve shows its sampled shape below, so the straight links between its keys
        // are left out.
        if (!(curve && IsSelected())) {
            for (size_t i = 0; i + 1 < n; ++i)
                target.Line(m_Points[i].position, m_Points[i + 1].position, line);
            if ((f & AIAREA_CLOSED_PATH) && !curve)
                target.Line(m_Points[n - 1].position, m_Points[0].position, line);
        }
        for (size_t i = 0; i < n; ++i) {
            const Vector3& p = m_Points[i].position;
            target.Box(p - Vector3(0.5f, 0.5f, 0.5f), p + Vector3(0.5f, 0.5f, 0.5f), kRed);
        }
        if (curve && m_PosTrack && m_PosTrack->GetNumKeys() > 0) {
            // This call can rebuild the tracks and free the old ones, so the reference to the
            // position track may only be taken after it.
            UpdateAnimModel();
            const AnimationTrack& pos = *m_PosTrack;
            const float duration = pos.GetKey(pos.GetNumKeys() - 1).time;
            if (IsSelected() && duration > 0.0f) {
                Vector3 prev;
                // Each evaluation hands its result on as the hint for the next, which works
                // because t only rises. Single lookups pass -1.
                int hint = pos.Evaluate(0.0f, prev, -1);
                for (float t = 0.0f; t < duration; t += 0.1f) {
                    Vector3 p;
                    hint = pos.Evaluate(t, p, hint);
                    int k = 0;
                    // Finds the segment that holds t. The bound stops at the last segment, so key
                    // k + 1 exists whenever there are two keys.
                    while (k + 2 < pos.GetNumKeys() && pos.GetKey(k + 1).time <= t)
                        ++k;
                    const float t0 = m_Points.size() > size_t(k) ? m_Points[size_t(k)].time : 0.0f;
                    const float t1 = m_Points.size() > size_t(k + 1) ? m_Points[size_t(k + 1)].time : t0;
                    const float frac = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f;
                    const float out = m_Points.size() > size_t(k) ? m_Points[size_t(k)].posEaseOut : 0.0f;
                    const float in = m_Points.size() > size_t(k + 1) ? m_Points[size_t(k + 1)].posEaseIn : 0.0f;
                    // The line's grey shows the easing, with -1 drawn black and 1 white, blended
                    // from the start key's ease-out to the end key's ease-in. Ease-out 1 and
                    // ease-in 0 run from 255 to 127, with 191 halfway.
                    const float level = ((out + 1.0f) / 2.0f) * (1.0f - frac) + frac * ((in + 1.0f) / 2.0f);
                    const uint32_t g = uint32_t(int(level * 255.0f)) & 0xFF;
                    target.Line(prev, p, 0xFF000000u | g << 16 | g << 8 | g);
                    if (m_RotTrack) {
                        bool nearChosen = false;
                        for (uint32_t c : m_SelectedPoints)
                            if ((int(c) == k || int(c) == k + 1) && c < m_Points.size() &&
                                std::fabs(m_Points[c].time - (t - 0.1f)) < 0.05f)
                                nearChosen = true;
                        if (!nearChosen) {
                            Quaternion q;
                            m_RotTrack->EvaluateRotation(t, q, -1);
                            Axes(target, prev, q);
                        }
                    }
                    prev = p;
                }
            }
            const float from = std::max(m_PlayTimeFrom, 0.0f);
            const float to = std::min(m_PlayTimeTo, duration);
            const float range = to - from;
            // The clock wraps within the play range. At 5 seconds with m_Fps 2 and a range from 2
            // to 6, 10 mod 4 is 2 and the position shown is time 4. An empty or reversed range
            // holds at its start.
            const float played = range > 0.0f ? from + std::fmod(worldClock * m_Fps, range) : from;
            Vector3 p;
            pos.Evaluate(played, p, -1);
            if (m_RotTrack) {
                if (IsSelected())
                    for (uint32_t c : m_SelectedPoints) {
                        if (c >= m_Points.size())
                            continue;
                        Vector3 kp;
                        Quaternion kq;
                        // Key poses are read from the tracks, so the axes show what the curve
                        // really gives at that time.
                        pos.Evaluate(m_Points[c].time, kp, -1);
                        m_RotTrack->EvaluateRotation(m_Points[c].time, kq, -1);
                        Axes(target, kp, kq);
                    }
                Quaternion q;
                m_RotTrack->EvaluateRotation(played, q, -1);
                Matrix local;
                if (m_AnimModelFake && m_RefVisualBrush.GetPtr()) {
                    // Offset and rotation were measured at time 0, so there the model stands just
                    // where its brush does. Only the transform is set here; QueueEditorModel
                    // submits the model for rendering.
                    local.SetTransform(p + m_AnimModelOffset, {1.0f, 1.0f, 1.0f}, q * m_AnimModelRotation);
                    m_AnimModelFake->SetTransform(local * m_WorldMatrix);
                } else {
                    local.SetTransform(p, {1.0f, 1.0f, 1.0f}, q);
                    // Without a model a box marks the moving position and turns with the curve.
                    target.OrientedBox(local * m_WorldMatrix, {4.0f, 8.0f, 2.0f}, kGreen);
                }
            }
        }
        // Paths on a layer that is not exported are not tested for coverage.
        if (GetLayer() && (GetLayer()->GetFlags() & LAYER_NOT_EXPORTED))
            return;
        if (IsSelected() && !curve && (f & AIAREA_SHOW_BAD_POINTS)) {
            // A closed path has one more segment, from the last point back to the first, which the
            // modulo below provides.
            const size_t segments = (f & AIAREA_CLOSED_PATH) ? n : n - 1;
            for (size_t i = 0; i < segments; ++i) {
                const Vector3& a = m_Points[i].position;
                const Vector3& b = m_Points[(i + 1) % n].position;
                const float length = (b - a).GetLength();
                // Two points on one spot give no direction and would divide by zero.
                if (length < 1e-6f)
                    continue;
                const Vector3 dir = (b - a) / length;
                Box3 query;
                query.SetEmpty();
                query.AddPoint(m_WorldMatrix.TransformPoint(a));
                query.AddPoint(m_WorldMatrix.TransformPoint(b));
                // The query box is built once per segment, in world space, with a margin of 50
                // units for the coverage test to search in.
                query.min -= Vector3(50.0f, 50.0f, 50.0f);
                query.max += Vector3(50.0f, 50.0f, 50.0f);
                // Samples lie one unit apart, and the extra unit in the bound makes the last one
                // land on the end point. A length of 2.5 tests 0, 1, 2 and then b.
                for (float s = 0.0f; s < length + 1.0f; s += 1.0f) {
                    const Vector3 sample = s < length ? a + dir * s : b;
                    const Vector3 world = m_WorldMatrix.TransformPoint(sample);
                    // With no test installed every sample is marked. The test takes world
                    // positions, but the sphere uses the local one because the area's matrix is
                    // set.
                    if (!g_PathCoverage || !g_PathCoverage(query, world))
                        target.WireSphere(sample, 0.2f, kRed);
                }
            }
        }
        return;
    }

    // The triangle surface.
    uint32_t fill = color ? color : kAreaFill;
    // A texture replaces even a passed colour with white, at about half alpha when transparency is
    // on.
    if (m_VisionTexture)
        fill = m_GrTextureTransparency ? 0x7FFFFFFF : 0xFFFFFFFF;
    target.SetCullNone(true);
    // The box starts inside out, so the first point added sets both corners.
    Box3 box({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    if (m_VisionTexture)
        for (const AIAreaTriangle& t : m_Triangles)
            for (uint32_t i : t.index)
                box.AddPoint(m_Points[i].position);
    const float dX = box.max.x - box.min.x, dZ = box.max.z - box.min.z;
    std::vector<AreaDrawVertex> v;
    v.reserve(m_Triangles.size() * 3);
    for (const AIAreaTriangle& t : m_Triangles)
        for (uint32_t i : t.index) {
            AreaDrawVertex d{m_Points[i].position, fill};
            if (m_VisionTexture) {
                // The texture is stretched over the area's extent in X and Z: with X from 10 to
                // 30, a point at 15 gets 0.25. An area with no extent on an axis uses 0 there,
                // which avoids a division by zero.
                const float u = dX != 0.0f ? (d.position.x - box.min.x) / dX : 0.0f;
                const float w = dZ != 0.0f ? (d.position.z - box.min.z) / dZ : 0.0f;
                // A vision map has its axes swapped, so Z runs along u and X along v.
                d.u = m_UseVisionMap ? w : u;
                d.v = m_UseVisionMap ? u : w;
            }
            v.push_back(d);
        }
    target.Triangles(v.data(), int(v.size()));
    target.SetCullNone(false);
    // With the triangles hidden only the closed outline is drawn. Otherwise each triangle draws
    // its three edges, and a shared edge is drawn twice.
    if (f & AIAREA_HIDE_TRIANGLES) {
        for (size_t i = 0; i < n; ++i)
            target.Line(m_Points[i].position, m_Points[i + 1 == n ? 0 : i + 1].position, kBlack);
    } else {
        for (const AIAreaTriangle& t : m_Triangles) {
            const Vector3& a = m_Points[t.index[0]].position;
            const Vector3& b = m_Points[t.index[1]].position;
            const Vector3& c = m_Points[t.index[2]].position;
            target.Line(a, b, kBlack);
            target.Line(b, c, kBlack);
            target.Line(a, c, kBlack);
        }
    }
}

} // namespace Zint
