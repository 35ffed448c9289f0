/*
 * Turns a choice in a create page's list into a running mesh paint tool, and the tool's requests
 * into new effects or lights in the World. OnTypeSelected starts the tool with the page as its
 * client; requests come back through OnRequest, which passes the kind and the tool's position to
 * the page's CreateOfKind. From there the object is made, its model loaded, and AttachPlacedObject
 * places and names it. The tool lives in m_PaintCtrl, and null there means that nothing is being
 * painted.
 */
#include "Panels/PlaceCreateRollouts.h"

#include "Panels/PlacedObjects.h"

#include "World/Objects/Effects/EffectObject.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <string>

namespace Zint {

namespace {

// Ties the value shown in the list and sent in requests to the class number that
// EffectObject::Create takes: kEffectFlare, for example, leads to class 2.
struct EffectPageKind {
    uint32_t value;
    uint32_t effectClass;
    const char* text;
    const char* model;
};

constexpr EffectPageKind kEffectKinds[] = {
    {kEffectParticles, 1, "ParticleSystem", "editor:EditorModels\\ParticleSystem.zmf"},
    {kEffectFlare, 2, "Flare", "editor:EditorModels\\Flare.zmf"},
    {kEffectExplosion, 3, "ExplosionObject", "editor:EditorModels\\Explosion.zmf"},
};

const EffectPageKind* FindEffectKind(uint32_t value)
{
    for (const EffectPageKind& k : kEffectKinds)
        if (k.value == value)
            return &k;
    return nullptr;
}

constexpr ObjCreateRollout::TypeEntry kLightKinds[] = {{"PointLight", 1}, {"EnvSample", 5}, {"ProjectedLight", 3}};

} // namespace

ObjectClass* CreateEffectObject(uint32_t effectClass, const Vector3& position)
{
    std::unique_ptr<EffectObject> effect = EffectObject::Create(effectClass);
    if (!effect || !effect->Initialize()) {
        LogPrint("WARNING: Failed to initialize effect object");
        return nullptr;
    }
    // The base text depends on the class alone, so class 2 gives "Flare_01"; a class outside 1 to
    // 3 that still initialises gets "Effect_01".
    const char* base = effectClass == 1   ? "ParticleSystem_01"
                       : effectClass == 2 ? "Flare_01"
                       : effectClass == 3 ? "ExplosionObj_01"
                                          : "Effect_01";
    return AttachPlacedObject(std::move(effect), position, nullptr, base);
}

ObjectClass* CreateLightObject(uint32_t kind, const Vector3& position)
{
    std::unique_ptr<LightObject> light = LightObject::Create(kind);
    if (!light)
        return nullptr;
    if (!light->LoadEditorModel()) {
        LogPrint("WARNING: Failed to initialize light object");
        return nullptr;
    }
    // The name is built before the light is moved into the call below, because the pointer is
    // empty afterwards.
    const std::string base = std::string(LightObject::GetKindName(light->GetKind())) + "01";
    return AttachPlacedObject(std::move(light), position, nullptr, base.c_str());
}

// ---- PaintCreateRollout ----

PaintCreateRollout::~PaintCreateRollout() { StopPainting(); }

void PaintCreateRollout::StopPainting()
{
    if (!m_PaintCtrl)
        return;
    m_PaintCtrl.reset();
    RequestWorldRedraw();
}

// The old tool ends first, so a value without a model leaves the page with no tool at all. A tool
// whose Begin fails is dropped too, which keeps m_PaintCtrl non-null only for a started one.
void PaintCreateRollout::OnTypeSelected(uint32_t value)
{
    StopPainting();
    const char* model = ModelOfKind(value);
    if (!model)
        return;
    m_PaintCtrl = std::make_unique<MeshPaintControl>();
    if (!m_PaintCtrl->Begin(this, value, model)) {
        m_PaintCtrl.reset();
        return;
    }
    m_PaintCtrl->SetAlignToSurface(AlignsToSurface());
    m_PaintCtrl->SetOwnerDraws(false);
}

void PaintCreateRollout::OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t)
{
    // A request is ignored when no tool runs, since the position is read from it, or when the page
    // does not know the kind. On a create request, *out receives null if the object could not be
    // made.
    if (!m_PaintCtrl || !ModelOfKind(code))
        return;
    if (message == MSG_PAINT_DISMISSED)
        StopPainting();
    else if (message == MSG_PAINT_CREATE && out)
        *out = CreateOfKind(code, m_PaintCtrl->GetPlacementPosition());
}

// ---- the two pages ----

void EffectsCreateRollout::FillTypeList()
{
    for (const EffectPageKind& k : kEffectKinds)
        m_Types.push_back({k.text, k.value});
}

const char* EffectsCreateRollout::ModelOfKind(uint32_t value) const
{
    const EffectPageKind* kind = FindEffectKind(value);
    return kind ? kind->model : nullptr;
}

ObjectClass* EffectsCreateRollout::CreateOfKind(uint32_t value, const Vector3& position)
{
    const EffectPageKind* kind = FindEffectKind(value);
    return kind ? CreateEffectObject(kind->effectClass, position) : nullptr;
}

void LightsCreateRollout::FillTypeList()
{
    for (const TypeEntry& k : kLightKinds)
        m_Types.push_back(k);
}

// Only kinds in the page's own table get a model, so OnRequest also turns away a light kind that
// LightObject may know but the page does not list.
const char* LightsCreateRollout::ModelOfKind(uint32_t value) const
{
    for (const TypeEntry& k : kLightKinds)
        if (k.value == value)
            return LightObject::GetKindEditorModel(value);
    return nullptr;
}

ObjectClass* LightsCreateRollout::CreateOfKind(uint32_t value, const Vector3& position)
{
    return CreateLightObject(value, position);
}

} // namespace Zint
