// The editor's models of the placed kinds, shipped in the bundled editor folder's "EditorModels": shapes
// that tell the kind at a glance, made of boxes, cones, cylinders and spheres, without textures (the
// editor draws them in the object's colour).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zint {

// File name ("TagPoint.zmf", ...) and bytes of every editor model a kind loads.
std::vector<std::pair<std::string, std::string>> EditorModelFiles();

// Writes them into the folder "EditorModels" of `editorDir` (made when missing). False with a reason
// in `error` when a file cannot be written; a file that fails keeps its old contents.
bool WriteEditorModels(const std::string& editorDir, std::string& error);

} // namespace Zint
