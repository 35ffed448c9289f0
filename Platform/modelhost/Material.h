// Materials and texture maps of the host: the Standard material with its colours, shininess,
// opacity and sub-maps; Multi/Sub-Object materials (sub-materials by material id); Shell materials
// (sub-material 0 the original, 1 the baked one); the shader material ("DirectX 9 Shader": an effect
// file and a parameter block whose bitmap parameters name textures); bitmap maps; the scene's
// material library.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"
#include "Platform/modelhost/ParamBlock.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class Texmap;

class MtlBase : public Animatable {
public:
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    virtual int NumSubTexmaps() const { return 0; }
    virtual Texmap* GetSubTexmap(int i) const { return nullptr; }
    virtual void SetSubTexmap(int i, Texmap* map) {}
    // Whether sub-map i is switched on (a map that is there but off does not count).
    virtual bool SubTexmapOn(int i) const { return GetSubTexmap(i) != nullptr; }
    // Brings the material up to date for time t (nothing is cached in this host).
    virtual void Update(TimeValue t, Interval& valid) { valid = Interval::Forever(); }

private:
    std::string m_name;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return MATERIAL_CLASS_ID; }
    virtual int NumSubMtls() const { return 0; }
    virtual Mtl* GetSubMtl(int i) const { return nullptr; }
    virtual void SetSubMtl(int i, Mtl* m) {}
    virtual Color GetDiffuse(int mtlNum = 0, bool backFace = false) const { return {0.5f, 0.5f, 0.5f}; }
    virtual Color GetAmbient(int mtlNum = 0, bool backFace = false) const { return {}; }
    virtual Color GetSpecular(int mtlNum = 0, bool backFace = false) const { return {}; }
    virtual float GetShininess(int mtlNum = 0, bool backFace = false) const { return 0; }
    virtual float GetShinStr(int mtlNum = 0, bool backFace = false) const { return 0; }
    virtual float GetXParency(int mtlNum = 0, bool backFace = false) const { return 0; }
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }
};

class BitmapTex : public Texmap {
public:
    Class_ID ClassID() const override { return BMTEX_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Bitmap"; }
    const std::string& GetMapName() const { return m_file; }
    void SetMapName(std::string file) { m_file = std::move(file); }
    // The map channel its coordinates come from (1 the first texture channel).
    int GetMapChannel() const { return m_channel; }
    void SetMapChannel(int c) { m_channel = c; }

private:
    std::string m_file;
    int m_channel = 1;
};

// Sub-map slots of the Standard material.
enum StdMapId { ID_AM = 0, ID_DI = 1, ID_SP = 2, ID_SH = 3, ID_SS = 4, ID_SI = 5, ID_OP = 6, ID_FI = 7, ID_BU = 8, ID_RL = 9, ID_RR = 10 };
inline constexpr int STD_NUM_MAPS = 12;

class StdMat : public Mtl {
public:
    Class_ID ClassID() const override { return DMTL_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Standard"; }
    int NumSubTexmaps() const override { return STD_NUM_MAPS; }
    Texmap* GetSubTexmap(int i) const override { return i >= 0 && i < STD_NUM_MAPS ? m_maps[i] : nullptr; }
    void SetSubTexmap(int i, Texmap* map) override;
    bool SubTexmapOn(int i) const override { return GetSubTexmap(i) && m_mapOn[size_t(i)]; }
    void EnableMap(int i, bool on);

    // Values at a time (constant in this host). Shininess and strength 0 to 1, opacity 0 to 1.
    Color GetDiffuse(TimeValue t) const { return m_diffuse; }
    Color GetAmbient(TimeValue t) const { return m_ambient; }
    Color GetSpecular(TimeValue t) const { return m_specular; }
    float GetShininess(TimeValue t) const { return m_shininess; }
    float GetShinStr(TimeValue t) const { return m_shinStr; }
    float GetOpacity(TimeValue t) const { return m_opacity; }
    float GetSelfIllum(TimeValue t) const { return m_selfIllum; }
    bool GetTwoSided() const { return m_twoSided; }
    void SetDiffuse(const Color& c, TimeValue t) { m_diffuse = c; }
    void SetAmbient(const Color& c, TimeValue t) { m_ambient = c; }
    void SetSpecular(const Color& c, TimeValue t) { m_specular = c; }
    void SetShininess(float v, TimeValue t) { m_shininess = v; }
    void SetShinStr(float v, TimeValue t) { m_shinStr = v; }
    void SetOpacity(float v, TimeValue t) { m_opacity = v; }
    void SetSelfIllum(float v, TimeValue t) { m_selfIllum = v; }
    void SetTwoSided(bool on) { m_twoSided = on; }

    Color GetDiffuse(int, bool) const override { return m_diffuse; }
    Color GetAmbient(int, bool) const override { return m_ambient; }
    Color GetSpecular(int, bool) const override { return m_specular; }
    float GetShininess(int, bool) const override { return m_shininess; }
    float GetShinStr(int, bool) const override { return m_shinStr; }
    float GetXParency(int, bool) const override { return 1 - m_opacity; }

private:
    Texmap* m_maps[STD_NUM_MAPS] = {};
    std::vector<bool> m_mapOn = std::vector<bool>(STD_NUM_MAPS, true);
    Color m_diffuse{0.588f, 0.588f, 0.588f};
    Color m_ambient{0.588f, 0.588f, 0.588f};
    Color m_specular{0.9f, 0.9f, 0.9f};
    float m_shininess = 0.1f, m_shinStr = 0, m_opacity = 1, m_selfIllum = 0;
    bool m_twoSided = false;
};

class MultiMtl : public Mtl {
public:
    Class_ID ClassID() const override { return MULTI_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Multi/Sub-Object"; }
    int NumSubMtls() const override { return int(m_subs.size()); }
    Mtl* GetSubMtl(int i) const override { return i >= 0 && i < NumSubMtls() ? m_subs[size_t(i)] : nullptr; }
    void SetSubMtl(int i, Mtl* m) override;
    void SetNumSubMtls(int n) { m_subs.resize(size_t(n < 0 ? 0 : n), nullptr); }

private:
    std::vector<Mtl*> m_subs;
};

class ShellMtl : public Mtl {
public:
    Class_ID ClassID() const override { return BAKE_SHELL_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Shell Material"; }
    int NumSubMtls() const override { return 2; }
    Mtl* GetSubMtl(int i) const override { return i == 0 ? m_orig : i == 1 ? m_baked : nullptr; }
    void SetSubMtl(int i, Mtl* m) override;

private:
    Mtl* m_orig = nullptr;
    Mtl* m_baked = nullptr;
};

// The shader material's interface (asked with IDXMATERIAL_INTERFACE).
class IDxMaterial {
public:
    virtual ~IDxMaterial() = default;
    virtual const std::string& GetEffectFile() const = 0;
    virtual int GetNumberOfEffectBitmaps() const = 0;
    // The file name of effect bitmap i ("None" when it has none).
    virtual std::string GetEffectBitmap(int i) const = 0;
};

class DxMaterial : public Mtl, public IDxMaterial {
public:
    DxMaterial();
    Class_ID ClassID() const override { return DXMATERIAL_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = kDxMaterialClassName; }
    void* GetInterface(const Interface_ID& id) override
    {
        return id == IDXMATERIAL_INTERFACE ? static_cast<IDxMaterial*>(this) : nullptr;
    }
    const std::string& GetEffectFile() const override { return m_effect; }
    void SetEffectFile(std::string file) { m_effect = std::move(file); }
    int GetNumberOfEffectBitmaps() const override { return int(m_bitmaps.size()); }
    std::string GetEffectBitmap(int i) const override;
    void AddEffectBitmap(std::string file) { m_bitmaps.push_back(std::move(file)); }
    // The effect's parameters: block 0, bitmap parameters of type TYPE_BITMAP.
    int NumParamBlocks() const { return 1; }
    IParamBlock2* GetParamBlock(int i) const { return i == 0 ? m_block.get() : nullptr; }
    void SetParamBlock(std::unique_ptr<IParamBlock2> block) { m_block = std::move(block); }

private:
    std::string m_effect;
    std::vector<std::string> m_bitmaps;
    std::unique_ptr<IParamBlock2> m_block;
};

// The scene's material library: the materials that nodes use, by name.
class MtlBaseLib {
public:
    int Count() const { return int(m_items.size()); }
    MtlBase* operator[](int i) const { return i >= 0 && i < Count() ? m_items[size_t(i)] : nullptr; }
    // The first entry of that name (compared exactly), or -1.
    int FindMtlByName(const std::string& name) const;
    int FindMtl(const MtlBase* m) const;
    int Add(MtlBase* m);
    void Remove(MtlBase* m);

private:
    std::vector<MtlBase*> m_items;
};

}  // namespace Zint::Host
