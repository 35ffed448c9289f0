// The small kinds: a wire cutter, an environment-sample link, a vis-area link, an action map, a fixed
// animation frame, a played frame range and a triangle explosion.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include <cstdint>

namespace Zint {

// A flags word plus a spherical-style area given by offset and radius. The flags also describe the
// stored layout, so they must be read before the area.
class WirecutCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x57435554;    // 'WCUT'
    // Heads the exported chunk, while GetTypeId answers with kTypeId; the two are not
    // interchangeable.
    static constexpr uint32_t kChunkId = 0x57495245;   // 'WIRE'
    // Lives in m_CutFlags beside PLAYER_ONLY and says that the area is stored after the flags. New
    // flags must keep clear of this bit.
    static constexpr uint32_t kHasArea = 0x40000000;
    enum : uint32_t { PLAYER_ONLY = 0x1 };

    const char* GetTypeName() const override { return "Wirecutter"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    // Uses the implicit copy constructor, so a plain field added to the class is cloned without
    // further work.
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<WirecutCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    // Holds both the user's option and the layout bit, so test single bits and don't compare the
    // whole word: after a save the default reads 0x40000001.
    uint32_t m_CutFlags = PLAYER_ONLY;
    Vector3 m_AreaOffset;
    // The grid allows 0.1 to 256. This default remains in a new block that is loaded from data
    // without kHasArea.
    float m_AreaRadius = 15.0f;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Links a brush to one environment-sample light. The grid picks the light by name and checks its
// kind, while scripts hand over the object itself; both end in m_Sample, which is stored as a
// reference and exported as a key.
class EnvSampleAttachParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x454E5653;   // 'ENVS'
    static constexpr uint32_t kEnvSampleKind = 5;     // the light kind of environment samples

    // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
    // default one.
    EnvSampleAttachParams() = default;
    // Written by hand, so a member added to this class must be copied there too, or clones will
    // lose it.
    EnvSampleAttachParams(const EnvSampleAttachParams& other);
    const char* GetTypeName() const override { return "EnvSample"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<EnvSampleAttachParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    void Index(const LuaValue& key, lua_State* L) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    // SetValue passes this pair to its undo record as member pointers, so a change of either
    // signature must still fit that record.
    void SetSample(ObjectClass* object) { m_Sample.SetTarget(object); }
    ObjectClass* GetSample() const { return m_Sample.GetPtr(); }

    ObjectRef m_Sample;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// The light kind of an object of class 13 (by default what its render view says; -1 when unknown).
using LightKindQuery = int (*)(const ObjectClass* light);
// The callback decides which lights a name typed into the grid may select; just those it reports
// as kEnvSampleKind are accepted.
void SetLightKindQuery(LightKindQuery query);

// The compiled index of a vis area for the export (-1 when it has none); installed by the vis areas.
using VisAreaIndexQuery = int32_t (*)(const ObjectClass* area);
// Called before an export that should contain real indexes; without a callback each linked area is
// written as -1.
void SetVisAreaIndexQuery(VisAreaIndexQuery query);

// Ties a brush to a vis area. The editor keeps an object reference, and the number the game data
// needs is asked for at export time, so it isn't stored in the block.
class VisAreaCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x56495341;   // 'VISA'

    const char* GetTypeName() const override { return "VisAreaProxy"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<VisAreaCustomParams>(); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    ObjectRef m_VisArea;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Pairs an action type with a four-character template code. Both are kept as numbers and turned
// into text for scripts, and the code is shown as text in the grid as well.
class ActionMapCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x4143544D;   // 'ACTM'

    const char* GetTypeName() const override { return "ActionMap"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<ActionMapCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    // Scripts can also leave 0xFFFFFFFF here, by assigning a name that is not known.
    uint32_t m_Type = 0;   // 0 BodyHide
    // Zero stands for no code and is shown as an empty text.
    uint32_t m_TemplateId = 0;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Holds a brush's model at one fixed frame. The frame takes effect through ApplyToBrush, which an
// edit calls for the selected brushes; writing m_Frame directly changes no model.
class AnimFrameCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x4146524D;   // 'AFRM'

    const char* GetTypeName() const override { return "AnimFrame"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<AnimFrameCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    bool IsExported() const override { return false; }
    // Poses the brush's model at the frame and refits its box (nothing without a model).
    void ApplyToBrush(WorldBrush* brush) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    float m_Frame = 0.0f;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Describes a frame range, its speed and whether it is active. ApplyToBrush uses the start frame,
// and GetAnimationRange hands out the range and speed but not the flag.
class PlayAnimCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x504C414D;   // 'PLAM'
    enum : uint32_t { ACTIVE = 0x1 };

    const char* GetTypeName() const override { return "PlayAnimation"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<PlayAnimCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void ApplyToBrush(WorldBrush* brush) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    // Null may be passed for any value that isn't wanted.
    bool GetAnimationRange(float* startFrame, float* endFrame, float* fps) const override;

    float m_StartFrame = 0.0f;
    float m_EndFrame = 100.0f;
    float m_Fps = 30.0f;
    // Active by default, which agrees with how Serialize treats version 1 data that has no flags.
    uint32_t m_PlayFlags = ACTIVE;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Settings for breaking a brush into triangles: a tessellation count, a force and a message code.
// Stored data comes in a marked and an unmarked form, and loading accepts both.
class ExplodeTriCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x45585054;    // 'EXPT'
    static constexpr uint32_t kChunkId = 0x45585031;   // 'EXP1'
    // First word of the marked form. It must stay outside the range of real tessellation counts,
    // since the unmarked form begins with that count.
    static constexpr uint32_t kMarker = 0x4E455756;

    const char* GetTypeName() const override { return "ExplodeTri"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<ExplodeTriCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    // The grid keeps this between 1 and 32, but loading and exporting pass the number through
    // without a range check.
    int32_t m_Tessellate = 1;
    int32_t m_ExplodeForce = 0;
    // Zero means no message; data in the unmarked form leaves this field as it was.
    uint32_t m_NotifyMsg = 0;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

} // namespace Zint
