// The file rows' browse routines of the placed kinds (sounds, triggers, particles, flares): an
// open-file dialog whose answer becomes a path relative to the game folder (or under the "scripts:"
// or "textures:" alias). Null on Cancel: the row keeps its text.
#pragma once

#include <string>

namespace Zint {

// A path inside the game folder (g_gamedir, compared without regard to case) without that folder;
// any other path as it is.
std::string MakeGameRelativePath(const std::string& path);
// A path under the game folder's "Scripts" folder as "scripts:" and the rest; otherwise as
// MakeGameRelativePath.
std::string MakeScriptsRelativePath(const std::string& path);

// "Open Sound" for the sound rows; the text stays valid until the next call.
const char* BrowseSoundFile(const char* rowText);
// "Open Script" for the trigger's script row, starting from the row's text with its alias resolved.
const char* BrowseTriggerScript(const char* rowText);
// "Open Effect" for the particle object's effect row, likewise; "scripts:" for a file under the
// scripts folder.
const char* BrowseEffectFile(const char* rowText);
// "Open Texture" (DDS, Targa and BMP images) for texture rows, starting in the row's folder; a file
// under the textures folder as "textures:" and the rest.
const char* BrowseTextureFile(const char* rowText);

} // namespace Zint
