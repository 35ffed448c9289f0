// The render queue of one placed model instance (a brush's or an entity's): its own link to the
// instance's model, made on first use and dropped with the instance or when the model changes, so that
// no link outlives the model whose meshes it points into. Header only: the kinds use it without
// linking the render path.
#pragma once

#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/ZmfModelContext.h"

#include <cstdint>
#include <memory>

namespace Zint {

class InstanceRenderQueue {
public:
    // Every visible mesh group of the instance, at the level of detail; the frame is kept as the
    // instance's stamp.
    void Queue(RenderManager& manager, ZmfModelContext& instance, const RenderParams& params, const Matrix* inverse,
               int lod, uint32_t frame)
    {
        if (!m_Queue)
            m_Queue = std::make_unique<ModelQueue>();
        m_Frame = frame;
        m_Queue->AddModelContext(manager, instance, params, inverse, lod);
    }
    // Before the instance's model is released or replaced.
    void Reset() { m_Queue.reset(); }
    uint32_t GetFrame() const { return m_Frame; }

private:
    std::unique_ptr<ModelQueue> m_Queue;
    uint32_t m_Frame = 0;
};

// Whether the instance has a model with meshes to queue.
inline bool InstanceHasMeshes(const ZmfModelContext* instance)
{
    const ZmfModelRef* model = instance ? instance->GetModel() : nullptr;
    return model && model->HasMeshes();
}

inline int InstanceLods(const ZmfModelContext* instance)
{
    return InstanceHasMeshes(instance) ? instance->GetModel()->GetNumLods() : 0;
}

} // namespace Zint
