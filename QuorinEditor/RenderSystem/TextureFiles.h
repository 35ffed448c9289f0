// Reading texture files through Arkive and watching their file times: shared by the texture kinds.
#pragma once

#include "Platform/win32/FileTime.h"

#include <cstdint>
#include <functional>

namespace Zint {

struct TextureFileMessages {
    const char* cantOpen; // "%s" = the file name
    const char* invalid;
    const char* failed;
};
extern const TextureFileMessages kTexture2DMessages;
extern const TextureFileMessages kTextureCubeMessages;
extern const TextureFileMessages kTextureVolumeMessages;

// Opens the file through Arkive and hands its whole contents to `load`, logging the messages on each
// failure; false when the file does not open or is empty. `size` (may be null) gets the byte count.
bool LoadTextureFile(const char* name, const TextureFileMessages& messages,
                     const std::function<bool(const void* data, uint32_t size)>& load, uint32_t* size);
// The file's last write time; false when it has none (no loose file of that name).
bool GetTextureFileTime(const char* name, FILETIME* time);
// True (and `stored` updated) when the file was written after `stored`.
bool TextureFileChanged(const char* name, FILETIME* stored);
inline bool IsZeroFileTime(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

} // namespace Zint
