/*
 * Backs a numeric entry panel with three absolute and three offset fields, turning typed numbers
 * and spinner drags into transform callbacks. A drag runs through SpinnerPress, then SpinnerStep,
 * then SpinnerRelease, while Enter applies typed text in a single call. All of these work on
 * m_Value, the absolute value the callback receives, and send a separate offset with it. After a
 * release or an entry the fields are restored: blanked when the value is not valid, zeroed in
 * offset mode.
 */
#include "Editing/TransformTypeIn.h"

#include "Editing/TransformManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Zint {

namespace {
int g_TypeInLeft = 0, g_TypeInTop = 0;

constexpr uint32_t kVkBack = 0x08, kVkEscape = 0x1B, kVkInsert = 0x2D, kVkDelete = 0x2E;

float Clamp(float v) { return std::clamp(v, TransformTypeIn::kMin, TransformTypeIn::kMax); }

// A number at the start of the text; 0 for text that is not one.
float ReadNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const float v = std::strtof(begin, &end);
    return end == begin ? 0.0f : v;
}
} // namespace

std::string TransformTypeIn::FormatValue(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(value));
    std::string s = text;
    // Zeros are trimmed only behind a decimal point, so 100.00 becomes "100" and not "1", and 2.50
    // becomes "2.5".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A small negative such as -0.001 prints as "-0.00" and is trimmed to "-0".
    if (s == "-0")
        s = "0";
    return s;
}

// Only the spinner and its text are clamped here; m_Value keeps what it held.
void TransformTypeIn::SetField(Field field, float value)
{
    m_Spinner[field] = Clamp(value);
    m_Text[field] = FormatValue(m_Spinner[field]);
}

// The callback gets a pointer to m_Value itself, so callers must update m_Value before this and
// reset it only afterwards.
void TransformTypeIn::Call(const Vector3& offset, uint32_t flags)
{
    if (m_Callback)
        m_Callback(&m_Value, &offset, flags);
}

void TransformTypeIn::Open()
{
    m_OffsetMode = false;
    m_Updating = true;
    for (int i = 0; i < 3; ++i) {
        SetField(Field(ABS_X + i), m_Value[i]);
        SetField(Field(OFF_X + i), 0.0f);
    }
    // 100 percent is the neutral scale, as 0 is for an offset.
    if (m_PercentMode)
        SetField(OFF_X, 100.0f);
    m_Updating = false;
    m_LastOffset[0] = m_LastOffset[1] = m_LastOffset[2] = 0.0f;
}

void TransformTypeIn::Close(int left, int top)
{
    g_TypeInLeft = left;
    g_TypeInTop = top;
}

bool TransformTypeIn::GetRememberedPosition(int& left, int& top)
{
    left = g_TypeInLeft;
    top = g_TypeInTop;
    return left != 0 && top != 0;
}

bool TransformTypeIn::IsFieldShown(Field field) const
{
    return !(m_PercentMode && (field == OFF_Y || field == OFF_Z));
}

const char* TransformTypeIn::GetLabel(Field field) const
{
    static const char* const kLabels[3] = {"X:", "Y:", "Z:"};
    if (m_PercentMode && field == OFF_X)
        return "%:";
    return kLabels[field % 3];
}

void TransformTypeIn::EnableInput(bool enable)
{
    m_Enabled = enable;
    m_Valid = true;
}

void TransformTypeIn::ShowValue()
{
    m_Updating = true;
    for (int i = 0; i < 3; ++i)
        SetField(Field(ABS_X + i), m_Value[i]);
    m_Updating = false;
}

void TransformTypeIn::ResetValue()
{
    m_Value = Vector3();
    ShowValue();
}

// Blanks the texts directly, because SetField would show "0" for a value that is not valid.
void TransformTypeIn::ClearFields()
{
    for (int i = 0; i < 3; ++i) {
        m_Text[ABS_X + i].clear();
        m_Spinner[ABS_X + i] = 0.0f;
    }
    m_Value = Vector3();
}

void TransformTypeIn::SetValid(bool valid)
{
    m_Valid = valid;
    if (!valid)
        ClearFields();
}

void TransformTypeIn::SetOffsetMode(bool on)
{
    m_OffsetMode = on;
    // Without a valid value the absolute fields stay blank instead of showing zeros.
    if (on && m_Valid)
        ResetValue();
}

void TransformTypeIn::ShowAbsolute(int axis)
{
    m_Updating = true;
    SetField(Field(ABS_X + axis), m_Value[axis]);
    m_Updating = false;
}

void TransformTypeIn::ResetOffsetField(Field field)
{
    m_Updating = true;
    SetField(field, m_PercentMode && field == OFF_X ? 100.0f : 0.0f);
    m_Updating = false;
}

void TransformTypeIn::AfterEntry()
{
    if (!m_Valid)
        ClearFields();
    else if (m_OffsetMode)
        ResetValue();
}

bool TransformTypeIn::SpinnerPress(Field field)
{
    if (field >= OFF_X) {
        // Offset drags are measured from the value at the press, so repeated steps do not
        // compound.
        m_Base = m_Value;
        const float start = m_PercentMode ? 100.0f : 0.0f;
        m_LastOffset[0] = m_LastOffset[1] = m_LastOffset[2] = start;
        return true;
    }
    if (m_PercentMode && !m_Valid) {
        SetField(field, 100.0f);
        return false;
    }
    return true;
}

void TransformTypeIn::SpinnerStep(Field field, float value)
{
    // Steps that arrive while the code itself is filling fields must not reach the callback.
    if (m_Updating || !m_Enabled)
        return;
    SetField(field, value);
    const float spin = m_Spinner[field];
    if (field <= ABS_Z) {
        const int i = field;
        const float previous = m_Value[i];
        m_Value[i] = spin;
        Vector3 offset;
        // The offset is the change since the last step: going from 4 to 7 sends value 7 and offset
        // 3.
        offset[i] = m_Value[i] - previous;
        Call(offset, AxisBit(i) | TRANSFORM_FIRST);
        return;
    }
    const int i = field - OFF_X;
    if (m_PercentMode && field == OFF_X) {
        // Scales the base, not the running value: with base 2, steps to 150 and then 200 give 3
        // and then 4.
        m_Value = m_Base * (spin / 100.0f);
        Call({spin, spin, spin}, TRANSFORM_X | TRANSFORM_RELATIVE | TRANSFORM_FIRST);
    } else {
        m_Value[i] = m_Base[i] + spin;
        Vector3 offset;
        // Sends only the part not yet sent: a drag to 3 and then 5 sends 3 and then 2, while
        // m_Value is base plus 5.
        offset[i] = spin - m_LastOffset[i];
        Call(offset, AxisBit(i) | TRANSFORM_RELATIVE | TRANSFORM_FIRST);
    }
    m_LastOffset[i] = spin;
}

void TransformTypeIn::SpinnerRelease(Field field)
{
    if (!m_Enabled)
        return;
    if (field >= OFF_X) {
        const int i = field - OFF_X;
        const float a = m_Spinner[field];
        Vector3 offset;
        uint32_t axes = AxisBit(i);
        if (m_PercentMode && field == OFF_X) {
            m_Value = m_Base * (a / 100.0f);
            ShowValue();
            offset = {a, a, a};
            axes = TRANSFORM_X | TRANSFORM_Y | TRANSFORM_Z;
        } else {
            m_Value[i] = m_Base[i] + a;
            ShowAbsolute(i);
            // Usually 0, since the steps have already sent the whole drag; any remainder goes out
            // with the last call.
            offset[i] = a - m_LastOffset[i];
        }
        Call(offset, axes | TRANSFORM_RELATIVE | TRANSFORM_LAST);
        // Must follow the call, as it may zero m_Value.
        AfterEntry();
        ResetOffsetField(field);
        m_LastOffset[0] = m_LastOffset[1] = m_LastOffset[2] = 0.0f;
        return;
    }
    // The steps have already applied the value, so this call has a zero offset and just ends the
    // transform.
    Call(Vector3(), AxisBit(field) | TRANSFORM_LAST);
    AfterEntry();
}

void TransformTypeIn::TypeText(Field field, const std::string& text)
{
    if (m_Enabled)
        m_Text[field] = text;
}

void TransformTypeIn::Enter(Field focused)
{
    if (!m_Enabled || focused < ABS_X || focused >= FIELD_COUNT)
        return;
    const float v = Clamp(ReadNumber(m_Text[focused]));
    if (focused <= ABS_Z) {
        const int i = focused;
        const float previous = m_Value[i];
        m_Value[i] = v;
        ShowAbsolute(i);
        Vector3 offset;
        offset[i] = v - previous;
        Call(offset, AxisBit(i) | TRANSFORM_LAST);
        AfterEntry();
        return;
    }
    const int i = focused - OFF_X;
    if (m_PercentMode && focused == OFF_X) {
        // Typed entry has no press, so it scales the current value instead of m_Base: 150 turns
        // (2, 4, 6) into (3, 6, 9).
        m_Value = m_Value * (v / 100.0f);
        ShowValue();
        Call({v, v, v}, TRANSFORM_X | TRANSFORM_Y | TRANSFORM_Z | TRANSFORM_RELATIVE | TRANSFORM_LAST);
    } else {
        m_Value[i] = m_Value[i] + v;
        ShowAbsolute(i);
        Vector3 offset;
        offset[i] = v;
        Call(offset, AxisBit(i) | TRANSFORM_RELATIVE | TRANSFORM_LAST);
    }
    ResetOffsetField(focused);
    AfterEntry();
}

// Tests virtual-key codes, where digits equal their ASCII characters; minus and point are accepted
// by the character test below.
bool TransformTypeIn::IsKeyAllowed(uint32_t vk)
{
    return (vk >= '0' && vk <= '9') || vk == kVkBack || vk == kVkEscape || vk == kVkInsert || vk == kVkDelete;
}

bool TransformTypeIn::IsCharAllowed(uint32_t ch)
{
    return (ch >= '0' && ch <= '9') || ch == kVkBack || ch == '-' || ch == '.';
}

} // namespace Zint
