// The names offered for sound settings: reverb environments and volume curves. Rows store indices into
// these lists, so their order is data. Built-in names come first; the base sound effects file appends.
#pragma once

#include <string>
#include <vector>

namespace Zint {

class SoundPresets {
public:
    static constexpr int kDefaultCurve = 2;   // "rsquared"

    SoundPresets();

    // Reads the "reverb" and "curve" blocks under "presets" of a VScript file (path aliases resolved).
    // False when the file does not load; the built-in names stay either way.
    bool Load(const char* path);
    // Back to the built-in names only.
    void Reset();

    const std::vector<std::string>& GetReverbNames() const { return m_Reverbs; }
    const std::vector<std::string>& GetCurveNames() const { return m_Curves; }
    // The names joined with "|" (the choice texts of the reverb and curve rows).
    std::string JoinNames() const;
    std::string JoinCurveNames() const;

private:
    std::vector<std::string> m_Reverbs;
    std::vector<std::string> m_Curves;
};

SoundPresets& GetSoundPresets();

} // namespace Zint
