// The terrain layers modifier: per face four layer values (base, splat, lightmap, detail) kept beside
// the mesh's material ids in a face-data channel that follows the faces through topology changes, and
// the two moves between a chosen layer and the material ids ("Layer -> Mesh", "Mesh -> Layer"). Its
// descriptor is built with the plug-in but the class directory does not list it.
#pragma once

#include "Platform/modelhost/Object.h"
#include "Platform/ui/Dialog.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Loamcraft {

inline constexpr Host::Class_ID kTerrainFaceChannelID{0x387F0E94, 0x56891C7C};
inline constexpr int kNumLayers = 4;
// Dialog 102's controls and the parameter "selected".
inline constexpr uint32_t kLayersRollout = 102, kLayerToMesh = 1001, kLayerCombo = 1002, kMeshToLayer = 1003,
                          kSelectedOnly = 1004;
inline constexpr int kSelectedParam = 0;

class TerrainFaceChannel : public Host::IFaceDataChannel {
public:
    using Entry = std::array<uint16_t, kNumLayers>;

    Host::Class_ID DataChannelID() const override { return kTerrainFaceChannelID; }
    std::unique_ptr<Host::IFaceDataChannel> Clone() const override { return CloneChannel(); }
    uint32_t Count() const override { return uint32_t(m_entries.size()); }
    bool FacesCreated(uint32_t at, uint32_t num) override;
    bool FacesClonedAndAppended(const Host::BitArray& set) override;
    bool FacesDeleted(const Host::BitArray& set) override;
    bool FacesDeleted(uint32_t from, uint32_t num);
    void AllFacesDeleted() override { m_entries.clear(); }
    bool AppendChannel(const Host::IFaceDataChannel& other) override;
    int ValuesPerFace() const override { return kNumLayers; }
    uint32_t Value(uint32_t face, int k) const override { return m_entries[face][size_t(k)]; }
    // The values of a channel of this id read from a scene file (four a face).
    static std::unique_ptr<TerrainFaceChannel> FromValues(const Host::IFaceDataChannel& other);
    bool FaceCopy(uint32_t from, uint32_t to);
    // Copies the first source to the target: layer values are never blended.
    bool FaceInterpolate(uint32_t numSources, const uint32_t* sources, const float* weights, uint32_t target);
    static std::unique_ptr<TerrainFaceChannel> CreateChannel() { return std::make_unique<TerrainFaceChannel>(); }
    std::unique_ptr<TerrainFaceChannel> CloneChannel() const { return std::make_unique<TerrainFaceChannel>(*this); }

    std::vector<Entry>& Entries() { return m_entries; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // u32 entry count, then each entry's four u16 values.
    void Save(std::vector<uint8_t>& out) const;
    // False (the channel unchanged) for a count that does not fit the bytes.
    bool Load(const uint8_t* data, size_t size, size_t* used = nullptr);

private:
    std::vector<Entry> m_entries;
};

class TerrainLayers;

// What one instance of the modifier keeps: the pending move, the face count and material ids it saw
// first, and its own copy of the layer values.
class TLocalData : public Host::LocalModData {
public:
    TLocalData(TerrainLayers* mod, int faces) : owner(mod), numFaces(faces) {}
    std::unique_ptr<Host::LocalModData> Clone() const override;
    void Save(std::vector<uint8_t>& out) const;
    bool Load(const uint8_t* data, size_t size);

    TerrainLayers* owner;
    int pending = 0;  // 0 none, 1 layer to mesh, 2 mesh to layer
    int numFaces = 0;
    std::vector<uint16_t> materialIds;
    TerrainFaceChannel channel;
};

class TerrainLayers : public Host::Modifier {
public:
    TerrainLayers();
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "TerrainLayers"; }
    bool ChangesObject() const override { return true; }
    void ModifyObject(Host::TimeValue t, Host::ModContext& mc, Host::TriObject& obj, Host::INode* node) override;

    int CurrentLayer() const { return m_layer; }
    void SetCurrentLayer(int layer);
    // The buttons: the move is stored in every instance and happens at their next evaluation.
    void StartOperation(int op);
    bool SelectedOnly() const;
    void SetSelectedOnly(bool on);
    Host::IParamBlock2* GetParamBlock() const { return m_block.get(); }
    // Chunk 256 with the current layer.
    void Save(std::vector<uint8_t>& out) const;
    bool Load(const uint8_t* data, size_t size);
    std::unique_ptr<TerrainLayers> CloneModifier() const;
    const std::vector<std::unique_ptr<TLocalData>>& Instances() const { return m_instances; }

private:
    std::unique_ptr<Host::IParamBlock2> m_block;
    int m_layer = 0;
    std::vector<std::unique_ptr<TLocalData>> m_instances;
};

// Rollout 102 "Terrain Layers" of a modifier being edited: the layer list (1002), "Layer -> Mesh"
// (1001), "Mesh -> Layer" (1003) and "Selected faces only" (1004).
class TerrainLayersRollout : public gui::Dialog {
public:
    explicit TerrainLayersRollout(TerrainLayers& mod);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    TerrainLayers& m_mod;
};
void RegisterTerrainLayersTemplate();

// The parameter block description of the modifier's descriptor: block 0 "params" with "selected".
Host::ParamBlockDesc2 TerrainLayersBlockDesc();

}  // namespace Zint::Loamcraft
