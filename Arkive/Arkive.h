// Arkive: the virtual file system library (libArkive.so).
//
// One set of VFS_* functions over open streams, memory files, root folders, loose files and ".vfs"
// resource archives, plus the two exported classes IFileStream (a reference-counted stream handed out
// by the openers and given back with VFS_CloseFile) and IResourceFile (one archive, read or edited).
//
// Conventions: functions return 1 or a pointer on success, 0 or null on failure; every failure sets
// the global error code (VFS_GetErrorCode) and, when logging is on, logs
// "[!] ERROR: Code( <name> ), Info( <info> )". Names are compared without regard to ASCII case, but
// "\" and "/" are different characters in names. Disk access maps names through Platform's HostPath.
// The library keeps process-wide lists without locks: call it from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#define ARKIVE_API __attribute__((visibility("default")))

struct WIN32_FIND_DATAA; // Platform/win32/DirScan.h

// Global error codes (VFS_GetErrorCode); the log prints their names.
enum VfsErrorCode : uint32_t {
    VFS_OK = 0,
    VFS_ERROR_NO_MEM = 1,
    VFS_ERROR_NULL_PTR = 2,
    VFS_ERROR_NOT_INITIALIZED_YET = 3,
    VFS_ERROR_ALREADY_INITIALIZED = 4,
    VFS_ERROR_ALREADY_EXISTS = 5,
    VFS_ERROR_NOT_FOUND = 6,
    VFS_ERROR_INVALID_PARAMETER = 7,
    VFS_ERROR_GENERIC = 8,
    VFS_ERROR_PERMISSION_DENIED = 9,
    VFS_ERROR_IN_USE = 10,
    VFS_ERROR_NOT_AN_ARCHIVE = 11,
    VFS_ERROR_ROOT_PATH_NOT_VALID = 12,
    VFS_ERROR_READ = 13,
    VFS_ERROR_WRITE = 14,
    VFS_ERROR_UNDEFINED = 15,
};

// Open flags of VFS_OpenFile and the other openers.
enum : uint32_t {
    VFS_OPEN_EXISTING = 1, // open an existing file (without it a disk file is created or truncated)
    VFS_OPEN_WRITE = 2,    // write access
    VFS_OPEN_BUFFERED = 4, // load the whole contents into memory; writes replace the file in one rename
};

// IFileStream class ids.
enum : uint32_t {
    VFS_CLASS_NONE = 0xFFFFFFFFu,
    VFS_CLASS_DISK = 1,
    VFS_CLASS_MEMORY = 2,
    VFS_CLASS_ARCHIVE = 3,
};

// Seek origins.
enum : int { VFS_SEEK_SET = 0, VFS_SEEK_CUR = 1, VFS_SEEK_END = 2 };

// A named, reference-counted, random-access byte stream. Made only by the openers; given back with
// VFS_CloseFile. Words are little-endian. Failures report through VFS_Error and return 0 / null, so a
// value read as 0 is only known to be a failure through VFS_GetErrorCode.
class ARKIVE_API IFileStream {
public:
    IFileStream();
    IFileStream(const IFileStream&) = delete;
    IFileStream& operator=(const IFileStream&) = delete;

    virtual int Read(void* dst, uint32_t length) = 0;
    virtual int Write(const void* src, uint32_t length) = 0;
    virtual int Seek(int32_t offset, int origin) = 0; // from start: |offset|; a position == size is valid
    virtual uint32_t Tell() = 0;
    virtual int SetSize(uint32_t size) = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint8_t ReadByte() = 0;
    virtual uint16_t ReadWord() = 0;
    virtual uint32_t ReadDword() = 0;
    virtual int WriteByte(uint8_t value) = 0;
    virtual int WriteWord(uint16_t value) = 0;
    virtual int WriteDword(uint32_t value) = 0;
    virtual int Eof() = 0;
    virtual int Flush() = 0;
    virtual void* GetBuffer() = 0; // the whole contents, owned by the stream
    virtual ~IFileStream();

    uint32_t AddRef();
    uint32_t Release(); // deletes the stream when the count reaches 0; returns the new count
    uint32_t GetRefCount() const { return m_refCount; }
    uint32_t GetClassID() const { return m_classId; }
    const char* GetName() const; // the name it was opened under; null until set

protected:
    void SetFileName(const char* name); // null leaves the name unchanged

    uint32_t m_classId = VFS_CLASS_NONE;
    std::unique_ptr<char[]> m_name;
    uint32_t m_refCount = 1;
};

// ---------------------------------------------------------------------------------------------------
// Resource archives

// Node flags.
enum : uint16_t {
    VFSR_FLAG_DIRECTORY = 1,
    VFSR_FLAG_FILE = 2,
    VFSR_FLAG_REMOVED = 4,    // with FILE: dropped by the next compaction (never written)
    VFSR_FLAG_ENCIPHERED = 8, // with FILE: the first span of the stored bytes is enciphered
};
constexpr uint16_t VFSR_LEVEL_DIRECTORY = 255;
constexpr uint32_t VFSR_HEADER_SIZE = 276;

// One file or directory of an archive, in the node list (order binds callers that walk the list).
struct VFSR_NODEHDR {
    uint32_t storedSize;   // bytes the entry takes in the archive
    uint32_t offset;       // absolute offset of the data (0 for directories)
    uint32_t size;         // unpacked size
    int32_t nameLength;    // with the NUL; 0 = no name
    char* name;            // one path component, or null
    int32_t parentId;      // -1 = root
    int32_t dirId;         // -1 for files
    uint16_t flags;        // VFSR_FLAG_*
    uint16_t level;        // 0 stored, 1..9 or 0xFFFF zlib, 255 directories
    uint32_t key;          // CRC-32 of the lower-cased archive path
    VFSR_NODEHDR* next;
    VFSR_NODEHDR* prev;
};

// Archive error numbers (the error handler receives the code, its text and an info text).
enum ResourceErrorCode : uint32_t {
    VFSR_OK = 0,
    VFSR_ERR_OPEN_DIR = 1,
    VFSR_ERR_OPEN_FILE = 2,
    VFSR_ERR_NO_MEM = 3,
    VFSR_ERR_CREATE_FILE = 4,
    VFSR_ERR_CREATE_DIR = 5,
    VFSR_ERR_FILE_EXISTS = 6,
    VFSR_ERR_DIR_EXISTS = 7,
    VFSR_ERR_COMPRESS = 8,
    VFSR_ERR_DECOMPRESS = 9,
    VFSR_ERR_NULL_PTR = 10,
    VFSR_ERR_READ = 11,
    VFSR_ERR_WRITE = 12,
    VFSR_ERR_UNDEFINED = 255,
};

// Archive open flags.
enum : uint32_t { VFSR_OPEN_READONLY = 1 };

typedef void (*VFSR_ErrorHandler)(int code, const char* text, const char* info);
typedef void (*VFSR_StatusHandler)(const char* source, const char* name, uint8_t percent, void* user);
typedef void (*VFSR_ScanCallback)(VFSR_NODEHDR* node, const char* fullPath, void* user);

class BlowfishCipher;
namespace Zint::Vfs {
class ArchiveFileStream;
}

// One ".vfs" resource archive, opened read-only or for update (or created). The header and node table
// are written back when the archive is closed (or compacted). No edit destroys the archive on disk
// before its new state is complete: a new archive is built in a temporary file beside the path and
// replaces it when closed; entries added to an opened archive go after its old table, and on close
// the new table is written after them, then the header; compaction and enciphering rewrite the whole
// archive into a temporary file and rename it over. A failed write leaves the old archive.
class ARKIVE_API IResourceFile {
public:
    IResourceFile();
    IResourceFile(const IResourceFile&) = delete;
    IResourceFile& operator=(const IResourceFile&) = delete;
    virtual ~IResourceFile(); // closes the archive

    // Lifecycle and state
    int CreateResource(const char* path);
    int OpenResource(const char* path, uint32_t flags); // VFSR_OPEN_READONLY, else for update
    void CloseResource();
    int IsOpened() const { return m_opened; }
    const char* GetName() const { return m_path.empty() ? nullptr : m_path.c_str(); }
    const char* GetDesc() const { return m_hasDesc ? m_desc.c_str() : nullptr; }
    int IsHaveEncrypted() const { return m_cipher != nullptr; }
    VFSR_NODEHDR* GetNodeList() const { return m_first; }
    VFSR_NODEHDR* GetFirstFile() const { return m_first; }
    VFSR_NODEHDR* GetLastFileNode() const { return m_lastFile; }
    uint32_t GetLastError() const { return m_lastError; }
    void* GetStatusData() const { return m_statusData; }
    uint32_t GetNodeCount() const { return m_nodeCount; }

    // Count of open streams on this archive
    int GetRefCount() const { return m_openStreams; }
    void IncRef() { ++m_openStreams; }
    void DecRef() { --m_openStreams; }
    void ResetRefCount() { m_openStreams = 0; }

    int SetDescription(const char* text);
    void SetErrorHandler(VFSR_ErrorHandler handler) { m_errorHandler = handler; }
    void SetStatusHandler(VFSR_StatusHandler handler, void* user)
    {
        m_statusHandler = handler;
        m_statusData = user;
    }
    void SetSearchCrcKey(int on) { m_fastSearch = on ? 1 : 0; }
    bool BuildBinarySearchTable();

    // Lookups (archive paths such as "a\b.txt"; case is ignored)
    VFSR_NODEHDR* GetFile(const char* path);
    // The same, with the entry's packing level; a fast search answers both from its table without
    // reading the node.
    VFSR_NODEHDR* GetFile(const char* path, uint16_t* level);
    int IsDirectory(const char* path);
    VFSR_NODEHDR* GetDirectory(const char* path);
    int GetDirPathName(int dirId, char* dst, uint32_t* size);
    uint32_t GetFileLength(const char* path);
    uint32_t GetFileRealLength(const char* path);
    FILE* Seek(const char* path);

    // Reading entries
    int ExtractFile_ToMem(const char* path, void* dst);
    int ExtractFile_ToFile(const char* path, const char* diskPath); // replaces the disk file only when complete
    int ScanDir(const char* dirPath, VFSR_ScanCallback callback, void* user);
    int ScanTree(const char* dirPath, VFSR_ScanCallback callback, void* user);

    // Editing (refused on closed and read-only archives)
    int AddFile(const char* diskPath, const char* archivePath, int level);
    int AddDirectory(const char* diskDir, const char* archiveDir, uint16_t level, int recursive);
    int CreateFile(const char* archivePath, uint32_t size);                   // zero bytes, stored
    int CreateFile(const char* archivePath, const void* data, uint32_t size); // stored bytes
    int CreateDirectory(const char* archivePath);
    int RemoveFile(const char* path);     // marks and compacts at once
    int ManyFileRemove(const char* path); // marks only
    int ManyFileRemoveEnd();              // compacts when something is marked
    int RemoveDirectory(const char* path);
    int RemoveDeletedFiles();             // the compaction
    int Rename(const char* oldPath, const char* newPath);
    int BuildCRCForDir(const char* dirPath, VFSR_StatusHandler callback, void* user);
    int ChangeCompression(const char* path, uint32_t level);
    int EncryptResource(const char* passPhrase);
    int DecryptResource();

private:
    friend class Zint::Vfs::ArchiveFileStream;

    int ThrowError(uint32_t code, const char* info);
    void ResetErrors(bool zlibToo);
    bool CheckWritable();
    void Status(const char* source, const char* name, uint8_t percent);

    // Archive format
    int ReadArchive();
    bool ValidNode(const VFSR_NODEHDR& node, int64_t dataEnd) const;
    bool ValidTree() const;
    int WriteTable(FILE* file, uint32_t at, uint64_t* end);
    int WriteHeader(FILE* file);
    int WriteHeaderAndTable(FILE* file, uint32_t dataEnd, uint64_t* end);
    bool HasLiveNodes() const;
    int WriteBack();
    uint32_t NewDataOffset() const;
    void DropTail();
    void FindLastFileNode();
    uint32_t NextDataOffset() const;

    // Node list
    void AddNode(VFSR_NODEHDR* node);
    void DeleteNode(VFSR_NODEHDR* node);
    void FreeNodes();
    VFSR_NODEHDR* NewNode(const char* name, int32_t parentId);

    // Lookup helpers
    // level, when given, gets the found node's packing level.
    VFSR_NODEHDR* FindByKey(uint32_t key, bool fileOnly, uint16_t* level = nullptr);
    int GetDirNumber(const char* path, int priv = 0);
    int FindSubDir(const char* name, int parentId, int priv = 0);
    VFSR_NODEHDR* GetDirNode(int dirId, int priv = 0);
    int CreateDirID();
    int EnsureParentDir(const char* archivePath, std::string* fileName, int32_t* parentId);

    // Entry data
    VFSR_NODEHDR* EntryToExtract(const char* path, const void* destination);
    int UnpackToMem(VFSR_NODEHDR* node, void* dst);
    int ExtractStreamed(VFSR_NODEHDR* node, FILE* out, const char* diskPath);
    typedef bool (*EntryReader)(void* context, uint8_t* dst, uint32_t length);
    int WriteEntryData(EntryReader read, void* context, const char* source, const char* entryPath,
                       uint64_t length, int level, VFSR_NODEHDR* node);
    int AddEntry(const char* archivePath, EntryReader read, void* context, const char* source, uint64_t length,
                 int level);
    int RemoveDir(int dirId, int depth = 0);
    int Scan(const char* dirPath, VFSR_ScanCallback callback, void* user, bool recursive);
    int ScanDirIn(int dirId, const std::string& path, VFSR_ScanCallback callback, void* user,
                  bool recursive, int depth);
    int RekeyBelow(int dirId, const std::string& path, VFSR_StatusHandler callback, void* user, int depth);
    struct SpanPass;
    int Compact(const SpanPass* pass = nullptr);
    int StoreFromMemory(const char* archivePath, const void* data, uint32_t size);
    void DetachStreamsFrom(VFSR_NODEHDR* node);

    int m_openStreams = 0;
    VFSR_NODEHDR* m_first = nullptr;
    VFSR_NODEHDR* m_last = nullptr;
    VFSR_NODEHDR* m_lastFile = nullptr;
    uint32_t m_nodeCount = 0;
    int m_opened = 0;
    int m_modified = 0;
    int m_deleted = 0;
    FILE* m_file = nullptr;
    std::string m_path;
    std::string m_filePath;       // the file m_file is open on: m_path, or a new archive's temporary file
    bool m_pending = false;       // a new archive: its file replaces m_path when it is closed
    uint64_t m_committedEnd = 0;  // bytes of the file the archive on disk uses; edits write past them
    int m_nextDirId = 0;
    void* m_statusData = nullptr;
    std::string m_desc;
    bool m_hasDesc = false;
    uint32_t m_lastError = 0;
    int m_zlibStatus = 0;
    int m_fastSearch = 1;
    int m_readOnly = 0;
    // The fast-search table: open addressing on the key, each key's slot naming the node a search of
    // the key-sorted nodes finds first; empty until BuildBinarySearchTable.
    struct SearchSlot {
        uint32_t key = 0;
        uint16_t level = 0;             // the node's packing level
        bool file = false;              // the node is a file (no directory number)
        VFSR_NODEHDR* node = nullptr;   // null while the slot is free
    };
    std::vector<SearchSlot> m_searchSlots;
    std::unique_ptr<BlowfishCipher> m_cipher;
    VFSR_ErrorHandler m_errorHandler = nullptr;
    VFSR_StatusHandler m_statusHandler = nullptr;
    std::vector<Zint::Vfs::ArchiveFileStream*> m_streams; // open streams on this archive
    std::vector<uint8_t> m_piece;                          // read buffer of UnpackToMem, reused
};

// ---------------------------------------------------------------------------------------------------
// Initialisation, errors and log

ARKIVE_API int VFS_Init();
ARKIVE_API int VFS_IsInit();
ARKIVE_API int VFS_Shutdown();
ARKIVE_API uint32_t VFS_GetVersion(); // 0x20000: major in the high word

ARKIVE_API int VFS_Error(int code, const char* info); // stores the code, logs the error line, returns 0
ARKIVE_API uint32_t VFS_GetErrorCode();
typedef void (*VFS_LogHandler)(const char* line);
ARKIVE_API void VFS_SetLog(const char* path); // null stops file logging
ARKIVE_API void VFS_SetLogHandler(VFS_LogHandler handler);
ARKIVE_API void VFS_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
ARKIVE_API void VFS_DumpInfo();

// Root paths
ARKIVE_API int VFS_AddRootPath(const char* path);
ARKIVE_API int VFS_RemoveRootPath(const char* path);
ARKIVE_API int VFS_RemoveRootPath(uint32_t index);
ARKIVE_API uint32_t VFS_GetNumRootPath();
ARKIVE_API const char* VFS_GetRootPath(uint32_t index);
ARKIVE_API int VFS_GetRootPath(const char** paths); // fills VFS_GetNumRootPath() entries
ARKIVE_API void VFS_SetUseRootPath(int on);
ARKIVE_API int VFS_SetPrimaryRootPath(uint32_t index);

// Resource archives
ARKIVE_API int VFS_AddResourceFile(const char* path, uint32_t flags); // flag 2: for update
ARKIVE_API int VFS_RemoveResourceFile(const char* path);
ARKIVE_API IResourceFile* VFS_GetResourceFile(const char* path);
ARKIVE_API IResourceFile* VFS_GetResourceFile(int index);
ARKIVE_API int VFS_GetNumResourceFiles();
ARKIVE_API void VFS_SetResourceFastSearch(int on);
ARKIVE_API void VFS_SetResourceFirstSearch(bool on);
ARKIVE_API void VFS_SetResourceRootPath(const char* path);

// Memory files. A buffer registered by the caller stays the caller's: the library never frees it
// (not at shut-down, not with free-data) and copies it into its own buffer before growing it.
ARKIVE_API int VFS_AddMemoryFile(const char* name, void* data, int size);
ARKIVE_API void* VFS_AddMemoryFile(const char* name, uint32_t size); // a new library-owned buffer
ARKIVE_API int VFS_RemoveMemoryFile(const char* name, int freeData);
ARKIVE_API int VFS_GetMemoryFile(const char* name, void** data, uint32_t* size);

// Files. VFS_OpenFile looks in this order: open streams (same stream, count + 1, whatever the flags),
// memory files, the archives when resource-first search is on, each root path (root + "\" + name),
// the name on disk, then the archives when resource-first search is off. Without VFS_OPEN_EXISTING a
// disk file is created or truncated. It does not need VFS_Init.
ARKIVE_API IFileStream* VFS_OpenFile(const char* name, uint32_t flags);
// The loose file VFS_OpenFile would open for the name, found in its search order without opening it:
// 1 with its path in `path` (`size` bytes, the NUL counted); 0 when the name would open something that
// is no loose file (a memory file, an archive entry), nothing at all, or when the path does not fit.
ARKIVE_API int VFS_FindDiskFile(const char* name, char* path, uint32_t size);
ARKIVE_API IFileStream* VFS_CreateFile(const char* name, uint32_t flags);
ARKIVE_API IFileStream* VFS_CreateFileInMem(const char* name, uint32_t flags);
ARKIVE_API IFileStream* VFS_CreateFileInArchive(const char* entry, const char* archivePath, uint32_t flags);
ARKIVE_API int VFS_CloseFile(IFileStream* stream);
ARKIVE_API int VFS_CloseAllFiles();
// The destination is replaced only when the whole copy is written; a failure leaves it as it was.
ARKIVE_API int VFS_CopyFile(const char* source, const char* destination, uint32_t chunkSize);

// Disk files and directories (names as given: no root paths, memory files or archives)
ARKIVE_API int VFS_DeleteFile(const char* path);
ARKIVE_API int VFS_RenameFile(const char* oldPath, const char* newPath);
ARKIVE_API int VFS_IsFileExist(const char* path);
ARKIVE_API int VFS_GetFileInfo(const char* path, WIN32_FIND_DATAA* data);
ARKIVE_API int VFS_CreateDirectory(const char* path);  // every missing level; existing levels are fine
ARKIVE_API int VFS_RemoveDirectory(const char* path);  // with its contents; links are not followed
typedef void (*VFS_ScanCallback)(WIN32_FIND_DATAA* data); // data->fullPath holds the entry's path
ARKIVE_API int VFS_ScanDirectory(const char* path, VFS_ScanCallback callback, int recursive);

// Path names (each writes into `dst` and returns it; null arguments give null)
ARKIVE_API void VFS_SetPathSpliter(char separator);
ARKIVE_API char* VFS_GetPathName(char* dst, const char* path);
ARKIVE_API char* VFS_GetFileName(char* dst, const char* path);
ARKIVE_API char* VFS_GetFileExt(char* dst, const char* path);
ARKIVE_API char* VFS_GetFileTitle(char* dst, const char* path);
// 1 for "\..." (the separator first), "C:\...", and host absolute paths ("/...").
ARKIVE_API int VFS_IsAbsoluteFileName(const char* path);

// Block compression (one zlib stream)
ARKIVE_API int VFS_CompressBlock(void* dst, uint32_t* dstSize, const void* src, uint32_t srcLength, int level);
ARKIVE_API int VFS_DecompressBlock(void* dst, uint32_t* dstSize, const void* src, uint32_t srcLength);

// Checksums (CRC-32 of zlib)
ARKIVE_API uint32_t VFS_GetStringCRC(const char* text);
ARKIVE_API uint32_t VFS_GetStringLowerCRC(const char* text);
ARKIVE_API uint32_t VFS_GetBufferCRC(const void* buffer, uint32_t length);
