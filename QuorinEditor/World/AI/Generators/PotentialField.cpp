/*
 * Scores a position by adding up bell-shaped falloffs round waypoints, plants and obstacle
 * segments, and looks for spots where the sum is below the area's barrier. Each kind of source has
 * one tree for the potential and one for the force, and each tree keeps its last query for nearby
 * positions. Rebuild must therefore run after the point list changes and before the field is read.
 * PlacePoint walks downhill from a start point and can fall back on random points. The area
 * drawing reads the same field to colour a grid over the surface.
 */
#include "World/AI/Generators/PotentialField.h"

#include "World/AI/AIAreaDraw.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Refuses infinities and values that are not a number; zero and negative values are refused only
// when positive is set.
bool Usable(float value, bool positive) { return std::isfinite(value) && (!positive || value > 0.0f); }

// An unusable radius gives a scale of 0 instead of a division by it. A source with that scale has
// the same strength at every distance, which is why callers check the area's values before they
// use the field.
float Inverse(float radius) { return Usable(radius, true) ? 1.0f / radius : 0.0f; }

Box3 LayerBox(const AIAreaObject* area)
{
    Box3 box;
    area->GetAABB(&box);
    // The kernels ignore height, so the layers are stretched 500 units up and down to take in
    // sources off the area's surface.
    box.min.y -= 500.0f;
    box.max.y += 500.0f;
    return box;
}

} // namespace

// ---- kernels ----

float PointPotential(const QPointItem& s, const Vector3& p)
{
    // k is one over the radius and only X and Z count. The value is 1 at the source, about 0.47 at
    // half a radius and about 0.05 at a full one.
    const float b = s.k * (p.x - s.position.x), c = s.k * (p.z - s.position.z);
    return std::exp(-3.0f * b * b - 3.0f * c * c);
}

// The slope is taken in scaled units, without the further factor k, so its size at a given
// fraction of the radius is the same for small and large radii.
Vector3 PointGradient(const QPointItem& s, const Vector3& p)
{
    const float b = s.k * (p.x - s.position.x), c = s.k * (p.z - s.position.z);
    const float e = std::exp(-3.0f * b * b - 3.0f * c * c);
    return {-6.0f * b * e, 0.0f, -6.0f * c * e};
}

namespace {

// Where a position lies against a segment: along its span (a), across it (b), half the scaled length (c).
struct SegmentCoordinates {
    float a, b, c;
};

SegmentCoordinates Coordinates(const QSegmentItem& s, const Vector3& p)
{
    const Vector3& n = s.normal;
    const float u = p.x - s.centre.x, w = p.z - s.centre.z;
    const float r2 = u * u + w * w;
    const float h = n.x * u + n.z * w;
    const float l = std::sqrt(r2 - h * h);   // not a number when an unnormalised normal makes h longer than r
    // The sign of q tells on which side of the centre the position lies along the segment; the
    // small addend avoids 0 / 0 straight in front of the centre. With normal (1, 0, 0) and the
    // position 3 along X and 4 along Z from the centre, h is 3, l is 4 and q is 4, so a is about
    // 4k and b is 3k.
    const float q = w * n.x - u * n.z;
    return {l * (q / (std::fabs(q) + 0.000001f)) * s.k, h * s.k, s.length / 2.0f * s.k};
}

// A span that is not a number counts as inside. Otherwise it would reach the end formula and spoil
// the whole sum.
bool WithinSpan(const SegmentCoordinates& x) { return std::isnan(x.a) || (x.a >= -x.c && x.a <= x.c); }

} // namespace

float SegmentPotential(const QSegmentItem& s, const Vector3& p)
{
    const SegmentCoordinates x = Coordinates(s, p);
    // A segment acts only on the side its normal points to; behind it the field is zero.
    if (x.b < 0.0f)
        return 0.0f;
    if (WithinSpan(x))
        return std::exp(-4.0f * x.b * x.b);
    // Past an end, v is the signed distance beyond that end: a = 1.2 with c = 1 gives 0.2. The
    // strength also halves there: at b = 0.5 it drops from about 0.37 inside the span to about
    // 0.18 just outside.
    const float v = x.a > x.c ? x.a - x.c : x.a + x.c;
    return 0.5f * std::exp(-4.0f * (x.b * x.b + v * v));
}

Vector3 SegmentGradient(const QSegmentItem& s, const Vector3& p)
{
    const SegmentCoordinates x = Coordinates(s, p);
    const Vector3& n = s.normal;
    if (x.b < 0.0f)
        return {};
    if (WithinSpan(x))
        return n * (-8.0f * x.b * std::exp(-4.0f * x.b * x.b));
    const float v = x.a > x.c ? x.a - x.c : x.a + x.c;
    const float g = std::exp(-4.0f * (x.b * x.b + v * v));
    // The second vector is the direction in which a grows, so the slope pushes away past the end
    // as well as off the face. The factor -4 is the -8 of the span case times the half strength.
    return n * (-4.0f * x.b * g) + Vector3(-n.z, 0.0f, n.x) * (-4.0f * v * g);
}

// Goes through all the values even after one fails, so the log names every bad one in a single
// run. The barrier need only be finite. As no potential is negative, a barrier of 0 or less
// accepts no point.
bool CheckAreaGenerationValues(const AIAreaObject& area)
{
    const struct {
        const char* key;
        float value;
        bool positive;
    } values[] = {{"WpRadius", area.m_WpRadius, true},   {"BrRadius", area.m_BrRadius, true},
                  {"VegRadius", area.m_VegRadius, true}, {"Accurancy", area.m_Accurancy, true},
                  {"SimulatorStep", area.m_SimulatorStep, true}, {"Barrier", area.m_Barrier, false}};
    bool ok = true;
    for (const auto& v : values)
        if (!Usable(v.value, v.positive)) {
            LogPrint("WARNING: AI area \"%s\": %s %f %s", area.GetName(), v.key, double(v.value),
                     v.positive ? "must be above 0" : "must be a finite number");
            ok = false;
        }
    return ok;
}

// ---- the field ----

PotentialField::PotentialField(const AreaObstacles& obstacles, int gradientFlow)
    : m_GradientFlow(gradientFlow), m_Obstacles(obstacles)
{
    const AIAreaObject* area = obstacles.m_Area;
    // Without an area no layer is created, which is why the later code asks IsBuilt before it
    // touches a tree.
    if (!ZINT_CHECK_TEXT(area != nullptr, "m_Area != NULL"))
        return;
    m_BrRadius = area->m_BrRadius;
    m_WpRadius = area->m_WpRadius;
    m_VegRadius = area->m_VegRadius;
    m_Barrier = area->m_Barrier;
    m_Accurancy = area->m_Accurancy;
    const Box3 box = LayerBox(area);
    m_Waypoints.Create(box, 2.0f * m_WpRadius);
    m_WaypointForce.Create(box, 2.0f * m_WpRadius);
    m_Segments.Create(box, 2.0f * m_BrRadius);
    m_SegmentForce.Create(box, 2.0f * m_BrRadius);
    // The plant layers use a fixed 20 whatever the area's VegRadius; that radius enters only
    // through the scale of each plant source.
    m_Plants.Create(box, 20.0f);
    m_PlantForce.Create(box, 20.0f);
}

// The trees hold the same items in the same order as if they were refilled from scratch: waypoints
// appended to the point list since the last rebuild are added at the end of their leaves, and the
// obstacle set, which never changes, is inserted once. Every cache is emptied.
void PotentialField::Rebuild()
{
    // A kept query does not know of a point inserted since, so leaving it would hide the newest
    // waypoint from the next reading.
    for (PointQuadTree* tree : {&m_Waypoints, &m_WaypointForce, &m_Plants, &m_PlantForce})
        tree->ResetCachedBox();
    m_Segments.ResetCachedBox();
    m_SegmentForce.ResetCachedBox();

    const float kw = Inverse(m_WpRadius);
    const auto same = [&](size_t i) {
        // The bytes are compared, so a coordinate that is not a number still matches itself and
        // does not force a refill.
        return std::memcmp(&m_WaypointSources[i].position, &m_Points[i], sizeof(Vector3)) == 0;
    };
    // kept is how many leading points are already in the trees. With five sources and seven points
    // whose first five are unchanged, only two are inserted. A shorter list or one moved point
    // sets it to 0 and refills everything.
    size_t kept = m_WaypointSources.size();
    if (kept > m_Points.size())
        kept = 0;
    for (size_t i = 0; i < kept; ++i)
        if (!same(i)) {
            kept = 0;
            break;
        }
    if (kept == 0) {
        m_WaypointSources.clear();
        for (PointQuadTree* tree : {&m_Waypoints, &m_WaypointForce})
            if (tree->IsBuilt())
                tree->Clear();
    }
    for (size_t i = kept; i < m_Points.size(); ++i) {
        const QPointItem item{m_Points[i], kw};
        // The source list grows even when no tree is built: the next comparison and the scan of
        // all sources both read it.
        m_WaypointSources.push_back(item);
        for (PointQuadTree* tree : {&m_Waypoints, &m_WaypointForce})
            if (tree->IsBuilt())
                tree->Insert(item);
    }

    if (m_ObstaclesInserted)
        return;
    m_ObstaclesInserted = true;
    const float kb = Inverse(m_BrRadius);
    // Each obstacle segment is stored as its midpoint, scale, normal and full length, the form the
    // segment kernels work from.
    for (const ObstacleSegment& s : m_Obstacles.m_Segments)
        m_SegmentSources.push_back({(s.a + s.b) * 0.5f, kb, s.normal, (s.a - s.b).GetLength()});
    const float kv = Inverse(m_VegRadius);
    for (const Vector3& p : m_Obstacles.m_PlantPoints)
        m_PlantSources.push_back({p, kv});
    for (SegmentQuadTree* tree : {&m_Segments, &m_SegmentForce})
        if (tree->IsBuilt())
            for (const QSegmentItem& item : m_SegmentSources)
                tree->Insert(item);
    for (PointQuadTree* tree : {&m_Plants, &m_PlantForce})
        if (tree->IsBuilt())
            for (const QPointItem& item : m_PlantSources)
                tree->Insert(item);
}

template <typename Tree>
void PotentialField::Refresh(Tree& layer, const Vector3& p)
{
    const float r = layer.GetRadius();
    const Vector3 reach(2.5f * r, 100.0f, 2.5f * r);
    const Box3 q(p - reach, p + reach);
    // The last query is reused until the box has moved more than 0.75 r. With r = 10 the box
    // reaches 25 units each way and serves moves up to 7.5, so at least 17.5 units round the
    // position stay covered.
    if (!((q.min - layer.m_CachedBox.min).GetLength() > 0.75f * r ||
          (q.max - layer.m_CachedBox.max).GetLength() > 0.75f * r))
        return;
    layer.m_CachedBox = q;
    layer.BeginResults();
    if (layer.IsBuilt())
        layer.Query(q, [](const auto&) { return true; });
    layer.m_CachedCount = layer.GetResultCount();
    // The flag belongs to the field, not to the layer, so one warning stands for all six trees.
    if (layer.GetDroppedCount() > 0 && !m_CapWarned) {
        m_CapWarned = true;
        LogPrint("WARNING: AI area \"%s\": more than %d field sources near (%f, %f); the ones beyond are left out",
                 m_Obstacles.m_Area ? m_Obstacles.m_Area->GetName() : "", PointQuadTree::kResultCapacity,
                 double(p.x), double(p.z));
    }
}

float PotentialField::LayerPotential(PointQuadTree& layer, const Vector3& p)
{
    if (m_ScanAllSources) {
        float sum = 0.0f;
        // The list is chosen by the address of the layer. Only m_Plants is recognised here;
        // passing m_PlantForce would sum the waypoints.
        for (const QPointItem& s : &layer == &m_Plants ? m_PlantSources : m_WaypointSources)
            sum += PointPotential(s, p);
        return sum;
    }
    Refresh(layer, p);
    float sum = 0.0f;
    for (int i = 0; i < layer.m_CachedCount; ++i)
        sum += PointPotential(layer.GetResults()[i], p);
    return sum;
}

Vector3 PotentialField::LayerGradient(PointQuadTree& layer, const Vector3& p)
{
    if (m_ScanAllSources) {
        Vector3 sum;
        // The gradient recognises m_PlantForce instead, so each function must be given layers of
        // its own kind.
        for (const QPointItem& s : &layer == &m_PlantForce ? m_PlantSources : m_WaypointSources)
            sum += PointGradient(s, p);
        return sum;
    }
    Refresh(layer, p);
    Vector3 sum;
    for (int i = 0; i < layer.m_CachedCount; ++i)
        sum += PointGradient(layer.GetResults()[i], p);
    return sum;
}

float PotentialField::LayerPotential(SegmentQuadTree& layer, const Vector3& p)
{
    // Scanning every source leaves out both the reach of the query and the cap on its results.
    if (m_ScanAllSources) {
        float sum = 0.0f;
        for (const QSegmentItem& s : m_SegmentSources)
            sum += SegmentPotential(s, p);
        return sum;
    }
    Refresh(layer, p);
    float sum = 0.0f;
    for (int i = 0; i < layer.m_CachedCount; ++i)
        sum += SegmentPotential(layer.GetResults()[i], p);
    return sum;
}

Vector3 PotentialField::LayerGradient(SegmentQuadTree& layer, const Vector3& p)
{
    if (m_ScanAllSources) {
        Vector3 sum;
        for (const QSegmentItem& s : m_SegmentSources)
            sum += SegmentGradient(s, p);
        return sum;
    }
    Refresh(layer, p);
    Vector3 sum;
    for (int i = 0; i < layer.m_CachedCount; ++i)
        sum += SegmentGradient(layer.GetResults()[i], p);
    return sum;
}

float PotentialField::GetPotential(const Vector3& p)
{
    // One source adds at most 1, but the sum has no such limit where several overlap.
    return LayerPotential(m_Segments, p) + LayerPotential(m_Waypoints, p) + LayerPotential(m_Plants, p);
}

// The negated slope, pointing away from the sources towards lower potential.
Vector3 PotentialField::GetForce(const Vector3& p)
{
    return (LayerGradient(m_SegmentForce, p) + LayerGradient(m_WaypointForce, p) + LayerGradient(m_PlantForce, p)) *
           -1.0f;
}

// ---- descents ----

bool PotentialField::IsPlaceable(const Vector3& p) { return GetPotential(p) < m_Barrier && m_Obstacles.HasRoomToLink(p); }

bool PotentialField::PlacePoint(const Vector3& from, Vector3& out, bool tryRandom)
{
    // m_Accurancy has two meanings: it scales the move of the gradient descent, but it is the
    // angle in radians between the probes of the ring descent.
    const Vector3 candidate = m_GradientFlow ? GradientDescent(from, m_Barrier, m_Accurancy)
                                             : RingDescent(from, m_Barrier, m_Accurancy, 1.0f);
    // A descent can end in a hollow that is still above the barrier, so its result is tested like
    // any other point.
    if (IsPlaceable(candidate)) {
        out = candidate;
        return true;
    }
    for (int i = 0; tryRandom && i < 100; ++i) {
        Vector3 p;
        if (!m_Obstacles.FindRandomPoint(p))
            break;
        if (IsPlaceable(p)) {
            out = p;
            return true;
        }
    }
    // On failure out is the start point, not a placement; the caller has to go by the return
    // value.
    out = from;
    return false;
}

// Circles the current point, moves to the lowest free probe and repeats until the potential is
// under the threshold, a whole ring brings no gain or a cap is met. An angleStep of 0.5 gives 13
// probes a ring. The result may still lie above the threshold.
Vector3 PotentialField::RingDescent(const Vector3& from, float threshold, float angleStep, float radius)
{
    Vector3 current = from;
    float f = GetPotential(current);
    // A step of 0 would test the same angle until the probes ran out.
    if (!(angleStep > 0.0f))
        return current;
    bool improved = true;
    int probes = 0;
    for (int sweep = 0; !(f < threshold) && improved && sweep < kMaxDescentSteps && probes < kMaxRingProbes; ++sweep) {
        // The ring keeps this centre while current moves to better probes; otherwise later angles
        // would be measured from a shifted point.
        const Vector3 c = current;
        improved = false;
        for (float angle = 0.0f; angle <= 6.2831855f && probes < kMaxRingProbes; angle += angleStep, ++probes) {
            const Vector3 probe = c + Vector3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
            // A blocked probe is never moved to, but it still counts towards the probe cap.
            if (!m_Obstacles.IsPointFree(probe))
                continue;
            const float v = GetPotential(probe);
            if (v < f) {
                current = probe;
                f = v;
                improved = true;
            }
        }
    }
    return current;
}

Vector3 PotentialField::GradientDescent(const Vector3& from, float threshold, float step)
{
    // From a start that is not free the descent makes no move at all.
    if (!m_Obstacles.IsPointFree(from))
        return from;
    Vector3 q = from;
    float d = GetPotential(q);
    int rises = 100;
    for (int i = 0; !(d < threshold) && i < kMaxDescentSteps; ++i) {
        const float previous = d;
        Vector3 g = GetForce(q) * -1.0f;
        const float length = g.GetLength();
        // Nearly flat ground gives no useful direction, so the descent settles here.
        if (length < 0.1f)
            break;
        // Limits one move to 20 times the step. With a slope of 40 and a step of 0.5 the move is
        // 10 units instead of 20.
        if (length > 20.0f)
            g = g * (20.0f / length);
        const Vector3 candidate = q - g * step;
        // The blocked candidate is dropped and the last free position is returned.
        if (!m_Obstacles.IsPointFree(candidate))
            break;
        q = candidate;
        d = GetPotential(q);
        if (d > previous) {
            // Steps that overshoot a hollow may raise the potential. A hundred such rises are
            // allowed and the next one ends the descent.
            if (rises == 0)
                return q;
            --rises;
        }
    }
    return q;
}

// ---- drawing ----

uint32_t AreaPointColor(float f)
{
    constexpr float delta = 0.1f;
    ZINT_ASSERT_TEXT((f >= (-1.0f - delta)) && (f <= (1.0f + delta)), "(f >= (-1.0f - delta)) && (f <= (1.0f + delta))");
    // A value that is not a number is coloured as the strongest field.
    if (std::isnan(f))
        f = 1.0f;
    // Clamped before the conversion, as turning a negative float into an unsigned integer is
    // undefined.
    const auto level = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
    // The middle value 0.5 is black. 0.75 gives a level of 127 in the byte at bit 16, and 0.25
    // gives the same level in the byte at bit 8.
    if (f > 0.5f)
        return 0xFF000000u | level((f - 0.5f) * 255.0f * 2.0f) << 16;
    return 0xFF000000u | level((0.5f - f) * 255.0f * 2.0f) << 8;
}

namespace {

// The values an area's drawing last refused, so that a frame after frame refusal warns once.
struct RefusedValues {
    // Used only to compare addresses and never followed, so the area may be gone.
    const AIAreaObject* area = nullptr;
    std::array<float, 6> values{};
};

// Must list every value CheckAreaGenerationValues reads; one left out could change without the
// refused area being checked again.
std::array<float, 6> GenerationValues(const AIAreaObject& a)
{
    return {a.m_WpRadius, a.m_BrRadius, a.m_VegRadius, a.m_Accurancy, a.m_SimulatorStep, a.m_Barrier};
}

// Comparing bits makes a value that is not a number equal to itself; with == such an area would
// warn on every frame.
bool SameBits(const std::array<float, 6>& a, const std::array<float, 6>& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

} // namespace

void DrawAreaObstacles(AIAreaObject& area, IAreaDrawTarget& target)
{
    if (!g_WorldSg || area.GetNumPoints() <= 2)
        return;
    static RefusedValues s_Refused;
    const std::array<float, 6> values = GenerationValues(area);
    if (s_Refused.area == &area && SameBits(s_Refused.values, values))
        return;
    if (!CheckAreaGenerationValues(area)) {
        s_Refused = {&area, values};
        return;
    }
    // Once the values pass, the record is cleared, so going back to the same bad values warns
    // again.
    s_Refused = {};

    SmartGenerationOptions options;
    options.SimpleGeneration = false;
    options.RandomFill = false;
    options.GroupNumber = 0;
    options.AutoGenerationNumber = true;
    options.Number = 0;
    options.RemoveOldWaypoints = true;
    options.IncludeWaypoints = true;
    options.IncludeVegetation = true;
    options.IncludeBrush = true;
    options.AutomaticGroup = false;
    options.GradientFlow = true;
    options.Euler = true;
    options.Midpoint = true;
    // Areas carry no outdoor setting of their own: indoor, as a generation with the script defaults.
    options.Outdoor = false;
    AreaObstacles obstacles;
    obstacles.Build(&area, options);

    std::vector<WayPointObject*> waypoints;
    CollectAreaWaypoints(&area, waypoints, false);
    // The flow choice matters to PlacePoint, which the drawing does not call.
    PotentialField field(obstacles, 0);
    for (WayPointObject* wp : waypoints) {
        Vector3 p;
        wp->GetPosition(&p);
        field.m_Points.push_back(p);
    }

    // 50 by 50 cells over the area's box, counted so that rounding cannot add cells without end.
    Box3 box;
    area.GetAABB(&box);
    const float dx = 0.02f * (box.max.x - box.min.x), dz = 0.02f * (box.max.z - box.min.z);
    // One more than the 50 cells, as a bound only. With a box 100 wide dx is 2: the last cell
    // starts 98.01 in, and the next, at 100.01, ends the loop.
    constexpr int kCells = 51;
    std::vector<Vector3> corners;
    corners.reserve(size_t(kCells) * kCells * 6);
    for (int i = 0; i < kCells; ++i) {
        const float x = box.min.x + 0.01f + float(i) * dx;
        if (!(x < box.max.x))
            break;
        for (int j = 0; j < kCells; ++j) {
            const float z = box.min.z + 0.01f + float(j) * dz;
            if (!(z < box.max.z))
                break;
            Vector3 p00, p10, p11, p01;
            const bool h00 = ProjectOntoArea(&area, x, 0.0f, z, p00);
            const bool h10 = ProjectOntoArea(&area, x + dx, 0.0f, z, p10);
            const bool h11 = ProjectOntoArea(&area, x + dx, 0.0f, z + dz, p11);
            const bool h01 = ProjectOntoArea(&area, x, 0.0f, z + dz, p01);
            // Each half of a cell is kept only if its three corners lie on the area, so cells on
            // the border may give one triangle or none.
            if (h00 && h10 && h11)
                corners.insert(corners.end(), {p00, p10, p11});
            if (h01 && h00 && h11)
                corners.insert(corners.end(), {p11, p00, p01});
        }
    }
    // The waypoints were added straight to the point list and the obstacles are not in the trees
    // yet, so this must come before the first reading below.
    field.Rebuild();
    // The grid gives at most 51 x 51 x 6 = 15606 corners.
    ZINT_ASSERT_TEXT(corners.size() < 20000, "nbTriangles*3 < 20000");
    std::vector<AreaDrawVertex> vertices;
    vertices.reserve(corners.size());
    // Overlapping sources can sum to well over 1, which the colour function does not accept, so
    // the value is capped first.
    for (const Vector3& p : corners)
        vertices.push_back({p, AreaPointColor(std::min(field.GetPotential(p), 1.0f))});
    target.SetWorld(nullptr);
    // The two triangles of a cell wind in opposite directions, so with culling on one of them
    // would vanish. It is switched back after the draw.
    target.SetCullNone(true);
    target.Triangles(vertices.data(), int(vertices.size()));
    target.SetCullNone(false);
}

} // namespace Zint
