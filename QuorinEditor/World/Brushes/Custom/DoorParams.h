// A door: swinging (mode Simple) or sliding (mode Lift), with its speed, angle or distance, sounds,
// lock, portal, partner door and behaviour flags.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include <cstdint>
#include <string>

namespace Zint {

enum DoorFlags : uint32_t {
    DOOR_RIGHT_HAND = 0x1,
    DOOR_SEE_THROUGH = 0x2,
    DOOR_CLOSE_BY_TIME = 0x4,
    DOOR_ON_USER_OPEN = 0x10,
    DOOR_NO_COLLISION = 0x20,
    DOOR_NOTIFY_SCRIPT = 0x40,
    DOOR_LAY_CAN_OPEN = 0x80,
    DOOR_SCRIPTED = 0x100,
    DOOR_COMPACT_TEST = 0x200,
    DOOR_PUSH_BUTTON = 0x400,
    DOOR_DYN_OBSTACLE = 0x800,
    DOOR_SAFE_CODE_LOCK = 0x1000,
    DOOR_FADE_EXPORTED = 0x20000000,   // set by an export whose fade differed from 1
};

// The door lock codes: 1 to 65534, a new one at every export; seeding makes them repeatable.
void SeedDoorLockCodes(uint32_t seed);
uint16_t NextDoorLockCode();

class DoorCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x444F4F52;   // 'DOOR'

    const char* GetTypeName() const override { return "Door"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    // Accessors of the script's undo records.
    void SetPortal(ObjectClass* object) { m_Portal.SetTarget(object); }
    ObjectClass* GetPortal() const { return m_Portal.GetPtr(); }
    void SetSecondDoor(ObjectClass* object) { m_SecondDoor.SetTarget(object); }
    ObjectClass* GetSecondDoor() const { return m_SecondDoor.GetPtr(); }
    void SetOpenSound(std::string text) { m_OpenSound = std::move(text); }
    std::string GetOpenSound() const { return m_OpenSound; }
    void SetCloseSound(std::string text) { m_CloseSound = std::move(text); }
    std::string GetCloseSound() const { return m_CloseSound; }

    uint32_t m_DoorFlags = DOOR_RIGHT_HAND;
    float m_OpenSpeed = 1.0f;
    float m_RotateAngle = 90.0f;
    float m_AIFadeSound = 1.0f;
    int32_t m_LockPick = 0;
    ObjectRef m_Portal;
    ObjectRef m_SecondDoor;
    std::string m_OpenSound;
    std::string m_CloseSound;
    uint32_t m_StringId = 0;
    float m_NonLinearPower = 1.0f;
    uint32_t m_Mode = 0;   // 0 Simple, 1 Lift

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

} // namespace Zint
