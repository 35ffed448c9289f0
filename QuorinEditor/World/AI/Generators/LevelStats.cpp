// Console commands over the level's brushes: the uses of each model, and view distances from the
// models' sizes.
#include "World/AI/Generators/LevelStats.h"

#include "World/AI/Generators/AIGenerationManager.h"

#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"

#include <algorithm>

namespace Zint {

void UseCounts::Count(const std::string& name) { ++m_Counts[name]; }

std::vector<std::pair<std::string, int>> UseCounts::SortedByCount() const
{
    std::vector<std::pair<std::string, int>> out(m_Counts.begin(), m_Counts.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

void PrintBrushStats(ParseArgs&, OutputDevice*, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    UseCounts counts;
    for (WorldBrush* brush : GetWorldBrushes(*world))
        if (ZmfModelRef* model = brush->GetModel())
            counts.Count(model->GetName());
    for (const auto& [name, uses] : counts.SortedByCount())
        LogPrint("Model <%s> Uses <%d>", name.c_str(), uses);
}

float ViewDistanceOf(const Vector3& modelExtent, bool inVisArea)
{
    const float m = std::max({modelExtent.x, modelExtent.y, modelExtent.z});
    return (inVisArea ? 20.0f : 40.0f) * m * 0.25f;
}

void GenerateViewDistances(ParseArgs&, OutputDevice*, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    for (WorldBrush* brush : GetWorldBrushes(*world)) {
        const ZmfModelContext* model = brush->GetModelContext();
        if (!model || !model->GetModel())
            continue;
        const float v = ViewDistanceOf(model->GetBoxMax() - model->GetBoxMin(), brush->GetVisArea() != nullptr);
        if (v <= 400.0f)
            brush->SetViewDist(v);
    }
}

} // namespace Zint
