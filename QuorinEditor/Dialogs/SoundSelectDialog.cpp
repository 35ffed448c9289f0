/*
 * Lets the user pick a sound effect name by channel. Load fills two parallel lists, and
 * ShowChannel puts them into the controls with tree indices as item data. OnOK uses those indices
 * to get the name back from the tree, so the tree must stay unchanged while the lists are shown.
 * BrowseSound wraps the modal run and copies the value out on OK.
 */
#include "Dialogs/SoundSelectDialog.h"

#include "Dialogs/EditorDialogTemplates.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"

namespace Zint {

bool SoundEffectTree::Load()
{
    // Both lists are emptied before the file is opened, so a failed reload can't leave old names
    // behind.
    channels.clear();
    effects.clear();
    VScript script;
    if (!script.Load(g_basesoundsfx.GetString())) {
        LogPrint("WARNING: Can't load basesoundsfx <%s>", g_basesoundsfx.GetString());
        return false;
    }
    VScriptIterator it;
    for (const VScriptBlock* channel = script.FindFirstBlock("channel", it); channel; channel = script.FindNextBlock(it)) {
        channels.emplace_back(channel->GetId());
        // Adding to both lists in the same pass keeps channels[i] and effects[i] together, even
        // for a channel without effects. The reference stays valid because effects doesn't grow
        // again until the next channel.
        std::vector<std::string>& names = effects.emplace_back();
        VScriptIterator e;
        for (const VScriptBlock* effect = channel->FindFirstBlock("effect", e); effect; effect = channel->FindNextBlock(e))
            names.emplace_back(effect->GetId());
    }
    return true;
}

bool SoundEffectTree::FindEffect(const std::string& name, int& channel, int& effect) const
{
    for (size_t c = 0; c < effects.size(); ++c)
        for (size_t e = 0; e < effects[c].size(); ++e)
            if (effects[c][e] == name) {
                // The outputs are written only on a match; otherwise the caller's values stay as
                // they were.
                channel = int(c);
                effect = int(e);
                return true;
            }
    return false;
}

CSoundSelectDialog::CSoundSelectDialog(const std::string& value, gui::Window* parent)
    : gui::Dialog(IDD_SOUND_SELECT, parent), m_Value(value)
{
    RegisterEditorDialogTemplates();
}

bool CSoundSelectDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_Tree.Load();
    // The first channel is the fallback view. It remains, with no effect selected, when the
    // current value isn't in the tree.
    ShowChannel(0, -1);
    int channel = 0, effect = 0;
    if (m_Tree.FindEffect(m_Value, channel, effect))
        ShowChannel(channel, effect);
    return true;
}

void CSoundSelectDialog::ShowChannel(int channel, int effect)
{
    auto* channels = GetControl<gui::ComboBox>(kChannels);
    auto* effects = GetControl<gui::ListBox>(kEffects);
    if (!channels || !effects)
        return;
    channels->ResetContent();
    for (size_t c = 0; c < m_Tree.channels.size(); ++c)
        channels->SetItemData(channels->AddString(m_Tree.channels[c]), c);
    channels->SetCurSel(channel);
    effects->ResetContent();
    if (channel < 0 || size_t(channel) >= m_Tree.effects.size())
        return;
    const std::vector<std::string>& names = m_Tree.effects[size_t(channel)];
    for (size_t e = 0; e < names.size(); ++e)
        effects->SetItemData(effects->AddString(names[e]), e);
    effects->SetCurSel(-1);
    for (int row = 0; effect >= 0 && row < effects->GetCount(); ++row)
        if (effects->GetItemData(row) == uint64_t(effect))
            effects->SetCurSel(row);
}

bool CSoundSelectDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kChannels && code == CBN_SELCHANGE) {
        auto* channels = GetControl<gui::ComboBox>(kChannels);
        const int sel = channels ? channels->GetCurSel() : -1;
        // Changing the channel passes effect -1, which drops the previous effect choice. Without a
        // chosen row, channel -1 leaves the effect list empty.
        ShowChannel(sel < 0 ? -1 : int(channels->GetItemData(sel)), -1);
        return true;
    }
    if (id == kEffects && code == LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void CSoundSelectDialog::OnOK()
{
    auto* channels = GetControl<gui::ComboBox>(kChannels);
    auto* effects = GetControl<gui::ListBox>(kEffects);
    const int c = channels ? channels->GetCurSel() : -1, e = effects ? effects->GetCurSel() : -1;
    // Without a choice in both lists m_Value keeps the name the dialog was opened with, and the
    // dialog still closes with OK.
    if (c >= 0 && e >= 0) {
        const uint64_t channel = channels->GetItemData(c), effect = effects->GetItemData(e);
        if (channel < m_Tree.effects.size() && effect < m_Tree.effects[channel].size())
            m_Value = m_Tree.effects[channel][effect];
    }
    gui::Dialog::OnOK();
}

bool BrowseSound(std::string& value)
{
    CSoundSelectDialog dlg(value, nullptr);
    if (dlg.DoModal() != IDOK)
        return false;
    value = dlg.GetValue();
    return true;
}

} // namespace Zint
