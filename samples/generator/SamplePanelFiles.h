// The loose files of the sample game that the editor's panels read: the models again as files in
// prefab folders (the prefab tree, "Create brush" and the material editor's Save need files of their
// own), the simple trigger's script, the level's own folder, and the editor's poly shapes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zint {

// Path relative to the game folder and bytes: "Models/Architecture/slab.zmf", ...,
// "Scripts/Triggers/SimpleTrigger.lua" and "Levels/Sample/readme.txt".
std::vector<std::pair<std::string, std::string>> SamplePanelGameFiles();

// File name and bytes of the poly shapes of the editor folder's "PolyShapes".
std::vector<std::pair<std::string, std::string>> SamplePolyShapeFiles();

// Writes the game files into `gameDir` and, when `editorDir` is not empty, the poly shapes into its
// "PolyShapes" (folders made when missing). False with a reason in `error` when a file cannot be written.
bool WriteSamplePanelFiles(const std::string& gameDir, const std::string& editorDir, std::string& error);

} // namespace Zint
