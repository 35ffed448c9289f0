// The "Create Effects" and "Create Lights" pages: a list of kinds; choosing one starts a mesh paint
// tool with the kind's editor model, and each left click in the view asks the page (0x4401) for a new
// object at the tool's position, which the tool records as one "Create" step. Escape (0x4400), the
// next choice or the page going ends the tool. Placed effects and lights keep rotation 0,0,0,1.
#pragma once

#include "Panels/ObjCreateRollout.h"

#include "Editing/PaintControls.h"
#include "Kernel/FourCC.h"
#include "World/MessageBus.h"

#include <memory>

namespace Zint {

// The effect kinds the page offers, by their list values.
inline constexpr uint32_t kEffectParticles = MakeFourCC("PART");
inline constexpr uint32_t kEffectFlare = MakeFourCC("FLAR");
inline constexpr uint32_t kEffectExplosion = MakeFourCC("EXPL");

// A new effect object of the effect class (1 particle system, 2 flare, 3 explosion) placed at the
// position and named "ParticleSystem_01", "Flare_01", "ExplosionObj_01" or "Effect_01" made unique;
// null with "WARNING: Failed to initialize effect object" when its model does not load.
ObjectClass* CreateEffectObject(uint32_t effectClass, const Vector3& position);
// A new light of the kind placed at the position and named from the kind ("PointLight01", ...); null
// ("WARNING: Failed to initialize light object" when its editor model does not load).
ObjectClass* CreateLightObject(uint32_t kind, const Vector3& position);

// The part both pages share: the running tool, started for a kind and asked for objects.
class PaintCreateRollout : public ObjCreateRollout, public IMessageClient {
public:
    using ObjCreateRollout::ObjCreateRollout;
    ~PaintCreateRollout() override;

    void OnTypeSelected(uint32_t value) override;
    void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t reserved) override;
    void StopPainting();
    MeshPaintControl* GetPaintControl() const { return m_PaintCtrl.get(); }

protected:
    // The editor model of a kind the page paints; null for a value it does not know.
    virtual const char* ModelOfKind(uint32_t value) const = 0;
    virtual ObjectClass* CreateOfKind(uint32_t value, const Vector3& position) = 0;
    // Whether the painted object takes the surface's rotation (the tool then turns its model).
    virtual bool AlignsToSurface() const { return false; }

private:
    std::unique_ptr<MeshPaintControl> m_PaintCtrl;
};

class EffectsCreateRollout : public PaintCreateRollout {
public:
    using PaintCreateRollout::PaintCreateRollout;
    void FillTypeList() override;

protected:
    const char* ModelOfKind(uint32_t value) const override;
    ObjectClass* CreateOfKind(uint32_t value, const Vector3& position) override;
};

class LightsCreateRollout : public PaintCreateRollout {
public:
    using PaintCreateRollout::PaintCreateRollout;
    void FillTypeList() override;

protected:
    const char* ModelOfKind(uint32_t value) const override;
    ObjectClass* CreateOfKind(uint32_t value, const Vector3& position) override;
};

} // namespace Zint
