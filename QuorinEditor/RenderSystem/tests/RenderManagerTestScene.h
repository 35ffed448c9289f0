// Models and materials made in code for the render manager's tests, and a fixture with a render server
// on the software device, the default effect and a manager with a camera.
#pragma once

#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/TextureArray.h"
#include "RenderTestFixture.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Zint::RenderTest {

// Supplies the scene pieces that the manager tests queue and draw: a material and a model that
// answer the renderer's interfaces from plain public fields, a builder for triangle buffers, and a
// fixture that ties them together. A test makes effects and materials through the fixture, puts
// material pointers in the model's skins, adds meshes whose groups index those skins, and wraps
// the model in an instance descriptor for the manager. Models and descriptors hold plain pointers,
// so whatever they name has to outlive the queued groups.
class TestMaterial final : public IRenderMaterial {
public:
    Shader::Effect* GetEffect() const override { return effect; }
    uint32_t GetBlendMode() const override { return blend; }
    uint32_t GetAlphaRef() const override { return alphaRef; }
    uint32_t GetAlphaWord() const override { return alphaWord; }
    uint32_t GetRenderId() const override { return renderId; }
    uint32_t GetFlags() const override { return flags; }
    uint32_t GetAnimationFrame() const override { return frame; }
    float GetSpecularStrength() const override { return specStrength; }
    float GetSpecularGloss() const override { return specGloss; }
    uint32_t GetSpecularKey() const override { return specKey; }
    // Slot 0 answers from the plain pointer and not from the texture array, so a test can set the
    // two independently.
    Texture* GetTexture(int slot) const override { return slot == 0 ? texture : nullptr; }
    TextureArray* GetTextures() override { return &textures; }
    const float* GetConstants() const override { return constants; }
    // Ignores both flags. The time's frame is stored so that GetAnimationFrame reports it
    // afterwards, and the returned array is the one GetConstants gives.
    const float* UpdateAnimation(const RenderMaterialTime& t, bool, bool) override
    {
        frame = t.frame;
        ++updates;
        return constants;
    }

    Shader::Effect* effect = nullptr;
    uint32_t blend = RM_BLEND_NONE;
    uint32_t alphaRef = 0;
    uint32_t alphaWord = 0xFF000000u;
    uint32_t renderId = 0;
    uint32_t flags = 0;
    uint32_t frame = 0;
    float specStrength = 0.5f, specGloss = 8;
    uint32_t specKey = 1;
    Texture* texture = nullptr;
    TextureArray textures;
    float constants[16] = {};
    int updates = 0;
};

// A model of meshes per LOD; every mesh's groups name materials of the skins by index.
class TestModel final : public IRenderModel {
public:
    const char* GetName() const override { return name.c_str(); }
    int GetNumLods() const override { return int(lods.size()); }
    // A LOD outside the range has no meshes; the accessors that take an index do no checking, so
    // callers have to stay within these counts.
    int GetNumMeshes(int lod) const override { return lod >= 0 && lod < GetNumLods() ? int(lods[size_t(lod)].size()) : 0; }
    const RenderMeshDesc& GetMesh(int lod, int index) const override { return lods[size_t(lod)][size_t(index)]; }
    int GetNumSkins() const override { return int(skins.size()); }
    int GetNumMaterials(int skin) const override { return int(skins[size_t(skin)].size()); }
    IRenderMaterial* GetMaterial(int skin, int index) const override { return skins[size_t(skin)][size_t(index)]; }

    // A mesh of LOD `lod` with one group per material index given.
    RenderMeshDesc& AddMesh(int lod, RenderableBuffer* buffer, const std::vector<uint32_t>& materials,
                            const Vector3& centre = {})
    {
        // Adding to LOD 2 first creates LODs 0 and 1 empty, so GetNumLods counts up to the highest
        // LOD used.
        if (lods.size() <= size_t(lod))
            lods.resize(size_t(lod) + 1);
        // The store is a deque because emplace_back leaves its existing elements in place: the
        // group pointers of earlier meshes stay valid as meshes are added.
        auto& groups = groupStore.emplace_back();
        for (uint32_t m : materials)
            groups.push_back({buffer, m, centre});
        RenderMeshDesc mesh;
        mesh.groups = groups.data();
        mesh.numGroups = int(groups.size());
        lods[size_t(lod)].push_back(mesh);
        // Lets the caller adjust the mesh, but only until the next AddMesh to this LOD, which may
        // reallocate the vector and leave the reference dangling.
        return lods[size_t(lod)].back();
    }

    std::string name = "test.zmf";
    std::vector<std::vector<RenderMeshDesc>> lods;
    std::vector<std::vector<IRenderMaterial*>> skins;
    std::deque<std::vector<RenderMeshGroupDesc>> groupStore;
};

// Triangle buffers on the render server's static pools: position, colour and one UV set (format 2).
struct TestGeometry {
    std::vector<float> positions;
    std::vector<uint32_t> colors;
    std::vector<float> uvs;
    std::vector<uint16_t> indices;

    void AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c, uint32_t color)
    {
        // Index of the triangle's first vertex. There are three floats per vertex, so after one
        // triangle 9 / 3 = 3 and the second uses 3, 4 and 5. Indices are 16 bits wide, which
        // limits a buffer to 65536 vertices.
        const uint16_t base = uint16_t(positions.size() / 3);
        for (const Vector3& p : {a, b, c}) {
            positions.insert(positions.end(), {p.x, p.y, p.z});
            colors.push_back(color);
        }
        uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
        indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    }
    RenderableBuffer* Make(RenderServer* rs) const
    {
        const int verts = int(positions.size() / 3);
        // Null if the server makes no buffer; otherwise the caller has to release the result, as
        // the fixture does in TearDown.
        RenderableBuffer* b = rs->NewRenderBuffer(0x3, 2, verts, int(indices.size()));
        if (!b)
            return nullptr;
        b->SetSource(SRC_POSITION, positions.data());
        b->SetSource(SRC_COLOR, colors.data());
        b->SetSource(SRC_TEXCOORD0, uvs.data());
        b->SetIndexSource(indices.data());
        b->m_PrimitiveType = D3DPT_TRIANGLELIST;
        b->m_nPrimitiveCount = int(indices.size() / 3);
        b->m_nVertexRange = verts;
        b->Upload();
        return b;
    }
};

class ManagerFixture : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // A fatal failure in the base's SetUp returns from that function only, so it is tested
        // here before the render server is used.
        if (HasFatalFailure())
            return;
        m_Default = Shader::CreateEmptyShader("_defaultShader", 0);
        mgr = std::make_unique<RenderManager>();
        view.SetTranslation({0, 0, 10});
        mgr->Clear();
        mgr->SetCamera(&view, &projection, nullptr);
        TestGeometry g;
        g.AddTriangle({-1, -1, 0}, {0, 1, 0}, {1, -1, 0}, 0xFFFFFFFFu);
        buffer = g.Make(rs);
        ASSERT_TRUE(buffer);
    }
    void TearDown() override
    {
        // The manager goes before the effects, buffers and render server that its queue may still
        // point to.
        mgr.reset();
        for (Shader::Effect* e : m_Effects)
            e->Release();
        // Null if SetUp returned early.
        if (m_Default)
            m_Default->Release();
        for (RenderableBuffer* b : m_Buffers)
            b->Release();
        if (buffer)
            buffer->Release();
        RenderFixture::TearDown();
    }
    // The fixture keeps the reference and releases it in TearDown, so tests must not.
    Shader::Effect* NewEffect(const char* name)
    {
        Shader::Effect* e = Shader::CreateEmptyShader(name, 0);
        m_Effects.push_back(e);
        return e;
    }
    // A render state of `passes` empty passes filed under the condition (and as the default).
    Shader::RenderState* NewRenderState(Shader::Effect* e, int passes, uint32_t condition = 0)
    {
        auto* s = new Shader::RenderState();
        for (int i = 0; i < passes; ++i)
            s->AddNewPass();
        s->SetConditionMask(condition);
        e->AddRenderState(s);
        s->Release(); // the effect holds it
        return s;
    }
    // The reference stays valid as more materials are made, since a deque does not move its
    // elements. A null effect is allowed and leads to the default effect.
    TestMaterial& NewMaterial(Shader::Effect* e, uint32_t blend = RM_BLEND_NONE)
    {
        auto& m = m_Materials.emplace_back();
        m.effect = e;
        m.blend = blend;
        return m;
    }
    // Batch id and condition point at fixture members shared by every descriptor made here. A
    // negative skin is passed on unchanged.
    RenderInstanceDesc Instance(const TestModel& model, const Matrix* worlds, int skin = 0)
    {
        RenderInstanceDesc d;
        d.model = &model;
        d.skin = skin;
        d.worlds = worlds;
        d.batchId = &m_Batch;
        d.condition = &m_Condition;
        return d;
    }

    std::unique_ptr<RenderManager> mgr;
    Matrix view, projection;
    RenderableBuffer* buffer = nullptr;
    std::deque<TestMaterial> m_Materials;
    std::vector<Shader::Effect*> m_Effects;
    std::vector<RenderableBuffer*> m_Buffers;
    Shader::Effect* m_Default = nullptr;
    uint8_t m_Batch = 0;
    uint32_t m_Condition = 0;
};

} // namespace Zint::RenderTest
