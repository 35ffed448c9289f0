// Queueing model instances: every mesh instance takes one transform record, every mesh group one
// render group in the list its material's blend mode and effect choose, with its render state resolved
// for the caller's condition, its colour, light data and sort depth.
#include "RenderSystem/RenderManager.h"

#include "Kernel/Report.h"
#include "RenderSystem/Shaders/ShaderEffect.h"

#include <algorithm>

namespace Zint {

namespace {

// List index (0..4) and blend state (-1 none) of a blend mode.
struct ListChoice {
    int list;
    int blendState;
};

// Refraction counts only in the default case: a blended or alpha-tested material whose effect
// refracts still goes to list 2 or 1. The indices follow the bit order of the RGL flags, so list 3
// belongs to flag 8.
ListChoice ChooseList(uint32_t blend, bool refraction)
{
    switch (blend) {
    case RM_BLEND_ALPHATEST: return {1, 0};
    case RM_BLEND_ALPHABLEND: return {2, 1};
    case RM_BLEND_ADDITIVE: return {2, 2};
    case RM_BLEND_ADDITIVEBLUR: return {3, 2};
    default: return {refraction ? 4 : 0, -1};
    }
}

bool UsesRefraction(const Shader::Effect* e)
{
    return e && (e->GetFlags() & Shader::Effect::EFFECT_REFRACT_TEXTURE) != 0;
}

// The effect of a level of detail above the base: LOD effect l - 1, the last one when there are fewer.
Shader::Effect* LodEffect(Shader::Effect* e, int lod)
{
    if (!e || lod <= 0 || e->GetNumLods() <= 0)
        return e;
    // With two LOD effects, level 1 takes index 0 and level 5 takes min(5, 2) - 1 = 1. A null
    // entry falls back to the base effect.
    Shader::Effect* l = e->GetLod(std::min(lod, e->GetNumLods()) - 1);
    return l ? l : e;
}

} // namespace

void RenderManager::AddModelContext(const RenderInstanceDesc* instance, const RenderParams* params,
                                    const Matrix* inverse, int lod)
{
    // A negative skin skips the instance quietly, while one past the model's last skin is reported
    // below.
    if (!instance || !params || instance->skin < 0)
        return;
    if (!ZINT_CHECK_TEXT(instance->model, "mc->m_ModelRef"))
        return;
    if (!ZINT_CHECK_TEXT(instance->skin < instance->model->GetNumSkins(),
                         "m_Skin>=0&&m_Skin<m_ModelRef->m_NumSkins"))
        return;
    // The caller's batch id wins over the instance's own. Groups keep the pointer, not the byte,
    // so a later change of the byte shows through every group already queued.
    uint8_t* batch = params->batchId ? params->batchId : instance->batchId;
    QueueInstance(instance->model, instance->skin, instance->worlds, instance->visibleMask, instance->skeletons,
                  params, inverse, lod, batch, instance->condition, true);
}

void RenderManager::AddModel(const IRenderModel* model, const Matrix* transforms, int skinId,
                             const RenderParams* params, const uint32_t* renderCondition, const Matrix* inverse,
                             int lod)
{
    // The condition pointer is stored in each queued group, so it has to stay valid for as long as
    // the groups are used. The same goes for the transforms, which the records point into.
    if (!ZINT_CHECK(model) || !ZINT_CHECK_TEXT(transforms, "Transforms") ||
        !ZINT_CHECK_TEXT(renderCondition, "renderCondition") || !params)
        return;
    if (!ZINT_CHECK_TEXT(skinId >= 0 && skinId < model->GetNumSkins(), "SkinID >= 0 && SkinID < model->m_NumSkins"))
        return;
    if (!ZINT_CHECK_TEXT(params->batchId, "batchId"))
        return;
    // The full mask shows every mesh. With no skeletons and context false, the groups get neither
    // a skeleton nor bone palettes, and groups without a blend state lose their alpha.
    QueueInstance(model, skinId, transforms, 0xFFFFFFFFu, nullptr, params, inverse, lod, params->batchId,
                  renderCondition, false);
}

// Brings the lights into the mesh's object space, one vector per light in set order, and links the
// result to the record. It reads the record's world and inverse matrices, so these must be set
// first.
void RenderManager::FillLightPositions(VShaderTransform& r, const RenderMeshDesc& mesh, Vector4f* out)
{
    const RenderLightSet& set = *m_LightSet;
    // Without a caller's inverse, the world matrix is inverted into the record's own storage and
    // inverseWorld is pointed there, so later readers of the record find it ready.
    if (!r.inverseWorld) {
        if (r.world)
            r.world->InvertRigid(r.inverseStorage);
        r.inverseWorld = &r.inverseStorage;
    }
    const Matrix& inv = *r.inverseWorld;
    for (int k = 0; k < set.count; ++k) {
        const RenderLight* light = set.lights[k];
        Vector3 v;
        if (light && light->kind == 0) {
            inv.TransformVector(v, light->position);
        } else if (light && light->kind == 1) {
            // Only point lights take the position scale: with a scale of 0.5, an object-space x of
            // 8 becomes 16, which is in the units of the stored vertices.
            inv.TransformPoint(v, light->position);
            if (mesh.scaledPositions) {
                // Positions are stored scaled; a zero scale component leaves that coordinate as it is.
                if (mesh.positionScale.x != 0)
                    v.x /= mesh.positionScale.x;
                if (mesh.positionScale.y != 0)
                    v.y /= mesh.positionScale.y;
                if (mesh.positionScale.z != 0)
                    v.z /= mesh.positionScale.z;
            }
        } else {
            ZINT_ASSERT_TEXT(false, "0");
        }
        out[k][0] = v.x;
        out[k][1] = v.y;
        out[k][2] = v.z;
        out[k][3] = 1.0f;
    }
    r.lightSet = m_LightSet;
    r.lightPositions = out;
}

// Picks the state by the material's render id if it has one and no special state is set, otherwise
// by the special id or the caller's condition. Two one-entry caches spare the lookup when
// neighbouring groups share an effect.
Shader::RenderState* RenderManager::ResolveRenderState(Shader::Effect* e, const IRenderMaterial* material,
                                                       const RenderParams* params, int blendState)
{
    Shader::RenderState* state = nullptr;
    const uint32_t renderId = material->GetRenderId();
    if (m_SpecialId < 0 && renderId != 0) {
        if (e != m_LastIdEffect || renderId != m_LastRenderId || !m_LastIdState) {
            m_LastIdEffect = e;
            m_LastRenderId = renderId;
            m_LastIdState = e ? e->GetRenderState(renderId) : nullptr;
        }
        // This cache is keyed by effect and render id; the other is keyed by the effect alone,
        // which is why QueueInstance empties it when the condition changes.
        state = m_LastIdState;
    } else if (e && e == m_LastEffect) {
        state = m_LastRenderState;
    } else if (e) {
        if (m_SpecialId < 0) {
            state = e->GetRenderState(params->condition);
        } else {
            // An effect without this special state draws it as the default effect does.
            state = e->GetSpecialRenderState(m_SpecialId);
            if (!state && m_DefShader)
                state = m_DefShader->GetSpecialRenderState(m_SpecialId);
            if (!state && m_DefShader)
                state = m_DefShader->GetDefaultRenderState();
            ZINT_ASSERT_TEXT(state, "m_LastRenderState");
        }
        m_LastEffect = e;
        m_LastRenderState = state;
    }
    // The blend variant is chosen after caching, so the caches hold base states and one effect can
    // serve opaque and blended groups in turn. Without a variant the base state stays.
    if (blendState >= 0 && state &&
        ZINT_CHECK_TEXT(blendState < Shader::RenderState::BLEND_NUMSTATES, "blendState<BLEND_NUMSTATES"))
        if (Shader::RenderState* variant = state->GetBlendState(blendState))
            state = variant;
    return state;
}

void RenderManager::QueueInstance(const IRenderModel* model, int skin, const Matrix* worlds, uint32_t visibleMask,
                                  SkeletonContext* const* skeletons, const RenderParams* p, const Matrix* inverse,
                                  int lod, uint8_t* batchId, const uint32_t* condition, bool context)
{
    const int numLods = model->GetNumLods();
    if (numLods <= 0)
        return;
    // Level 3 of a model with two levels uses mesh level 1, and a negative level uses 0. The
    // effects are chosen further down with the unclamped level, since they have their own LOD
    // count.
    const int meshLod = lod > 0 ? std::min(lod, numLods - 1) : 0;
    const int numMeshes = model->GetNumMeshes(meshLod);
    if (numMeshes <= 0)
        return;

    const uint32_t q = (!context && (p->flags & RP_MANAGER_COLOR)) ? m_ColorPacked : ComputeInstanceColor(p->color);

    // Light data: the colours of the instance, then one vector per light for every mesh.
    RenderLightSet* lights = m_LightSet && m_LightSet->count > 0 ? m_LightSet : nullptr;
    const int n = lights ? std::min(lights->count, RM_MAX_LIGHTS) : 0;
    Vector4f* lightBlock = nullptr;
    const Vector4f* lightColors = nullptr;
    if (lights) {
        lights->clampedCache = nullptr;
        // One block serves the whole instance: the first n vectors are for tinted light colours,
        // and mesh i starts at (i + 1) * n. With 3 meshes and 4 lights that is 16 vectors, mesh 2
        // using 12 to 15.
        lightBlock = ReserveVectors((numMeshes + 1) * n);
        // The neutral colour has 0x80 in each channel, a factor of 128 / 128 = 1, so the set's own
        // colours can be used without a copy.
        if (p->color == RM_NEUTRAL_COLOR) {
            lightColors = lights->colors;
        } else if (m_LastLightResult && p->color == m_LastLightColor && lights == m_LastLightSet &&
                   lights->colors == m_LastLightColors) {
            lightColors = m_LastLightResult;
        } else {
            // A channel of 0x40 halves the light and 0xFF gives about 1.99. Alpha takes no part.
            const float r = float((p->color >> 16) & 0xFF) / 128.0f;
            const float g = float((p->color >> 8) & 0xFF) / 128.0f;
            const float b = float(p->color & 0xFF) / 128.0f;
            for (int k = 0; k < n; ++k) {
                const float* c = lights->colors ? lights->colors[k] : nullptr;
                lightBlock[k][0] = c ? c[0] * r : 0;
                lightBlock[k][1] = c ? c[1] * g : 0;
                lightBlock[k][2] = c ? c[2] * b : 0;
                lightBlock[k][3] = 0;
            }
            lightColors = lightBlock;
            // Later instances with the same colour and light set share this result. It points into
            // the frame's pool, so it must not outlive the pool's vectors, and the match is by
            // pointer, not by light contents.
            m_LastLightResult = lightBlock;
            m_LastLightColor = p->color;
            m_LastLightSet = lights;
            m_LastLightColors = lights->colors;
        }
    }

    // The cached states depend on these values without having them in their keys. Clearing the
    // effect pointers is enough for the condition cache, because it matches only a non-null
    // effect.
    if (lod != m_LastLod || p->conditionShader != m_LastConditionShader || p->condition != m_LastCondition) {
        m_LastEffect = nullptr;
        m_LastIdEffect = nullptr;
        m_LastLod = lod;
        m_LastConditionShader = p->conditionShader;
        m_LastCondition = p->condition;
    }
    const RenderFog* fog = p->fog ? p->fog : &m_Fog;
    const int numMaterials = model->GetNumMaterials(skin);
    int skinnedMeshes = 0;

    for (int i = 0; i < numMeshes; ++i) {
        const RenderMeshDesc& mesh = model->GetMesh(meshLod, i);
        // The shift count is kept below 32, as a larger one is undefined; mesh 33 therefore tests
        // bit 1.
        if (mesh.numGroups <= 0 || !mesh.groups || !((visibleMask >> (uint32_t(i) & 31)) & 1))
            continue;
        // Groups point into the instance array, so it cannot be moved to make room. At the limit
        // the rest of the model is dropped and the model is not counted.
        if (m_InstanceCount >= RM_MAX_INSTANCES)
            return;
        m_Lists[0].Reserve(mesh.numGroups);

        VShaderTransform& r = m_Instances[size_t(m_InstanceCount++)];
        // Records are reused, so the old matrices are still in place; zero bits mark them as not
        // computed.
        r.cacheBits = 0;
        r.view = m_View;
        r.projection = m_Projection;
        r.viewProjection = m_ViewProjection;
        r.ProjectorTransform1 = m_ProjectorTransform1;
        r.ProjectorTransform2 = m_ProjectorTransform2;
        r.world = worlds ? &worlds[i] : nullptr;
        r.inverseWorld = inverse ? &inverse[i] : nullptr;
        r.ambientCube = p->ambientCube;
        r.fog = fog;
        r.objectConstants = p->objectConstants;
        r.objectTextures = p->objectTextures;
        r.lastCubeColor = 0x1000001u;
        r.clampedColors = nullptr;
        r.lightSet = nullptr;
        r.lightPositions = nullptr;
        r.lightColors = nullptr;
        r.skin = mesh.skin;
        if (lights) {
            // Comes after the pointers are reset, because this call sets lightSet and
            // lightPositions itself.
            FillLightPositions(r, mesh, lightBlock + size_t(i + 1) * size_t(n));
            r.lightColors = lightColors;
        }

        SkeletonContext* skeleton = nullptr;
        if (context && mesh.skinned) {
            // Skeletons are indexed by skinned mesh, not by mesh: if visible meshes 0 and 2 are
            // skinned, they take skeletons 0 and 1. Past RM_MAX_SKELCONTEXTS the groups get none.
            if (skeletons && skinnedMeshes < RM_MAX_SKELCONTEXTS)
                skeleton = skeletons[skinnedMeshes];
            ++skinnedMeshes;
        }
        const IRenderSkin* palettes = context && mesh.skin && mesh.skin->HasPalettes() ? mesh.skin : nullptr;

        for (int gi = 0; gi < mesh.numGroups; ++gi) {
            const RenderMeshGroupDesc& mg = mesh.groups[gi];
            if (!mg.buffer)
                continue;
            // The clamp to 0 matters, since a count of -1 cast to unsigned would be 4294967295 and
            // let nearly any index through.
            IRenderMaterial* material =
                mg.materialIndex < uint32_t(std::max(numMaterials, 0)) ? model->GetMaterial(skin, int(mg.materialIndex))
                                                                       : nullptr;
            if (!material) {
                const char* name = model->GetName();
                LogPrint("WARNING: Mesh %s has not assigned materials..", name ? name : "");
                continue;
            }
            const uint32_t blend = (p->flags & RP_FORCE_BLEND) ? RM_BLEND_ALPHABLEND : material->GetBlendMode();

            Shader::Effect* effect = material->GetEffect();
            if (!ZINT_CHECK_TEXT(effect, "pShader"))
                effect = m_DefShader;
            // The condition shader is applied first, so the LOD effect is looked up on that
            // variant and not on the material's own effect.
            if (effect && p->conditionShader != 0)
                effect = effect->GetConditionShader(p->conditionShader);
            Shader::Effect* lodEffect = LodEffect(effect, lod);
            bool refraction = UsesRefraction(effect);
            // A placed instance above level 0 needs refraction in both the base and the LOD effect
            // to enter the refraction list. AddModel looks at the base effect only.
            if (context && lod > 0)
                refraction = refraction && UsesRefraction(lodEffect);
            const ListChoice choice = ChooseList(blend, refraction);

            // Red, green and blue come from the instance and alpha from the material. Only lists
            // with blend state 1 or 2 also multiply in the instance's alpha: 128 and 128 give 128
            // * 128 / 256 = 64. An instance alpha of 255 is handled apart, as 255 * 255 / 256
            // would turn full alpha into 254.
            const uint32_t q3 = q & 0x00FFFFFFu;
            const uint32_t m = material->GetAlphaWord() & 0xFF000000u;
            uint32_t color;
            if (p->flags & RP_WHOLE_COLOR)
                color = q;
            else if (choice.blendState >= 1) // blended and additive lists
                color = (q >> 24) == 255 ? q3 | m : q3 | ((((m >> 24) * (q >> 24)) / 256) << 24);
            else
                color = q3 | m;
            // For AddModel this clears the alpha of opaque and refracting groups, even under
            // RP_WHOLE_COLOR.
            if (!context && choice.blendState < 0)
                color &= 0x00FFFFFFu;

            RenderGroup* g = m_Lists[choice.list].Add();
            if (!g) {
                ReportFullList(choice.list);
                return;
            }
            g->color = color;
            g->Shader = lodEffect;
            g->renderState = ResolveRenderState(lodEffect, material, p, choice.blendState);
            // Additive-blur groups are left out here and take the caller's depth, as opaque ones
            // do.
            const bool blended = blend == RM_BLEND_ALPHABLEND || blend == RM_BLEND_ADDITIVE;
            if (blended && !(p->flags & RP_GIVEN_DEPTH) && r.world && m_View) {
                // The product is made for the first blended group of a mesh and kept in the record
                // for the others.
                if (!(r.cacheBits & VST_WORLDVIEW)) {
                    MatrixMultiplyAffine(r.worldView, *r.world, *m_View);
                    r.cacheBits |= VST_WORLDVIEW;
                }
                const auto& w = r.worldView.m;
                // This is the view-space z of the group's centre, from the third column alone.
                // With an unrotated, unscaled matrix, centre z 1 and translation z 10 give depth
                // 11.
                g->depth = mg.centre.x * w[0][2] + mg.centre.y * w[1][2] + mg.centre.z * w[2][2] + w[3][2];
            } else {
                g->depth = p->depth;
            }
            g->Material = material;
            g->flags = p->flags;
            g->skeleton = skeleton;
            g->skinInfo = palettes;
            g->meshGroup = uint16_t(gi);
            // With no current viewport, -1 becomes 0xFFFF, the group's default value.
            g->ViewportID = uint16_t(m_CurrentViewport);
            g->buffer = mg.buffer;
            g->world = r.world;
            g->VShaderTransform = &r;
            g->renderStates = m_RenderStates;
            g->batchId = batchId;
            g->condition = condition;
            g->savedRenderState = nullptr;
        }
    }
    ++m_ModelCount;
}

} // namespace Zint
