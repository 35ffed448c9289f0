// Temporary: archive support lands in the next commit.
#include "Arkive/StreamKinds.h"
class BlowfishCipher {};
IResourceFile::IResourceFile() = default;
IResourceFile::~IResourceFile() = default;
// Refuses the path through VFS_Error, whose 0 tells the caller that the open failed and whose code
// says the file is not an archive.
int IResourceFile::OpenResource(const char* path, uint32_t) { return VFS_Error(VFS_ERROR_NOT_AN_ARCHIVE, path); }
VFSR_NODEHDR* IResourceFile::GetFile(const char*) { return nullptr; }
namespace Zint::Vfs {
ArchiveFileStream::ArchiveFileStream(IResourceFile*, const char*, uint32_t) {}
ArchiveFileStream::~ArchiveFileStream() = default;
int ArchiveFileStream::Flush() { return 1; }
void* ArchiveFileStream::GetBuffer() { return nullptr; }
// Reports that no bytes were copied; dst is left untouched.
bool ArchiveFileStream::Fetch(uint32_t, void*, uint32_t) { return false; }
}
