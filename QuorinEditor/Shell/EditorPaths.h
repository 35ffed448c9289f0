// Editor-wide folders and the small path and colour helpers many panels use.
#pragma once

#include "Kernel/ColorRef.h"
#include "Kernel/String.h"

#include <cstdint>

namespace Zint {

// The editor's base directory, ending in a path separator (empty when the program path has none).
extern String g_EditorDir;
// `g_gamedir` followed by `g_modelsdir`, built once at start-up.
extern String g_ModelsPath;

// Reads `g_gamedir` + fileName and turns each "Locations/location" key (alias, folder relative to the
// game folder) into a path alias. False when the file does not load.
bool LoadEngineConfig(const char* fileName);
// Sets the alias "shadercache" to the documents folder, the profile folder name and a separator;
// leaves it alone when the documents folder is unknown.
void SetShaderCacheAlias(const char* profileFolder);

void BuildModelsPath(String& out);
const char* GetModelsPath();
// The rest of the path after `g_gamedir` when it begins with it (case ignored), else the path.
String StripGameDir(const char* path);
// "game:" + that rest when the path begins with `g_gamedir`, else the path. The result lives in one
// static text that the next call overwrites.
const char* MakeGamePath(const char* path);
// Appends "\" unless the text is empty or already ends in a path separator.
void AppendBackslash(String& text);

} // namespace Zint
