#include "Platform/ui/NumSpinCtrl.h"

#include "Platform/ui/Edit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint {

namespace {

// The trailing zeros of the fraction and then a bare decimal point go.
void TrimFraction(std::string& s, char point)
{
    if (s.find(point) == std::string::npos)
        return;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == point)
        s.pop_back();
}

// "Past" a bound: by more than a billionth of the larger magnitude, at least by a billionth.
bool Beyond(double value, double bound, bool above)
{
    const double eps = std::max(1e-9 * std::max(std::fabs(value), std::fabs(bound)), 1e-9);
    return above ? value > bound + eps : value < bound - eps;
}

} // namespace

CNumSpinCtrl::CNumSpinCtrl()
{
    if (const lconv* lc = std::localeconv(); lc && lc->decimal_point && lc->decimal_point[0])
        m_DecimalPoint = lc->decimal_point[0];
}

void CNumSpinCtrl::SetRange(double minimum, double maximum, double step)
{
    m_Min = minimum;
    m_Max = maximum;
    m_Step = step;
    if (step == 0.0)
        return;
    const double steps = std::fabs(maximum - minimum) / step;
    m_Steps = int(std::min(std::fabs(std::trunc(steps)), double(kMaxSteps)));
    if (IsWindow()) {
        SetRange32(0, m_Steps);
        SetPosFor(GetValue());
    }
}

void CNumSpinCtrl::GetRange(double& minimum, double& maximum, double& step) const
{
    minimum = m_Min;
    maximum = m_Max;
    step = m_Step;
}

std::string CNumSpinCtrl::Format(double value) const
{
    char text[512];
    if (!m_Format.empty()) {
        std::snprintf(text, sizeof text, m_Format.c_str(), value);
        return text;
    }
    // The shortest text that gives the value back, where it needs no more places than the control shows.
    std::string shortest = ShortestNumberText(value);
    if (const size_t point = shortest.find('.'); point != std::string::npos)
        shortest[point] = m_DecimalPoint;
    const size_t point = shortest.find(m_DecimalPoint);
    const size_t places = point == std::string::npos ? 0 : shortest.size() - point - 1;
    if (std::isfinite(value) && shortest.find('e') == std::string::npos &&
        (m_Decimals < 0 || (m_Trim && places <= size_t(m_Decimals))))
        return shortest;
    if (m_Decimals < 0) {
        std::snprintf(text, sizeof text, "%g", value);
    } else {
        std::snprintf(text, sizeof text, "%f", value);
        const bool exponent = std::string(text).find('e') != std::string::npos;
        const int decimals = std::min(m_Decimals, 100);
        std::snprintf(text, sizeof text, exponent ? "%.*e" : "%.*f", decimals, value);
    }
    std::string s = text;
    if (m_Trim) {
        // In the exponent form only the part before the "e" is trimmed.
        const size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        TrimFraction(mantissa, m_DecimalPoint);
        s = mantissa + (e == std::string::npos ? std::string() : s.substr(e));
        if (s == "-0")
            s = "0";
    }
    return s;
}

gui::Window* CNumSpinCtrl::Shown() const { return m_BuddyIsParent ? GetParent() : GetBuddy(); }

void CNumSpinCtrl::Show(double value)
{
    gui::Window* target = Shown();
    if (!target)
        return;
    const std::string text = Format(value);
    m_Writing = true;
    if (auto* edit = dynamic_cast<gui::Edit*>(target); edit && m_BuddyIsParent) {
        // Replaced as a whole, so the edit's own undo covers it.
        edit->SetSel(0, -1);
        edit->ReplaceSel(text, false);
    } else {
        target->SetWindowText(text);
    }
    m_Writing = false;
}

void CNumSpinCtrl::SetPosFor(double value)
{
    if (m_Min == m_Max)
        return;
    int pos = 0;
    if (value < m_Min)
        pos = 0;
    else if (value > m_Max)
        pos = m_Steps;
    else
        pos = int((value - m_Min) / (m_Max - m_Min) * double(m_Steps) + 0.5);
    SetPos32(pos);
}

void CNumSpinCtrl::SetValue(double value, bool keepFractions)
{
    if (!std::isfinite(value))
        value = 0.0;
    if (!keepFractions && m_Integers)
        value = std::trunc(value);
    Show(value);
    SetPosFor(value);
}

double CNumSpinCtrl::GetValue() const
{
    const gui::Window* shown = Shown();
    if (!shown)
        return 0.0;
    const std::string text = shown->GetWindowText();
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() || !std::isfinite(v) ? 0.0 : v;
}

void CNumSpinCtrl::Step(double steps)
{
    double v = GetValue() + steps * m_Step;
    const bool wrap = (GetStyle() & gui::UDS_WRAP) != 0;
    if (Beyond(v, m_Max, true))
        v = wrap ? m_Min : m_Max;
    else if (Beyond(v, m_Min, false))
        v = wrap ? m_Max : m_Min;
    if (m_Integers)
        v = std::trunc(v);
    const gui::WindowId self = GetId();
    if (m_Callback)
        m_Callback(m_CallbackId, v, -1);
    if (FromId(self) == this)
        SetValue(v, true);
}

void CNumSpinCtrl::Spin(int delta)
{
    if (!IsWindowEnabled() || delta == 0)
        return;
    // An arrow press outside a held button is a whole press: the parent sees it begin and end.
    const bool whole = m_Forward && !m_Dragging;
    const gui::WindowId self = GetId();
    gui::NotifyHeader n;
    if (whole && (NotifyParent(NSN_LBUTTONDOWN, n) != 0 || FromId(self) != this))
        return;
    Step(double(delta));
    if (whole && FromId(self) == this)
        NotifyParent(NSN_LBUTTONUP, n);
}

int CNumSpinCtrl::OnCreate()
{
    // A control made by a dialog gets the range set before it existed.
    SetRange32(0, m_Steps);
    return 0;
}

void CNumSpinCtrl::OnDestroy()
{
    // A drag cut short by the window going ends as released.
    if (m_Dragging)
        EndDrag();
}

void CNumSpinCtrl::OnLButtonDown(uint32_t, gui::Point p)
{
    if (!IsWindowEnabled())
        return;
    const gui::WindowId self = GetId();
    if (m_Forward) {
        gui::NotifyHeader n;
        if (NotifyParent(NSN_LBUTTONDOWN, n) != 0 || FromId(self) != this)
            return;
    }
    m_Dragging = true;
    m_DragPoint = ClientToScreen(p);
    m_CursorBefore = gui::SetCursor(kDragCursor);
    SetCapture();
    if (m_ReportPressRelease && m_Callback)
        m_Callback(m_CallbackId, GetValue(), 0);
    if (FromId(self) != this)
        return;
    // The up-down's own press: a step on the arrow under the point.
    Step(p.y < GetClientRect().Height() / 2 ? 1.0 : -1.0);
}

void CNumSpinCtrl::OnMouseMove(uint32_t, gui::Point p)
{
    if (!m_Dragging)
        return;
    gui::Point screen = ClientToScreen(p);
    const int rows = m_DragPoint.y - screen.y;
    if (rows == 0)
        return;
    // The cursor wraps at the screen's top and bottom edges, so a drag never runs out of room.
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (screen.y <= 1)
        screen.y = height - 2;
    else if (screen.y >= height - 1)
        screen.y = 2;
    if (!(screen == ClientToScreen(p)))
        gui::SetCursorPos(screen);
    m_DragPoint = screen;
    Step(double(rows) * (m_Step < 1.0 ? 30.0 : 1.0));
}

void CNumSpinCtrl::OnLButtonUp(uint32_t, gui::Point)
{
    if (!m_Dragging)
        return;
    EndDrag();
}

void CNumSpinCtrl::OnCaptureChanged(gui::Window* next)
{
    if (m_Dragging && next != this)
        EndDrag();
}

void CNumSpinCtrl::EndDrag()
{
    m_Dragging = false;
    gui::SetCursor(m_CursorBefore);
    const gui::WindowId self = GetId();
    const Callback callback = m_ReportPressRelease ? m_Callback : Callback();
    const uint32_t id = m_CallbackId;
    const double value = GetValue();
    if (GetCapture() == this)
        ReleaseCapture();
    if (m_Forward && FromId(self) == this) {
        gui::NotifyHeader n;
        NotifyParent(NSN_LBUTTONUP, n);
    }
    if (callback)
        callback(id, value, 1);
}

} // namespace Zint
