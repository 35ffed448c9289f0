// The default viewport controller: moves the current view's camera with the mouse (look, orbit, pan,
// wheel) and with held keys. The window side (key state, timer, mouse capture, redraw) comes through
// ICameraInput, so tests inject it.
#pragma once

#include "World/RenderView.h"

#include <cstdint>

namespace Zint {

class ICameraInput {
public:
    virtual ~ICameraInput() = default;
    virtual bool IsKeyDown(uint32_t virtualKey) = 0;
    virtual bool IsAltKeyDown() = 0;
    // The controller's 0.01-second timer; true when one runs afterwards.
    virtual bool StartTimer(float period) = 0;
    virtual void StopTimer() = 0;
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    virtual void Redraw() {}
};

enum CameraKeyFlag : uint32_t {
    CAMKEY_W = 0x1, CAMKEY_S = 0x2, CAMKEY_D = 0x4, CAMKEY_A = 0x8, CAMKEY_R = 0x10, CAMKEY_T = 0x20,
    CAMKEY_Q = 0x40, CAMKEY_Z = 0x80, CAMKEY_SHIFT = 0x100,
};

class CameraCtrl : public ICameraCtrl {
public:
    void SetInput(ICameraInput* input) { m_Input = input; }

    void AttachView(IRenderView* view) override;
    IRenderView* GetView() const override { return m_View; }

    void OnMouseMove(uint32_t flags, int x, int y);
    void OnRButtonDown(uint32_t flags, int x, int y);
    void OnRButtonUp(uint32_t flags, int x, int y);
    void OnMButtonDown(uint32_t flags, int x, int y);
    void OnMButtonUp(uint32_t flags, int x, int y);
    void OnKeyDown(uint32_t key, uint32_t flags);
    void OnKeyUp(uint32_t key, uint32_t flags);
    void OnTimer(float seconds);
    void OnMouseWheel(uint32_t flags, int delta);
    void SyncKeyState();

    uint32_t GetKeyFlags() const { return m_KeyFlags; }
    float GetBoostSpeed() const { return m_BoostSpeed; }
    bool IsOrbiting() const { return m_Orbit; }
    const Vector3& GetOrbitPivot() const { return m_OrbitPivot; }
    float GetOrbitDistance() const { return m_OrbitDistance; }
    float GetOrbitYaw() const { return m_OrbitYaw; }
    float GetOrbitPitch() const { return m_OrbitPitch; }

private:
    static uint32_t FlagOfKey(uint32_t key);
    void ChoosePivot();
    void Redraw();

    RenderView* m_View = nullptr;
    Camera* m_Camera = nullptr;
    ICameraInput* m_Input = nullptr;
    int m_LastX = 0, m_LastY = 0;
    bool m_Pan = false;
    bool m_Look = false;
    uint32_t m_KeyFlags = 0;
    float m_BoostSpeed = 0.0f;
    bool m_Orbit = false;
    Vector3 m_OrbitPivot;
    float m_OrbitDistance = 0.0f, m_OrbitYaw = 0.0f, m_OrbitPitch = 0.0f;
};

} // namespace Zint
