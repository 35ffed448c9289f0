// The development kit's console as the synchroniser reaches it: a manager that opens a console by name
// and names error codes, and the console's file calls (connection check, drives and name, send,
// receive, file size, make folder, delete, rename).
//
// The console here is a folder (a mounted share of the console's drives, or a local folder standing
// for them): the console name is that folder's host path, and a console path "drive:\a\b" is the file
// "a/b" in the folder's sub-folder "drive" ("devkit:\game\x.zmf" is <folder>/devkit/game/x.zmf). Names
// inside the console compare without regard to case, as the console's drives do. A console path with a
// ".." component is refused, so nothing outside the folder is reached. A send replaces the target only
// when the whole file was written.
#pragma once

#include "Platform/win32/Win32Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zint::ConsoleKit {

// Failure codes of the console calls (negative HRESULTs); the manager's TranslateError names them.
inline constexpr HRESULT DEVKIT_E_NOT_CONNECTED = static_cast<HRESULT>(0x82DA0100u);
inline constexpr HRESULT DEVKIT_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x82DA0102u);
inline constexpr HRESULT DEVKIT_E_PATH_NOT_FOUND = static_cast<HRESULT>(0x82DA0103u);
inline constexpr HRESULT DEVKIT_E_ACCESS_DENIED = static_cast<HRESULT>(0x82DA0104u);
inline constexpr HRESULT DEVKIT_E_ALREADY_EXISTS = static_cast<HRESULT>(0x82DA0105u);
inline constexpr HRESULT DEVKIT_E_BAD_PATH = static_cast<HRESULT>(0x82DA0106u);
inline constexpr HRESULT DEVKIT_E_WRITE_FAILED = static_cast<HRESULT>(0x82DA0107u);
inline constexpr HRESULT DEVKIT_E_IS_DIRECTORY = static_cast<HRESULT>(0x82DA0108u);
inline constexpr HRESULT DEVKIT_E_LOCAL_FILE = static_cast<HRESULT>(0x82DA0109u);

class IDevKitConsole {
public:
    virtual ~IDevKitConsole() = default;

    // Succeeds when the console answers (tries and the wait between them in milliseconds).
    virtual HRESULT CheckConnection(int tries, int waitMs) = 0;
    virtual HRESULT GetDrives(std::string& drives) = 0;
    virtual HRESULT GetName(std::string& name) = 0;
    // Uploads a local file (a host path), replacing the console file.
    virtual HRESULT SendFile(const char* localPath, const char* consolePath) = 0;
    // Downloads a console file into a local file (a host path), replacing it.
    virtual HRESULT ReceiveFile(const char* localPath, const char* consolePath) = 0;
    // Succeeds only when the path exists (a file, or a folder with size 0).
    virtual HRESULT GetFileSize(const char* consolePath, uint64_t& size) = 0;
    virtual HRESULT MakeDirectory(const char* consolePath) = 0;
    virtual HRESULT DeleteFile(const char* consolePath) = 0;
    // Renames a console file, replacing the target.
    virtual HRESULT RenameFile(const char* from, const char* to) = 0;
};

class IDevKitManager {
public:
    virtual ~IDevKitManager() = default;
    virtual HRESULT OpenConsole(const char* name, std::unique_ptr<IDevKitConsole>& console) = 0;
    // The text of a code; false when the code has none.
    virtual bool TranslateError(HRESULT code, std::string& text) = 0;
};

// The manager of consoles that are folders.
std::unique_ptr<IDevKitManager> CreateFolderDevKitManager();

// The host path of a console path inside a console folder; false for a path with a ".." component.
bool MapConsolePath(const std::string& consoleFolder, const char* consolePath, std::string& hostPath);

} // namespace Zint::ConsoleKit
