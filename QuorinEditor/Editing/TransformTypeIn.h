// The transform type-in: an absolute X, Y, Z group and an offset X, Y, Z group for the current move,
// rotate or scale. Spinner steps, spinner presses and releases and Enter in a field become calls of
// one callback with the value, an offset and transform flags; whoever set the callback transforms.
// This is the dialog's state and behaviour; a window shows its six fields.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Zint {

class TransformTypeIn {
public:
    enum Field : int { ABS_X, ABS_Y, ABS_Z, OFF_X, OFF_Y, OFF_Z, FIELD_COUNT };
    using Callback = std::function<void(const Vector3* value, const Vector3* offset, uint32_t flags)>;

    static constexpr float kMin = -1e8f, kMax = 1e8f, kStep = 0.01f;

    TransformTypeIn() = default;

    // ---- set by the owner before opening ----
    void SetCallback(Callback callback) { m_Callback = std::move(callback); }
    void SetValue(const Vector3& value) { m_Value = value; }
    // Scale in percent: only the X offset is offered, labelled "%:".
    void SetPercentMode(bool on) { m_PercentMode = on; }
    void SetTitle(const std::string& title) { m_Title = title; }

    // The window opens: offset mode off, the absolute fields show the value, the offsets 0 (100 for
    // the percent field).
    void Open();
    // The window closes at (left, top): the next opening goes there.
    void Close(int left, int top);
    // Where the window opens: false until it was closed once at a non-zero place.
    static bool GetRememberedPosition(int& left, int& top);

    void EnableInput(bool enable);
    void ShowValue();
    void ResetValue();
    void ClearFields();
    void SetValid(bool valid);
    void SetOffsetMode(bool on);

    // ---- the user ----
    // A left press on a field's spinner; false when the dialog consumed it.
    bool SpinnerPress(Field field);
    // The spinner wrote a new value into its field.
    void SpinnerStep(Field field, float value);
    void SpinnerRelease(Field field);
    // Typing changes the field's text only.
    void TypeText(Field field, const std::string& text);
    // Enter with the focus in a field.
    void Enter(Field focused);
    // Whether a key message reaching the dialog window itself is handled (digits, Backspace, Escape,
    // Insert, Delete for keys; digits, Backspace, "-" and "." for characters).
    static bool IsKeyAllowed(uint32_t virtualKey);
    static bool IsCharAllowed(uint32_t character);

    // ---- state ----
    const Vector3& GetValue() const { return m_Value; }
    const std::string& GetText(Field field) const { return m_Text[field]; }
    float GetSpinner(Field field) const { return m_Spinner[field]; }
    bool IsFieldShown(Field field) const;
    bool IsInputEnabled() const { return m_Enabled; }
    bool IsValid() const { return m_Valid; }
    bool IsOffsetMode() const { return m_OffsetMode; }
    bool IsPercentMode() const { return m_PercentMode; }
    const char* GetLabel(Field field) const;
    const std::string& GetTitle() const { return m_Title; }

    // The text a field shows for a value (trailing zeros trimmed).
    static std::string FormatValue(float value);

private:
    void Call(const Vector3& offset, uint32_t flags);
    void SetField(Field field, float value);
    void ShowAbsolute(int axis);
    void ResetOffsetField(Field field);
    void AfterEntry();
    static uint32_t AxisBit(int axis) { return 0x8u << axis; }

    Callback m_Callback;
    bool m_Updating = false;
    Vector3 m_Base;
    bool m_Valid = true;
    float m_LastOffset[3] = {0, 0, 0};
    bool m_PercentMode = false;
    bool m_OffsetMode = false;
    Vector3 m_Value;
    bool m_Enabled = true;
    float m_Spinner[FIELD_COUNT] = {};
    std::string m_Text[FIELD_COUNT];
    std::string m_Title;
};

} // namespace Zint
