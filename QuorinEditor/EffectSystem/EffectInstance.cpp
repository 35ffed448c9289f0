/*
 * Runs placed copies of an effect: Init binds an item to its definition and fetches the emitters,
 * Update turns seconds into frames, and the emitters then advance by that frame and step. The
 * definition is held as a plain pointer and read on each Update, so it must outlive its instances.
 * Release resets the emitters and then gives the item back, after which the pool may hand it to
 * another Init.
 */
#include "EffectSystem/EffectInstance.h"

#include "EffectSystem/EffectDefinition.h"
#include "EffectSystem/ParticleEmitter.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystem.h"
#include "Kernel/Report.h"

#include <cmath>

namespace Zint {

// ---- the base ----

Box3* IEffect::GetBoundingBox(Box3* out)
{
    *out = Box3({-2.5f, -2.5f, -2.5f}, {2.5f, 2.5f, 2.5f});
    return out;
}

// A null matrix keeps the old one but still counts as a change and calls the listeners, in the
// order they were added.
void IEffect::SetTransform(const Matrix* transform)
{
    if (transform)
        m_WorldMatrix = *transform;
    ++m_TransformCount;
    for (int i = 0; i < m_NumListeners; ++i)
        m_Listeners[i].function(this, m_Listeners[i].user);
}

bool IEffect::AddTransformListener(TransformListener listener, void* user)
{
    if (!listener || m_NumListeners >= kMaxTransformListeners)
        return false;
    m_Listeners[m_NumListeners++] = {listener, user};
    return true;
}

// ---- the standard instance ----

void EffectStandart::Init(EffectStd* definition, const Matrix* transform, const void* attachment)
{
    // Pool items are reused, so state left from the last use is cleared before the definition is
    // tested. m_PoolBlock is left alone because Release needs it.
    m_Flags = 0;
    m_TransformCount = 0;
    m_Spare = 0;
    m_NumListeners = 0;
    m_LastTime = 0.0f;
    m_Frame = m_FrameStep = 0.0f;
    m_Attached = 0;
    m_NumEmitters = 0;
    m_Definition = definition;
    m_DistanceSquared = definition ? definition->GetDistanceSquared() : 0.0f;
    m_WorldMatrix.SetIdentity();
    m_WorldBox = Box3();
    if (!ZINT_CHECK(definition))
        return;
    const uint32_t flags = definition->GetFlags();
    // Definition flags 7 without looping give 0x4 + 0x10 + 0x20 + 0x1 = 0x35.
    m_Flags = EFFECT_INSTANCE_RESTART;
    if (definition->IsLooped())
        m_Flags |= EFFECT_INSTANCE_LOOPED;
    if (flags & EffectStd::EFFECT_USE_BOX)
        m_Flags |= EFFECT_INSTANCE_OWN_BOX;
    if (flags & EffectStd::EFFECT_FLAG_2)
        m_Flags |= EFFECT_INSTANCE_FLAG_20;
    if (flags & EffectStd::EFFECT_FLAG_4)
        m_Flags |= EFFECT_INSTANCE_FLAG_1;
    // A system that yields no emitter takes no slot, so emitter and system indices can differ.
    for (int i = 0; i < definition->GetNumParticleSystems() && m_NumEmitters < kMaxEmitters; ++i)
        if (IParticleEmitter* emitter = definition->GetParticleSystem(i)->CreateEmitter(0))
            m_Emitters[m_NumEmitters++] = emitter;
    if (attachment) {
        Attach(attachment);
    } else if (ZINT_CHECK(transform)) {
        m_WorldMatrix = *transform;
    }
    // Comes last because the box is transformed by the matrix settled just above.
    if (m_Flags & EFFECT_INSTANCE_OWN_BOX)
        m_WorldBox.Transform(definition->GetBoundingBox(), m_WorldMatrix);
}

Box3* EffectStandart::GetBoundingBox(Box3* out)
{
    if (!m_Definition)
        return IEffect::GetBoundingBox(out);
    *out = m_Definition->GetBoundingBox();
    return out;
}

void EffectStandart::Update(float seconds)
{
    // The first update and a clock that runs backwards both restart at frame 0 with a step of one
    // frame. Otherwise going from 2.0 to 2.1 seconds gives a step of 3 frames.
    if ((m_Flags & EFFECT_INSTANCE_RESTART) || seconds < m_LastTime) {
        m_LastTime = seconds;
        m_Flags &= ~EFFECT_INSTANCE_RESTART;
        m_FrameStep = 1.0f;
        m_Frame = 0.0f;
    } else {
        m_FrameStep = (seconds - m_LastTime) * kFramesPerSecond;
        m_LastTime = seconds;
        m_Frame += m_FrameStep;
    }
    const float duration = m_Definition ? float(m_Definition->GetDuration()) : 0.0f;
    // With duration 60, frame 62 wraps to 2 when looped; otherwise it is held at 60 and the
    // instance is flagged finished. Frame 60 itself is not yet past the end.
    if (m_Frame > duration) {
        if (m_Flags & EFFECT_INSTANCE_LOOPED) {
            m_Frame = duration > 0.0f ? std::fmod(m_Frame, duration) : 0.0f;
        } else {
            m_Flags |= EFFECT_INSTANCE_FINISHED;
            m_Frame = duration;
        }
    }
}

void EffectStandart::UpdateEmitters()
{
    for (int i = 0; i < m_NumEmitters; ++i)
        m_Emitters[i]->Update(&m_WorldMatrix, m_Frame, m_FrameStep);
}

void EffectStandart::AddToRender(ParticleRender* render)
{
    if (!render)
        return;
    for (int i = 0; i < m_NumEmitters; ++i)
        if (m_Emitters[i]->GetPower() != 0.0f)
            render->AddEmitter(m_Emitters[i]);
}

void EffectStandart::Release()
{
    if (m_Attached)
        Detach();
    for (int i = 0; i < m_NumEmitters; ++i) {
        m_Emitters[i]->Reset();
        m_Emitters[i] = nullptr;
    }
    m_NumEmitters = 0;
    m_Definition = nullptr;
    // A set m_PoolBlock marks a pool item; without one the object must have been made with new. No
    // member may be touched after either branch.
    if (m_PoolBlock)
        GetEffectInstancePool().Free(this);
    else
        delete this;
}

// ---- the pool ----

EffectStandart* EffectInstancePool::Alloc()
{
    // Tries the block that served last, then the whole list, and adds a block only when none has a
    // free item. Blocks sit behind unique_ptr, so the addresses in m_PoolBlock and m_Current
    // survive growth of the vector.
    EffectStandart* item = m_Current ? m_Current->Alloc() : nullptr;
    if (!item)
        for (const auto& block : m_Blocks)
            if ((item = block->Alloc())) {
                m_Current = block.get();
                break;
            }
    if (!item) {
        m_Blocks.push_back(std::make_unique<FixedItemPool<EffectStandart>>(kBlockSize));
        m_Current = m_Blocks.back().get();
        item = m_Current->Alloc();
    }
    if (item)
        item->m_PoolBlock = m_Current;
    return item;
}

void EffectInstancePool::Free(EffectStandart* item)
{
    if (!ZINT_CHECK_TEXT(item, "p"))
        return;
    // Alloc stored the block in the item, so no search is needed here.
    FixedItemPool<EffectStandart>* block = item->m_PoolBlock;
    if (!ZINT_CHECK_TEXT(block != nullptr, "m_arFreeItems!=NULL"))
        return;
    block->Free(item);
}

int EffectInstancePool::BlockOf(const EffectStandart* item) const
{
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        if (m_Blocks[i]->Owns(item))
            return int(i);
    return -1;
}

EffectInstancePool& GetEffectInstancePool()
{
    static EffectInstancePool pool;
    return pool;
}

} // namespace Zint
