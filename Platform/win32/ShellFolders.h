// Where the shell keeps things: the program's own file, the user's documents and cache folders.
#pragma once

#include <string>

namespace Zint {

// The running program's own file path (empty when the host cannot tell).
std::string GetModuleFileName();

// The user's documents folder without a trailing separator: $XDG_DOCUMENTS_DIR when it is an
// absolute path, otherwise the "Documents" folder in the home folder. False (and `out` untouched)
// when neither is known.
bool GetPersonalFolder(std::string& out);

// The user's cache folder without a trailing separator: $XDG_CACHE_HOME when it is an absolute path,
// otherwise ".cache" in the home folder. False (and `out` untouched) when neither is known.
bool GetCacheFolder(std::string& out);

// The folder the tools write their logs into, without a trailing separator: "zint" under
// $XDG_STATE_HOME when it is an absolute path, else under ~/.local/state; made when missing. False
// (and `out` untouched) when no home folder is known or the folder cannot be made.
bool GetLogFolder(std::string& out);

} // namespace Zint
