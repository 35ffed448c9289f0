// The sample game folder: an engine configuration with a few locations and one resource archive.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// The entity templates of the sample ("Scripts\\Templates\\", the folder e_templatesdir names): the
// actors "Guard" and "FakeBot", whose animations come from the state machine
// "Scripts\\AI\\Guard.zintvs" (written too), two weapons, a magazine and two containers. Paths are
// relative to the game folder.
std::vector<std::pair<std::string, std::string>> SampleEntityTemplateFiles();

// Writes the effects, common parameters and shader sources into the folder "Shaders" of `dir`
// (made when missing; the shader list "Shaders.zintvs" is not written here). False with a reason in
// `error` when a file cannot be written; a file that fails keeps its old contents.
bool WriteSampleShaders(const std::string& dir, std::string& error);

} // namespace Zint
