#include "World/AI/Generators/PointGenerators.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/WayPointObject.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Zint {

namespace {

constexpr float kPi = 3.1415927f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

IGenerator::IGenerator(const AreaObstacles* obstacles, const std::vector<WayPointObject*>& initial,
                       const SmartGenerationOptions& options)
    : m_Obstacles(obstacles), m_Options(options)
{
    m_InitialWaypoints.reserve(initial.size());
    for (WayPointObject* wp : initial)
        m_InitialWaypoints.emplace_back(wp);
}

IGenerator::~IGenerator() = default;

std::vector<Vector3> IGenerator::InitialPositions() const
{
    std::vector<Vector3> out;
    out.reserve(m_InitialWaypoints.size());
    for (const ObjectRef& ref : m_InitialWaypoints)
        if (ObjectClass* wp = ref.GetPtr()) {
            Vector3 p;
            wp->GetPosition(&p);
            out.push_back(p);
        }
    return out;
}

// ---- area fill ----

Generator::Generator(const AreaObstacles& obstacles, const std::vector<WayPointObject*>& initial,
                     const SmartGenerationOptions& options)
    : IGenerator(&obstacles, initial, options), m_Field(obstacles, options.GradientFlow ? 1 : 0)
{
}

bool Generator::Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out)
{
    out.clear();
    if (!m_Obstacles->m_Area || !CheckAreaGenerationValues(*m_Obstacles->m_Area))
        return false;
    if (dialog) {
        dialog->SetStatusText("Generate waypoints...");
        dialog->SetProgress(0.0f);
    }
    std::vector<Vector3>& points = m_Field.m_Points;
    points = InitialPositions();

    Vector3 current;
    if (!m_Obstacles->FindRandomPoint(current)) {
        LogPrint("Start point generating error!");
        return false;
    }
    float shown = 0.0f;
    const float wpArea = kPi * (0.6f * m_Field.m_WpRadius) * (0.6f * m_Field.m_WpRadius);
    while (count > 0) {
        --count;
        m_Field.Rebuild();
        Vector3 placed;
        if (!m_Field.PlacePoint(current, placed))
            break;
        out.push_back(placed);
        points.push_back(placed);
        current = placed;
        if (dialog) {
            const float total = m_Obstacles->m_TotalArea;
            if (total < 0.1f) {
                dialog->SetProgress(0.0f);
            } else {
                const float free = total - wpArea * float(points.size());
                const float covered = std::min(total - free, total);
                const float percent = covered / total * 100.0f;
                if (percent > shown + 0.1f) {
                    shown = percent;
                    char text[64];
                    dialog->SetLabel(6, "Waypoints:");
                    std::snprintf(text, sizeof text, "%d", int(points.size()));
                    dialog->SetValue(6, text);
                    dialog->SetLabel(7, "Free area:");
                    std::snprintf(text, sizeof text, "%f", double(std::max(free, 0.0f)));
                    dialog->SetValue(7, text);
                    dialog->SetProgress(percent);
                }
            }
            if (dialog->m_Stopped)
                return false;
        }
    }
    return true;
}

// ---- path ----

PathGenerator::PathGenerator(std::vector<Vector3> path, float spacing, const std::vector<WayPointObject*>& initial,
                             const SmartGenerationOptions& options)
    : IGenerator(nullptr, initial, options), m_Path(std::move(path)), m_Spacing(spacing)
{
}

bool PathGenerator::Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out)
{
    out.clear();
    if (m_Path.size() <= 2)
        return false;
    if (!std::all_of(m_Path.begin(), m_Path.end(), IsFinite)) {
        LogPrint("WARNING: the path has a point that is not a finite number");
        return false;
    }
    out.push_back(m_Path.front());
    if (!(m_Spacing >= 0.05f)) {
        if (!(m_Spacing > 0.0f))
            LogPrint("WARNING: path spacing (WpRadius) %f must be above 0", double(m_Spacing));
        return false;
    }
    constexpr float kStep = 0.05f;
    const size_t n = m_Path.size();
    float travelled = 0.0f;
    int steps = 0;
    for (size_t i = 1; i < n; ++i) {
        if (dialog) {
            dialog->SetStatusText("Generate path waypoints...");
            dialog->SetProgress(float(i) / float(n) * 100.0f);
            if (dialog->m_Stopped)
                return false;
        }
        const Vector3& a = m_Path[i - 1];
        Vector3 d = m_Path[i] - a;
        const float length = d.GetLength();
        d.Normalize();
        for (float o = 0.0f; o < length; o += kStep) {
            if (++steps > kMaxSteps) {
                LogPrint("WARNING: the path is too long: points placed along its first %f units only",
                         double(float(kMaxSteps) * kStep));
                return true;
            }
            travelled += kStep;
            if (travelled > m_Spacing) {
                out.push_back(a + d * o);
                if (out.size() > size_t(std::max(count, 0)))
                    return true;
                travelled = 0.0f;
            }
        }
    }
    return true;
}

} // namespace Zint
