// Merging models: the console command that copies the exported model files of a folder into the game's
// folder and puts back, into each copy, the materials tuned for the game that a ".skins" side file
// beside it keeps.
#pragma once

namespace Zint {

class OutputDevice;
class ParseArgs;
class VScriptBlock;

// Rewrites the model file with the side document's "skin" blocks as its embedded materials (extra skins
// of the model kept). True when the file was rewritten; a failure leaves the file as it was.
bool MergeModelMaterials(const char* path, const VScriptBlock& side);

// MergeModels <source dir> <dest dir>.
void Cmd_MergeModels(ParseArgs& args, OutputDevice* out, int user);

} // namespace Zint
