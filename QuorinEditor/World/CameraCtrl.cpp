/*
 * Moves the camera of the attached view from mouse and key input. Key handlers keep a set of
 * held-key bits, and OnTimer turns that set into movement scaled by the elapsed time, while mouse
 * drags act at once in OnMouseMove through the distance from the last cursor position. The button
 * handlers set the pan, look and orbit state that OnMouseMove reads. A view has to be attached
 * before the camera moves; the input side may be absent, in which case redraws go to the world.
 */
#include "World/CameraCtrl.h"

#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Keys.h"

#include <cmath>
#include <numbers>

namespace Zint {

namespace {
constexpr float kBoostStart = 3.0f;
constexpr float kBoostGrowth = 30.0f;
constexpr float kBoostMax = 400.0f;
constexpr float kDefaultPivotDistance = 200.0f;
constexpr float kPivotProbe = 2000.0f;
} // namespace

void CameraCtrl::AttachView(IRenderView* view)
{
    if (!ZINT_CHECK_TEXT(view, "v"))
        return;
    // A view of another type leaves m_View null, and the movement handlers then do nothing.
    m_View = dynamic_cast<RenderView*>(view);
    m_Camera = view->GetCamera();
}

void CameraCtrl::Redraw()
{
    if (m_Input)
        m_Input->Redraw();
    else
        RequestWorldRedraw();
}

uint32_t CameraCtrl::FlagOfKey(uint32_t key)
{
    switch (key) {
    case 'W': return CAMKEY_W;
    case 'S': return CAMKEY_S;
    case 'D': return CAMKEY_D;
    case 'A': return CAMKEY_A;
    case 'R': return CAMKEY_R;
    case 'T': return CAMKEY_T;
    case 'Q': return CAMKEY_Q;
    case 'Z': return CAMKEY_Z;
    case VK_SHIFT: return CAMKEY_SHIFT;
    default: return 0;
    }
}

void CameraCtrl::OnKeyDown(uint32_t key, uint32_t)
{
    const uint32_t flag = FlagOfKey(key);
    // Key repeat sends more key-downs while Shift is held; the test on the old flags keeps these
    // from setting the boost back to its start.
    if (flag == CAMKEY_SHIFT && !(m_KeyFlags & CAMKEY_SHIFT))
        m_BoostSpeed = kBoostStart;
    m_KeyFlags |= flag;
    if (m_KeyFlags && m_Input)
        m_Input->StartTimer(0.01f);
}

void CameraCtrl::OnKeyUp(uint32_t key, uint32_t)
{
    const uint32_t flag = FlagOfKey(key);
    m_KeyFlags &= ~flag;
    if (flag == CAMKEY_SHIFT)
        m_BoostSpeed = kBoostStart;
    if (!m_KeyFlags && m_Input)
        m_Input->StopTimer();
}

void CameraCtrl::SyncKeyState()
{
    // Builds the set anew from the real key state, which drops a key whose key-up did not arrive
    // here.
    m_KeyFlags = 0;
    if (!m_Input)
        return;
    for (uint32_t key : {uint32_t('W'), uint32_t('S'), uint32_t('A'), uint32_t('D'), uint32_t('Q'), uint32_t('Z'),
                         uint32_t('R'), uint32_t('T'), VK_SHIFT})
        if (m_Input->IsKeyDown(key))
            m_KeyFlags |= FlagOfKey(key);
}

void CameraCtrl::OnTimer(float t)
{
    if (!m_KeyFlags) {
        if (m_Input)
            m_Input->StopTimer();
        return;
    }
    if (!m_View)
        return;
    float s = r_camspeed.GetFloat();
    if (m_KeyFlags & CAMKEY_SHIFT) {
        // Shift replaces r_camspeed by a speed that grows with holding: 3 at first, 33 after one
        // second, and 400 after about 13 seconds, where it stays.
        m_BoostSpeed = std::min(m_BoostSpeed + kBoostGrowth * t, kBoostMax);
        s = m_BoostSpeed;
    }
    const bool perspective = m_View->IsPerspective();
    auto moveRight = [&](float d) { m_Camera->SetPosition(m_Camera->GetPosition() + m_Camera->GetRight() * d); };
    auto moveUp = [&](float d) { m_Camera->SetPosition(m_Camera->GetPosition() + m_Camera->GetUp() * d); };
    if (m_KeyFlags & CAMKEY_W)
        m_View->Dolly(s * t);
    if (m_KeyFlags & CAMKEY_S)
        m_View->Dolly(-s * t);
    if (m_KeyFlags & CAMKEY_D)
        moveRight(s * t);
    if (m_KeyFlags & CAMKEY_A)
        moveRight(-s * t);
    if (m_KeyFlags & CAMKEY_Q)
        moveUp(s * t);
    if (m_KeyFlags & CAMKEY_Z)
        moveUp(-s * t);
    if (perspective && (m_KeyFlags & CAMKEY_R))
        m_View->Turn(-2.0f * t);
    if (perspective && (m_KeyFlags & CAMKEY_T))
        m_View->Turn(2.0f * t);
    Redraw();
}

void CameraCtrl::OnMouseWheel(uint32_t, int delta)
{
    if (!m_View)
        return;
    // One wheel notch is 120, so it dollies by 15 units.
    m_View->Dolly(float(delta) / 120.0f * 15.0f);
    Redraw();
}

void CameraCtrl::OnMButtonDown(uint32_t, int x, int y)
{
    if (m_Input)
        m_Input->CaptureMouse();
    m_LastX = x;
    m_LastY = y;
    m_Pan = true;
}

void CameraCtrl::OnMButtonUp(uint32_t, int, int)
{
    if (m_Input)
        m_Input->ReleaseMouse();
    m_Pan = false;
}

void CameraCtrl::OnRButtonDown(uint32_t, int x, int y)
{
    if (!m_View || !m_View->CanRotate())
        return;
    if (m_Input)
        m_Input->CaptureMouse();
    m_LastX = x;
    m_LastY = y;
    m_Look = true;
    // Alt is looked at here and not during the drag, so letting go of it midway does not change
    // orbit into look.
    m_Orbit = m_Input && m_Input->IsAltKeyDown();
    if (m_Orbit && m_View->IsPerspective())
        ChoosePivot();
}

void CameraCtrl::OnRButtonUp(uint32_t, int, int)
{
    if (m_Input)
        m_Input->ReleaseMouse();
    SyncKeyState();
    m_Orbit = false;
    m_Look = false;
}

void CameraCtrl::ChoosePivot()
{
    const Vector3 E = m_Camera->GetPosition(), F = m_Camera->GetForward();
    float distance = kDefaultPivotDistance;
    World* world = g_WorldSg;
    if (world) {
        ISelectionManager& sel = world->GetSelectionManager();
        if (sel.GetNumSelected() == 0) {
            Vector3 hit;
            if (world->SegmentQuery(E, E + F * kPivotProbe, &hit, 1, true, false, 0))
                distance = (hit - E).GetLength();
        } else {
            Vector3 sum(0, 0, 0);
            for (int i = 0; i < sel.GetNumSelected(); ++i) {
                Box3 box;
                sel.GetSelected(i)->GetAABB(&box);
                sum += box.GetCenter();
            }
            distance = (sum * (1.0f / float(sel.GetNumSelected())) - E).GetLength();
        }
    }
    m_OrbitDistance = distance;
    // The pivot lies on the line of sight and takes just the distance from the selection or the
    // hit, so the view need not swing round to face the selection.
    m_OrbitPivot = E + F * distance;
    // Yaw is that of the direction from the pivot back to the eye, opposite to F, in the form
    // OnMouseMove uses. For F = (0, 0, 1) it is -pi, brought to pi, whose sine and cosine are 0
    // and -1: the eye lies behind the pivot.
    float yaw = -std::atan2(F.x, -F.z);
    if (yaw < 0.0f)
        yaw += 2.0f * std::numbers::pi_v<float>;
    m_OrbitYaw = yaw;
    m_OrbitPitch = std::fabs(F.y) > 0.99f ? std::acos(F.z) - std::numbers::pi_v<float> / 2.0f
                                          : std::acos(F.y) - std::numbers::pi_v<float> / 2.0f;
}

void CameraCtrl::OnMouseMove(uint32_t, int x, int y)
{
    if (!m_View)
        return;
    const float dx = float(x - m_LastX), dy = float(y - m_LastY);
    if (m_Pan && m_View->CanPan()) {
        const Vector3 move =
            m_Camera->GetRight() * m_View->GetPanDeltaX(dx) + m_Camera->GetUp() * m_View->GetPanDeltaY(dy);
        m_Camera->SetPosition(m_Camera->GetPosition() + move);
        // In target mode the target moves along, which keeps the viewing direction.
        if (m_Camera->GetMode() == Camera::kModeTarget)
            m_Camera->SetTarget(m_Camera->GetTarget() + move);
        Redraw();
    } else if (m_Look && m_View->IsPerspective() && m_View->CanRotate()) {
        if (!m_Orbit) {
            const Vector3 a = m_Camera->GetAngles();
            m_Camera->SetAngles(a.x - dy / 100.0f, a.y + dx / 100.0f, a.z);
        } else {
            m_OrbitYaw += dx / 100.0f;
            m_OrbitPitch += dy / 100.0f;
            const Vector3 eye = m_OrbitPivot + Vector3(std::sin(m_OrbitYaw) * std::cos(m_OrbitPitch),
                                                       std::sin(m_OrbitPitch),
                                                       std::cos(m_OrbitYaw) * std::cos(m_OrbitPitch)) *
                                                   m_OrbitDistance;
            const Vector3 forward = (m_OrbitPivot - eye).GetNormalized();
            // Looking straight up or down, the y axis is parallel to forward and the cross product
            // would vanish, so z serves as the up vector.
            const Vector3 u = std::fabs(forward.y) >= 0.99999f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
            const Vector3 right = u.Cross(forward).GetNormalized();
            m_Camera->SetPosition(eye);
            m_Camera->SetAxes(right, forward.Cross(right), forward);
        }
        Redraw();
    }
    m_LastX = x;
    m_LastY = y;
}

} // namespace Zint
