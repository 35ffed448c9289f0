#pragma once
// The numeric spin control: an up-down control over a real value with a range, a step, a number of
// decimals and an optional printf format, shown in its buddy edit (or in its parent, when the parent
// is the edit, as inside the grid's spin editor). An arrow step adds the step times the delta,
// clamped to the range or wrapped with UDS_WRAP; dragging with the left button held steps with the
// vertical motion (up raises it, thirty steps a pixel when the step is below 1) and wraps the
// cursor at the screen's top and bottom edges.
//
// The callback hears every step (phase -1) and, with press and release reported, the press that
// begins a drag (0) and its release (1). With forwarding on, left presses and releases are notified
// to the parent first (NSN_LBUTTONDOWN, NSN_LBUTTONUP); a non-zero answer to the press consumes it,
// and an arrow step (Spin) while the button is not held is notified as a press and a release around
// it. Its own writes of the shown text are marked (IsWriting), so that the edit's EN_CHANGE tells a
// spin from typing.
#include "Platform/ui/Controls.h"

#include <functional>
#include <string>

namespace Zint {

inline constexpr int32_t NSN_LBUTTONDOWN = -1201;
inline constexpr int32_t NSN_LBUTTONUP = -1202;

class CNumSpinCtrl : public gui::SpinCtrl {
public:
    // (id, value, phase): phase -1 a step or a drag move, 0 the press of a drag, 1 its release.
    using Callback = std::function<void(uint32_t id, double value, int phase)>;
    static constexpr int kMaxSteps = 0x7FFF;
    static constexpr uint32_t kDragCursor = 32645;   // the north-south sizing cursor

    CNumSpinCtrl();

    // Without a step nothing else changes; otherwise the up-down range becomes 0 to
    // |max - min| / step (at most kMaxSteps) and its position follows the shown value.
    void SetRange(double minimum, double maximum, double step);
    void GetRange(double& minimum, double& maximum, double& step) const;
    int GetSteps() const { return m_Steps; }
    // Shows the value (truncated first for an integer control unless fractions are kept) and sets
    // the up-down position from it.
    void SetValue(double value, bool keepFractions = false);
    // The shown text as a number; 0 without a window to read or when it is not a finite number.
    double GetValue() const;
    // -1 prints with "%g".
    void SetDecimalPlaces(int count) { m_Decimals = count; }
    int GetDecimalPlaces() const { return m_Decimals; }
    void SetTrimTrailingZeros(bool on) { m_Trim = on; }
    // A printf format for one double; empty uses the decimals.
    void SetFormat(std::string format) { m_Format = std::move(format); }
    void SetIntegersOnly(bool on) { m_Integers = on; }
    bool IsIntegersOnly() const { return m_Integers; }
    void SetReportPressRelease(bool on) { m_ReportPressRelease = on; }
    bool ReportsPressRelease() const { return m_ReportPressRelease; }
    void SetCallback(Callback callback, uint32_t id) { m_Callback = std::move(callback); m_CallbackId = id; }
    void SetForwardButtons(bool on) { m_Forward = on; }
    // The value lives in the parent's text rather than in the buddy's.
    void SetBuddyIsParent(bool on) { m_BuddyIsParent = on; }

    bool IsPressed() const { return m_Dragging; }
    bool IsWriting() const { return m_Writing; }
    // The text shown for a value.
    std::string Format(double value) const;

    // The user's arrow press: a step of `delta` (see the top of the file).
    void Spin(int delta) override;

    int OnCreate() override;
    void OnDestroy() override;
    void OnLButtonDown(uint32_t flags, gui::Point p) override;
    void OnLButtonUp(uint32_t flags, gui::Point p) override;
    void OnMouseMove(uint32_t flags, gui::Point p) override;
    void OnCaptureChanged(gui::Window* next) override;

protected:
    bool WantsFocus() const override { return false; }

private:
    gui::Window* Shown() const;
    void Show(double value);
    void SetPosFor(double value);
    // Adds delta steps to the shown value, clamps or wraps, reports and shows it.
    void Step(double steps);
    void EndDrag();

    bool m_BuddyIsParent = false;
    bool m_Dragging = false;
    gui::Point m_DragPoint;   // screen
    double m_Min = 0.0, m_Max = 100.0, m_Step = 1.0;
    int m_Steps = 100;
    int m_Decimals = 3;
    bool m_Trim = true;
    char m_DecimalPoint = '.';
    uint32_t m_CursorBefore = 0;
    bool m_Integers = false, m_ReportPressRelease = false;
    Callback m_Callback;
    uint32_t m_CallbackId = 0;
    bool m_Forward = false;
    std::string m_Format;
    bool m_Writing = false;
};

} // namespace Zint
