// A lift car travelling between up to eight floor levels, each with a door brush; and a light switch
// that controls up to three lights within a radius.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include <cstdint>
#include <string>

namespace Zint {

class LiftCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x4C494654;   // 'LIFT'
    static constexpr uint32_t kStoreVersion = 0x1004;
    static constexpr int kMaxFloors = 8;
    enum : uint32_t { CUSTOM_NEAR_BOX = 0x1, SOUND_ENGINE_FADE = 0x2 };

    LiftCustomParams();
    const char* GetTypeName() const override { return "Lift"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    // The editor drawing beside the brush (CustomDrawing.cpp).
    void Render(WorldBrush* brush) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    // Door `index` (0-based; others ignored); an unset level takes the bottom of the door's box.
    void SetDoor(uint32_t index, ObjectClass* object);
    ObjectClass* GetDoor(uint32_t index) const;
    void SetLevel(uint32_t index, float level);
    float GetLevel(uint32_t index) const;
    void SetDynamicDoor(ObjectClass* object) { m_DynamicDoor.SetTarget(object); }
    ObjectClass* GetDynamicDoor() const { return m_DynamicDoor.GetPtr(); }

    uint32_t m_LiftFlags = 0;
    ObjectRef m_Doors[kMaxFloors];
    ObjectRef m_DynamicDoor;
    Vector3 m_Direction{0.0f, 1.0f, 0.0f};
    float m_Levels[kMaxFloors];
    float m_Velocity = 10.0f;
    float m_Acceleration = 1.0f;
    float m_Noise = 1.0f;
    int32_t m_NumFloors = 0;
    float m_WaitTime = 10.0f;
    std::string m_SoundEngine;
    std::string m_SoundTurnOn;
    std::string m_SoundTurnOff;
    int32_t m_CurrentFloor = 1;
    Vector3 m_CustomNearSize{10.0f, 10.0f, 10.0f};
    Vector3 m_CustomNearOffset;
    std::string m_ScriptCallback;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

class LightSwitchCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x4C545357;   // 'LTSW'
    static constexpr uint32_t kStoreVersion = 2;
    enum : uint32_t { SHOW_RADIUS = 0x1 };

    const char* GetTypeName() const override { return "LightSwitch"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    // The editor drawing beside the brush (CustomDrawing.cpp).
    void Render(WorldBrush* brush) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    void SetShowRadius(bool on);
    // Light `index` 0 to 2; others ignored.
    void SetLight(uint32_t index, ObjectClass* object);

    float m_Radius = 2.0f;
    ObjectRef m_Lights[3];
    uint32_t m_SwitchFlags = 0;
    Vector3 m_AiPosOffset;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

} // namespace Zint
