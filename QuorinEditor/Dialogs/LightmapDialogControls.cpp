/*
 * Gives the lightmap dialogs tolerant access to their controls by id: a missing control is
 * skipped, or read as unchecked or zero. A SpinEdit remembers its dialog, id and range in Create,
 * and Value parses the edit's current text on each call, so typed and spun values are read the
 * same way. The colour functions convert between float triples and packed bytes.
 */
#include "Dialogs/LightmapDialogControls.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Zint {

bool IsChecked(const gui::Window& dialog, uint32_t id)
{
    const auto* box = dynamic_cast<const gui::Button*>(dialog.GetDlgItem(id));
    return box && box->GetCheck() != 0;
}

void SetChecked(gui::Window& dialog, uint32_t id, bool on)
{
    if (auto* box = dynamic_cast<gui::Button*>(dialog.GetDlgItem(id)))
        box->SetCheck(on ? 1 : 0);
}

void EnableItems(gui::Window& dialog, std::initializer_list<uint32_t> ids, bool enable)
{
    for (uint32_t id : ids)
        if (gui::Window* w = dialog.GetDlgItem(id))
            w->EnableWindow(enable);
}

void SpinEdit::Create(gui::Dialog& dialog, uint32_t editId, double minimum, double maximum, double step, bool integer,
                      double value)
{
    m_Dialog = &dialog;
    m_EditId = editId;
    m_Min = minimum;
    m_Max = maximum;
    m_Integer = integer;
    // The format is set before the spin is created because the branch without a spin also uses
    // m_Spin.Format for the edit's text.
    m_Spin.SetDecimalPlaces(integer ? 0 : 4);
    m_Spin.SetTrimTrailingZeros(true);
    if (CreateSpinBesideEdit(m_Spin, dialog, editId, editId + kLightmapSpinIdOffset)) {
        m_Spin.SetIntegersOnly(integer);
        m_Spin.SetRange(minimum, maximum, step);
        m_Spin.SetValue(value, !integer);
    } else if (dialog.GetDlgItem(editId)) {
        dialog.SetDlgItemText(editId, m_Spin.Format(integer ? std::trunc(value) : value));
    }
}

double SpinEdit::Value() const
{
    if (!m_Dialog || !m_Dialog->GetDlgItem(m_EditId))
        return std::clamp(0.0, m_Min, m_Max);
    const std::string text = m_Dialog->GetDlgItemText(m_EditId);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Text such as "inf" or "nan" parses but counts as 0, since clamp cannot bring a NaN into
    // range. With a range of 1 to 10, "abc" becomes 0 and then 1.
    if (end == text.c_str() || !std::isfinite(v))
        v = 0.0;
    if (m_Integer)
        v = std::trunc(v);
    return std::clamp(v, m_Min, m_Max);
}

void SpinEdit::Enable(bool enable)
{
    if (!m_Dialog)
        return;
    if (gui::Window* edit = m_Dialog->GetDlgItem(m_EditId))
        edit->EnableWindow(enable);
    if (m_Spin.IsWindow())
        m_Spin.EnableWindow(enable);
}

uint32_t FloatsToColorRef(const float rgb[3])
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const float c = std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f;
        // Red goes into the lowest byte: (1, 0.5, 0) gives 255, 127 and 0, packed as 0x007FFF.
        out |= uint32_t(c) << (8 * i);
    }
    return out;
}

void ColorRefToFloats(uint32_t colorRef, float rgb[3])
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = float((colorRef >> (8 * i)) & 0xFF) / 255.0f;
}

} // namespace Zint
