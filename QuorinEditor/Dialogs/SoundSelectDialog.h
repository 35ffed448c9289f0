// "Sound Effect Select Dialog": a sound effect name picked from the game's base sound effects file
// (g_basesoundsfx), whose root "channel" blocks each hold the "effect" blocks of that channel (the
// ids are the names). The channels are listed in file order, the effects of the shown channel sorted.
#pragma once

#include "Platform/ui/Dialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

// The channels of the base sound effects file and their effects, in file order.
struct SoundEffectTree {
    std::vector<std::string> channels;
    std::vector<std::vector<std::string>> effects;   // per channel

    // Reads the file g_basesoundsfx names; a file that does not load warns and leaves the tree empty.
    bool Load();
    // The first channel (and its effect index) holding an effect of exactly that name; false when none.
    bool FindEffect(const std::string& name, int& channel, int& effect) const;
};

class CSoundSelectDialog : public gui::Dialog {
public:
    enum : uint32_t { kChannels = 1021, kEffects = 1030 };

    CSoundSelectDialog(const std::string& value, gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override;

    const std::string& GetValue() const { return m_Value; }
    const SoundEffectTree& GetTree() const { return m_Tree; }
    // Fills the channel list, selects the channel and lists its effects with the effect selected (-1: none).
    void ShowChannel(int channel, int effect);

private:
    std::string m_Value;
    SoundEffectTree m_Tree;
};

// The browse button of sound-name rows: true with the chosen name in the text (unchanged when no
// effect was chosen), false on Cancel with the text unchanged.
bool BrowseSound(std::string& value);

} // namespace Zint
