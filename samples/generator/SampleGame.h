// The sample game folder: an engine configuration with a few locations and one resource archive.
#pragma once

#include <string>

namespace Zint {

// Writes "engine.zintvs" and "data.vfs" into the folder `dir` (which must exist; a trailing
// separator is optional). Existing files of those names are replaced. False with a reason in
// `error` when a file cannot be written.
bool WriteSampleGame(const std::string& dir, std::string& error);

// The material descriptions of the sample's shaders ("Scripts\MaterialsDesc.zintvs", which
// WriteSampleGame writes beside the archive and the build copies into the editor's folder).
std::string SampleMaterialsDescFile();
// The anchor types and fire-point classes ("Scripts\\anchors.zintvs" of the archive).
std::string SampleAnchorsFile();
// The AI job templates ("Scripts\\AIJob.zintvs", copied beside the editor by the build).
std::string SampleAIJobFile();

// Writes the effects, common parameters and shader sources into the folder "Shaders" of `dir`
// (made when missing; the shader list "Shaders.zintvs" is not written here). False with a reason in
// `error` when a file cannot be written; a file that fails keeps its old contents.
bool WriteSampleShaders(const std::string& dir, std::string& error);

} // namespace Zint
