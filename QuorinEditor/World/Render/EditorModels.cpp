// The editor-only models of the World's frame: actor previews at fire points (lit by the sun), the
// reference models of AI areas (with the default condition table) and the painting tools' preview
// model, queued into the main queue with the opaque pass tag.
#include "World/Render/RenderKinds.h"
#include "World/Render/WorldRenderer.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"

namespace Zint {
namespace {

// Condition bits of an editor model: lit by the sun's light block; carries a lightmap.
constexpr uint32_t kConditionSunLit = 0x10, kConditionLightBits = 0xE0, kConditionLightmap = 0x4000000;

} // namespace

void WorldRenderer::QueueEditorModels()
{
    m_QueuedEditorModels = 0;
    if (!m_RenderManager)
        return;
    RenderManager& rm = *m_RenderManager;
    const uint32_t frame = m_World.GetFrameNumber();
    // Six records of (0, 255, 0, 255).
    for (int i = 0; i < 6; ++i) {
        m_DefaultConditionTable[i * 4 + 0] = 0.0f;
        m_DefaultConditionTable[i * 4 + 1] = 255.0f;
        m_DefaultConditionTable[i * 4 + 2] = 0.0f;
        m_DefaultConditionTable[i * 4 + 3] = 255.0f;
    }
    auto queue = [&](IRenderEditorModel& model, bool sunLit, uint32_t condition, uint32_t tint, const float* table) {
        RenderParams params;
        params.condition = condition & ~kConditionLightBits;
        if (sunLit)
            params.condition |= kConditionSunLit;
        params.color = tint;
        params.objectConstants = table;
        params.batchId = &m_PassTags[PASS_OPAQUE];
        rm.m_LightSet = sunLit ? &m_SunLightSet : nullptr;
        model.QueueEditorModel(rm, params, frame);
        rm.m_LightSet = nullptr;
        ++m_QueuedEditorModels;
    };
    const bool actors = r_waypoints.GetBool();
    for (int id = World::kFirstClassId; id <= World::kLastClassId; ++id)
        m_World.ForEachInList(uint32_t(id), [&](ObjectClass* object) {
            auto* model = dynamic_cast<IRenderEditorModel*>(object);
            if (!model || object->IsHidden())
                return;
            const int kind = model->GetEditorModelKind();
            if (kind == IRenderEditorModel::EDITOR_ACTOR_PREVIEW && actors && model->PrepareEditorModel())
                queue(*model, true, 0, 0xFF808080u, nullptr);
            else if (kind == IRenderEditorModel::EDITOR_AREA_REFERENCE && model->PrepareEditorModel())
                queue(*model, true, kConditionLightmap, 0xFFFFFFFFu, m_DefaultConditionTable);
        });
    if (m_PaintPreviewModel && m_PaintPreviewModel->PrepareEditorModel())
        queue(*m_PaintPreviewModel, false, 0, 0xFF808080u, nullptr);
}

} // namespace Zint
