// Effect instances: one running copy of an effect definition at one place of the level, with its
// world matrix, its clock in effect frames (1/30 second) and one emitter per particle system. Each
// frame its owner calls Update, UpdateEmitters and AddToRender in that order. Instances of the standard
// effect come from one global pool in blocks of 256, so placing and restarting effects allocates
// nothing per instance.
#pragma once

#include "Kernel/ItemArray.h"
#include "math/Box3.h"
#include "math/Matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class EffectStd;
class IParticleEmitter;
class ParticleRender;

enum EffectInstanceFlags : uint32_t {
    EFFECT_INSTANCE_FLAG_1 = 0x1,      // the definition's flag bit 2
    EFFECT_INSTANCE_FINISHED = 0x2,    // past its duration (or marked changed)
    EFFECT_INSTANCE_RESTART = 0x4,     // the next update starts the clock
    EFFECT_INSTANCE_LOOPED = 0x8,
    EFFECT_INSTANCE_OWN_BOX = 0x10,    // the world box comes from the definition
    EFFECT_INSTANCE_FLAG_20 = 0x20,    // the definition's flag bit 1
};

class IEffect {
public:
    static constexpr int kMaxTransformListeners = 3;
    static constexpr float kFramesPerSecond = 30.0f;
    using TransformListener = void (*)(IEffect* instance, void* user);

    // The local box (the base: 2.5 around the origin on every axis).
    virtual Box3* GetBoundingBox(Box3* out);
    // Runs the clock to the time in seconds.
    virtual void Update(float seconds) { (void)seconds; }
    virtual void UpdateEmitters() {}
    virtual void ReservedSlot3() {}
    virtual void MarkChanged() { m_Flags |= EFFECT_INSTANCE_FINISHED; }
    virtual void Attach(const void* attachment) { (void)attachment; }
    virtual void Detach() {}
    virtual void AddToRender(ParticleRender* render) { (void)render; }
    // Gives the instance back; it must not be used afterwards.
    virtual void Release() = 0;
    // Copies the matrix, counts the change and tells the listeners.
    virtual void SetTransform(const Matrix* transform);
    virtual EffectStd* GetEffectStd() = 0;
    virtual ~IEffect() = default;

    // Adds a listener of SetTransform; false when three are registered.
    bool AddTransformListener(TransformListener listener, void* user);

    uint32_t GetFlags() const { return m_Flags; }
    const Box3& GetWorldBox() const { return m_WorldBox; }
    float GetDistanceSquared() const { return m_DistanceSquared; }
    const Matrix& GetWorldMatrix() const { return m_WorldMatrix; }
    int GetTransformCount() const { return m_TransformCount; }
    float GetLastTime() const { return m_LastTime; }

protected:
    IEffect() { m_WorldMatrix.SetIdentity(); }

    uint32_t m_Flags = 0;
    Box3 m_WorldBox;
    float m_DistanceSquared = 0.0f;
    Matrix m_WorldMatrix;
    int32_t m_TransformCount = 0;
    int32_t m_Spare = 0;
    float m_LastTime = 0.0f;
    struct Listener {
        TransformListener function = nullptr;
        void* user = nullptr;
    } m_Listeners[kMaxTransformListeners];
    int32_t m_NumListeners = 0;
};

class EffectStandart : public IEffect {
public:
    static constexpr int kMaxEmitters = 8;

    EffectStandart() = default;
    ~EffectStandart() override = default;

    // Readies a pool item (or an instance of its own) for the definition at the transform.
    void Init(EffectStd* definition, const Matrix* transform, const void* attachment);

    Box3* GetBoundingBox(Box3* out) override;
    void Update(float seconds) override;
    void UpdateEmitters() override;
    void AddToRender(ParticleRender* render) override;
    // Detaches, gives every emitter back to its particle system and the instance to its pool block.
    void Release() override;
    EffectStd* GetEffectStd() override { return m_Definition; }

    float GetFrame() const { return m_Frame; }
    float GetFrameStep() const { return m_FrameStep; }
    int GetNumEmitters() const { return m_NumEmitters; }
    IParticleEmitter* GetEmitter(int i) const { return m_Emitters[i]; }

private:
    friend class EffectInstancePool;

    FixedItemPool<EffectStandart>* m_PoolBlock = nullptr;
    IParticleEmitter* m_Emitters[kMaxEmitters] = {};
    int32_t m_NumEmitters = 0;
    float m_Frame = 0.0f;
    float m_FrameStep = 0.0f;
    int32_t m_Attached = 0;
    EffectStd* m_Definition = nullptr;
};

// The instances of the standard effect, in blocks of 256 items made when first used.
class EffectInstancePool {
public:
    static constexpr int kBlockSize = 256;

    EffectStandart* Alloc();
    void Free(EffectStandart* item);
    int GetNumBlocks() const { return int(m_Blocks.size()); }
    // The block an item came from (its index in the list), -1 for none.
    int BlockOf(const EffectStandart* item) const;

private:
    std::vector<std::unique_ptr<FixedItemPool<EffectStandart>>> m_Blocks;
    FixedItemPool<EffectStandart>* m_Current = nullptr;
};

// The one pool of the program.
EffectInstancePool& GetEffectInstancePool();

} // namespace Zint
