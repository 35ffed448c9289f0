// The "Compress lightmaps" dialog (template 230): six check boxes for the options of the compression
// command. The options live for the run of the editor, not in the level, so the dialog opens with the
// choices made last time; closing it keeps them, after OK and after Cancel alike.
#pragma once

#include "Platform/ui/Dialog.h"

#include <cstdint>

namespace Zint {

// The options, in the order of their check boxes, with their values when the editor starts.
struct LightmapCompressOptions {
    bool generateMipmaps = true;   // 1007 "Generate mipmaps"
    bool dithering = true;         // 1008 "Dithering"
    bool deleteOriginals = false;  // 1009 "Delete originals"
    bool directionMaps = false;    // 1010 "DirectionMaps"
    bool lightmaps = true;         // 1011 "Lightmaps"
    bool shadowMasks = true;       // 1012 "ShadowMask"
};

// The process-wide options.
LightmapCompressOptions& GetLightmapCompressOptions();

class LightmapsCompressDlg : public gui::Dialog {
public:
    static constexpr uint32_t kTemplateId = 230;
    static constexpr uint32_t kFirstCheckId = 1007;   // in the order of LightmapCompressOptions

    // Copies the process-wide options.
    explicit LightmapsCompressDlg(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    // Reads the boxes into the members and copies them back into the process-wide options.
    void OnDestroy() override;

    LightmapCompressOptions m_Options;

private:
    bool* Field(int index);
};

} // namespace Zint
