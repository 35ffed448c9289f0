/*
 * Carries six compression options between one process-wide record and a dialog's check boxes. The
 * dialog edits its own copy, filled at construction, and stores it back when its window is
 * destroyed.
 */
#include "Dialogs/LightmapsCompressDlg.h"

#include "Platform/ui/Controls.h"

namespace Zint {

namespace {
constexpr int kOptions = 6;
} // namespace

LightmapCompressOptions& GetLightmapCompressOptions()
{
    static LightmapCompressOptions options;
    return options;
}

LightmapsCompressDlg::LightmapsCompressDlg(gui::Window* parent)
    : gui::Dialog(kTemplateId, parent), m_Options(GetLightmapCompressOptions())
{
}

// Pairs an option with its box by position: index 2 is box 1007 + 2 = 1009, deleteOriginals. The
// index must lie in 0 to 5.
bool* LightmapsCompressDlg::Field(int index)
{
    bool* const fields[kOptions] = {&m_Options.generateMipmaps, &m_Options.dithering,  &m_Options.deleteOriginals,
                                    &m_Options.directionMaps,   &m_Options.lightmaps, &m_Options.shadowMasks};
    return fields[index];
}

bool LightmapsCompressDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    for (int i = 0; i < kOptions; ++i)
        if (auto* box = GetControl<gui::Button>(kFirstCheckId + uint32_t(i)))
            box->SetCheck(*Field(i) ? 1 : 0);
    return true;
}

void LightmapsCompressDlg::OnDestroy()
{
    // Boxes are read before the base class handles the destruction; an option whose box is not
    // found keeps its value.
    for (int i = 0; i < kOptions; ++i)
        if (auto* box = GetControl<gui::Button>(kFirstCheckId + uint32_t(i)))
            *Field(i) = box->GetCheck() != 0;
    GetLightmapCompressOptions() = m_Options;
    gui::Dialog::OnDestroy();
}

} // namespace Zint
