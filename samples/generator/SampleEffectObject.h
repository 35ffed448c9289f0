// The sample level's effect object: a particle object running the sample game's camp fire.
#pragma once

#include "SampleEffects.h"

#include "World/LayerRecord.h"
#include "World/Objects/Effects/ParticleObject.h"
#include "World/World.h"

#include <memory>

namespace Zint {

// Places the camp fire at the point on the layer; false when the World refuses the object.
inline bool PlaceSampleEffect(World& world, LayerRecord* layer, const Vector3& at)
{
    auto effect = std::make_unique<ParticleObject>();
    // Its box comes from the editor model where the editor's models are there (the sample level's).
    effect->LoadEditorModel();
    effect->SetName("CampFire01");
    effect->SetLayer(layer);
    effect->SetPosition(&at);
    effect->SetEffect(kSampleEffectPath);
    if (!world.AttachObject(effect.get()))
        return false;
    effect.release();   // the World's list owns it
    return true;
}

} // namespace Zint
