/*
 * Hands a texture file's whole contents to a caller's loader and detects when a file on disk has
 * been rewritten. Contents come through the virtual file system, while file times come from Win32
 * under the same name, so the two lookups are separate. The message sets let one loader report in
 * the words of each texture kind.
 */
#include "RenderSystem/TextureFiles.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"

namespace Zint {

const TextureFileMessages kTexture2DMessages{"WARNING: Can't open texture: %s",
                                             "WARNING: Can't load texture: %s: invalid stream",
                                             "WARNING: Failed to load texture: %s"};
const TextureFileMessages kTextureCubeMessages{"WARNING: Can't open cube texture: %s",
                                               "WARNING: Can't load cube texture: %s: invalid stream",
                                               "WARNING: Failed to load cube texture: %s"};
const TextureFileMessages kTextureVolumeMessages{"WARNING: Can't open volume texture: %s",
                                                 "WARNING: Can't load volume texture: %s: invalid stream",
                                                 "WARNING: Failed to load volume texture: %s"};

bool LoadTextureFile(const char* name, const TextureFileMessages& messages,
                     const std::function<bool(const void* data, uint32_t size)>& load, uint32_t* size)
{
    IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (!stream) {
        LogPrint(messages.cantOpen, name);
        return false;
    }
    const uint32_t bytes = stream->GetSize();
    const void* data = bytes ? stream->GetBuffer() : nullptr;
    if (!bytes || !data) {
        VFS_CloseFile(stream);
        LogPrint(messages.invalid, name);
        return false;
    }
    if (size)
        *size = bytes;
    // A loader failure is only logged and the result stays true; false is kept for a file that
    // does not open or has no contents.
    if (!load(data, bytes))
        LogPrint(messages.failed, name);
    // The loader is given the stream's own buffer, so the stream is closed only after it returns.
    VFS_CloseFile(stream);
    return true;
}

bool GetTextureFileTime(const char* name, FILETIME* time)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!name || !GetFileAttributesExA(name, GetFileExInfoStandard, &data))
        return false;
    *time = data.ftLastWriteTime;
    return true;
}

bool TextureFileChanged(const char* name, FILETIME* stored)
{
    FILETIME now{};
    // An equal or older time counts as unchanged and leaves the stored time alone.
    if (!GetTextureFileTime(name, &now) || CompareFileTime(&now, stored) <= 0)
        return false;
    *stored = now;
    return true;
}

} // namespace Zint
