/*
 * Keeps a console folder in step with a PC game folder by sending what differs from a saved
 * record. Sync drives the steps in a fixed order: connect, scratch folder, lock, load, walk,
 * remove, save, unlock. They share m_Database, which the load fills, SyncFile marks and updates,
 * RemoveVanished prunes and SaveDatabase sends back. Console paths are m_ConsoleFolder joined with
 * a relative path, and local working files are named through Scratch. A file that fails is counted
 * and the walk goes on, while an exception ends the run.
 */
#include "GameExport/XboxSynchronizer.h"

#include "GameExport/ConvertPaths.h"
#include "GameExport/TextureConverter.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/win32/ComputerName.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace Zint {

namespace {

constexpr const char* kLocalLock = "_db_lock_.tmp";
constexpr const char* kLocalDatabaseIn = "__tmp_file.tmp";
constexpr const char* kLocalDatabaseOut = "__temp_xpdb.tmp";
// The database on its way to the console, renamed over the old one once it arrived whole.
constexpr const char* kConsoleDatabaseNew = "__temp_xpdb.tmp";
constexpr const char* kLocalConverted = "__converted_file.tmp";   // one file's console form, then sent
constexpr uint64_t kMaxDatabaseBytes = 256u << 20;
constexpr size_t kMaxNameText = 255;

// A working file of the run: it only carries bytes to or from the console, so it needs no safe save.
bool WriteWorkingFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = HostOpen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = HostWrite(file, bytes.data(), bytes.size()) == bytes.size();
    // fclose stands first so that it runs even after a short write; its result counts because
    // buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

std::string Clip(std::string text, size_t size)
{
    if (text.size() > size)
        text.resize(size);
    return text;
}

} // namespace

XBoxSynchronizer::XBoxSynchronizer(std::unique_ptr<ConsoleKit::IDevKitManager> manager) : m_Manager(std::move(manager))
{
}

XBoxSynchronizer::~XBoxSynchronizer()
{
    // The console goes before the manager that opened it. The texture settings are held outside
    // this object, so they need an explicit release.
    m_Console.reset();
    m_Manager.reset();
    ReleaseTextureConvertParams();
}

std::unique_ptr<XBoxSynchronizer> CreateXBoxSynchronizer() { return std::make_unique<XBoxSynchronizer>(); }

std::unique_ptr<IConverter> XBoxSynchronizer::CreateConverterForFile(const char* path) const
{
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return Zint::CreateConverterForFile(m_PcFolder.c_str(), path);
}

bool XBoxSynchronizer::CheckProjectDirs()
{
    const std::string value = g_xboxdir.GetString() ? g_xboxdir.GetString() : "";
    const std::string game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    // The first colon splits, so a drive colon stays in the folder: "kit:devkit:\game" gives
    // console "kit" and folder "devkit:\game". "kit:" has no folder and is refused.
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size()) {
        LogPrint("ERROR: Bad xbox project dir: %s", value.c_str());
        return false;
    }
    if (game.empty()) {
        LogPrint("ERROR: Bad pc game dir: g_gamedir is empty");
        return false;
    }
    return Sync(value.substr(0, colon).c_str(), value.substr(colon + 1).c_str(), game.c_str());
}

std::string XBoxSynchronizer::ErrorText(HRESULT code)
{
    std::string text;
    if (!m_Manager || !m_Manager->TranslateError(code, text))
        text.clear();
    return Clip(text, 511);
}

std::string XBoxSynchronizer::Scratch(const char* name) const { return m_ScratchFolder + "/" + name; }

bool XBoxSynchronizer::MakeScratchFolder()
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return false;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = base / ("zint-xbox-sync-" + std::to_string(random()));
        // create_directory gives false for a folder that already exists, so another run's folder
        // is not taken over; that matters because the whole folder is deleted at the end. A new
        // random name is tried instead, up to 16 in all.
        if (std::filesystem::create_directory(folder, ec)) {
            m_ScratchFolder = folder.string();
            return true;
        }
    }
    return false;
}

bool XBoxSynchronizer::Sync(const char* consoleName, const char* consoleFolder, const char* pcFolder)
{
    m_ConsoleName = consoleName ? consoleName : "";
    m_ConsoleFolder = consoleFolder ? consoleFolder : "";
    // Paths are joined by plain concatenation later: without the backslash, "devkit:\game" and
    // "a.dds" would give "devkit:\gamea.dds".
    if (!m_ConsoleFolder.empty() && m_ConsoleFolder.back() != '\\')
        m_ConsoleFolder += '\\';
    m_PcFolder = pcFolder ? pcFolder : "";
    m_Counts = {};
    // Cleared at the start so that the catch block below does not act on an earlier run's lock.
    m_Locked = false;

    LogPrint("Connecting xbox...");
    if (!Connect())
        return false;
    if (!MakeScratchFolder()) {
        LogPrint("ERROR: Can't make a folder for the working files of the synchronization");
        return false;
    }
    // Stands outside the try block so that the folder goes on each way out below, a refused lock
    // and an exception included. The error_code form of remove_all is used because a destructor
    // must not throw.
    struct ScratchGuard {
        std::string folder;
        ~ScratchGuard()
        {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } scratch{m_ScratchFolder};

    bool saved = false;
    try {
        // A lock that is not taken (another computer's, kept) is not given up.
        if (!Lock())
            return false;
        LogPrint("Loading project database...");
        // The order is fixed: the walk compares files with the loaded entries and marks them seen,
        // the removal relies on those marks, and the save records the outcome of both.
        LoadDatabase();
        LogPrint("Parsing pc game directory...");
        WalkFolder("");
        LogPrint("Remove old files...");
        RemoveVanished();
        LogPrint("Saving project database...");
        saved = SaveDatabase();
    } catch (const std::exception& e) {
        // What the walk changed in m_Database is then not recorded on the console, so files sent
        // before the exception are sent again by the next run.
        LogPrint("ERROR: Synchronization stopped: %s", e.what());
        if (m_Locked)
            Unlock();
        return false;
    }
    Unlock();
    LogPrint("Synchronized: %d files sent, %d deleted", m_Counts.sent, m_Counts.deleted);
    if (m_Counts.failed > 0)
        LogPrint("ERROR: %d files were not synchronized; the next run tries them again", m_Counts.failed);
    return saved && m_Counts.failed == 0;
}

bool XBoxSynchronizer::Connect()
{
    if (!m_Manager)
        m_Manager = ConsoleKit::CreateFolderDevKitManager();
    if (!m_Manager) {
        LogPrint("ERROR: Can't create XboxManager");
        return false;
    }
    if (m_Console)
        return true;
    // Kept local until the checks below pass, so a failed connection leaves m_Console empty and
    // the next run opens the console anew.
    std::unique_ptr<ConsoleKit::IDevKitConsole> console;
    if (FAILED(m_Manager->OpenConsole(m_ConsoleName.c_str(), console)) || !console) {
        LogPrint("ERROR: Can't open console %s", m_ConsoleName.c_str());
        return false;
    }
    std::string drives, name;
    HRESULT hr = console->CheckConnection(10, 10);
    if (SUCCEEDED(hr))
        hr = console->GetDrives(drives);
    if (SUCCEEDED(hr))
        hr = console->GetName(name);
    if (FAILED(hr)) {
        LogPrint("ERROR: Bad connection <%s>", ErrorText(hr).c_str());
        return false;
    }
    LogPrint("Connected: %s", Clip(name, kMaxNameText).c_str());
    LogPrint("Drives: %s", Clip(drives, kMaxNameText).c_str());
    m_Console = std::move(console);
    return true;
}

bool XBoxSynchronizer::EnsureConsoleFolder()
{
    // Every level of the console folder after its drive: "devkit:\game\" makes "devkit:\game".
    uint64_t size = 0;
    size_t at = m_ConsoleFolder.find('\\');
    // "devkit:\game\sub\" makes "devkit:\game", then "devkit:\game\sub", and stops at the last
    // backslash. A bare "devkit:\" makes nothing.
    while (at != std::string::npos && at + 1 < m_ConsoleFolder.size()) {
        const size_t next = m_ConsoleFolder.find('\\', at + 1);
        const std::string level = m_ConsoleFolder.substr(0, next == std::string::npos ? m_ConsoleFolder.size() : next);
        // The size query serves as the test of existence, for folders too; a failure of whatever
        // kind leads to an attempt to create the level.
        if (FAILED(m_Console->GetFileSize(level.c_str(), size))) {
            const HRESULT hr = m_Console->MakeDirectory(level.c_str());
            if (FAILED(hr)) {
                LogPrint("Cant' create directory %s <%s>", level.c_str(), ErrorText(hr).c_str());
                return false;
            }
            LogPrint("Created directory %s", level.c_str());
        }
        at = next;
    }
    return true;
}

bool XBoxSynchronizer::Lock()
{
    const std::string lockPath = m_ConsoleFolder + kSyncLockFile;
    uint64_t size = 0;
    // The lock file's presence alone raises the question. The stored name is not compared with
    // this computer's, so a lock left by an earlier run here asks as well.
    if (SUCCEEDED(m_Console->GetFileSize(lockPath.c_str(), size))) {
        // Stays empty when the lock file cannot be read; the question is then asked without a
        // name.
        std::string owner;
        const std::string local = Scratch(kLocalLock);
        if (SUCCEEDED(m_Console->ReceiveFile(local.c_str(), lockPath.c_str()))) {
            std::vector<uint8_t> bytes;
            if (HostReadFile(local.c_str(), bytes, 4096) && bytes.size() > 4) {
                // The length comes from the file, so it is bounded by the bytes that follow it and
                // by kMaxNameText. For "PC1" the file holds 04 00 00 00 50 43 31 00: the length is
                // 4, and strnlen drops the terminator to leave 3 letters.
                const size_t length = std::min<size_t>(
                    {size_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24), bytes.size() - 4,
                     kMaxNameText});
                owner.assign(reinterpret_cast<const char*>(bytes.data() + 4), strnlen(reinterpret_cast<const char*>(bytes.data() + 4), length));
            }
            HostRemove(local.c_str());
        }
        const std::string question =
            Clip("Can't lock xbox database. Already locked by another user <" + owner + ">\nUnlock it?", kMaxNameText);
        if (MessageBoxA(nullptr, question.c_str(), "WARNING", MB_YESNO) != IDYES) {
            LogPrint("ERROR: Can't lock xbox database. Already locked by another user <%s>", owner.c_str());
            return false;
        }
        Unlock();
    }
    // The lock file lies in the console folder itself, so on a first run the folder has to be made
    // before the send below.
    if (!EnsureConsoleFolder())
        return false;
    LogPrint("Lock xbox...");
    char name[kMaxNameText + 1] = {};
    DWORD nameSize = sizeof name;
    if (!GetComputerNameA(name, &nameSize))
        name[0] = 0;
    const uint32_t length = uint32_t(std::strlen(name) + 1);
    std::vector<uint8_t> bytes = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    bytes.insert(bytes.end(), name, name + length);
    const std::string local = Scratch(kLocalLock);
    // Starts as a failure so that a working file that cannot be written takes the same error path
    // as a failed send.
    HRESULT hr = ConsoleKit::DEVKIT_E_LOCAL_FILE;
    if (WriteWorkingFile(local, bytes))
        hr = m_Console->SendFile(local.c_str(), lockPath.c_str());
    HostRemove(local.c_str());
    if (FAILED(hr)) {
        LogPrint("ERROR: Can't lock xbox database <%s>", ErrorText(hr).c_str());
        return false;
    }
    m_Locked = true;
    return true;
}

// Deletes whatever lock file is there without looking at m_Locked, since Lock also uses it to
// clear another run's lock; the caller decides whether that is due. Without a console or a lock
// file it does nothing.
void XBoxSynchronizer::Unlock()
{
    const std::string lockPath = m_ConsoleFolder + kSyncLockFile;
    uint64_t size = 0;
    if (!m_Console || FAILED(m_Console->GetFileSize(lockPath.c_str(), size)))
        return;
    LogPrint("Unlock xbox...");
    const HRESULT hr = m_Console->DeleteFile(lockPath.c_str());
    if (FAILED(hr))
        LogPrint("WARNING: Can't unlock xbox database <%s>. Remove file _db_lock_.lock manualy", ErrorText(hr).c_str());
}

void XBoxSynchronizer::LoadDatabase()
{
    const std::string path = m_ConsoleFolder + kSyncDatabaseFile;
    const std::string local = Scratch(kLocalDatabaseIn);
    uint64_t size = 0;
    bool loaded = false;
    m_LastResult = m_Console->GetFileSize(path.c_str(), size);
    if (SUCCEEDED(m_LastResult) && size != 0) {
        if (size > kMaxDatabaseBytes) {
            LogPrint("WARNING: Xbox database of %llu bytes is larger than %llu", (unsigned long long)size,
                     (unsigned long long)kMaxDatabaseBytes);
        } else if (SUCCEEDED(m_LastResult = m_Console->ReceiveFile(local.c_str(), path.c_str()))) {
            std::vector<uint8_t> bytes;
            if (HostReadFile(local.c_str(), bytes, kMaxDatabaseBytes))
                loaded = ParseSyncDatabase(bytes, m_Database, kSyncDatabaseFile);
            HostRemove(local.c_str());
        }
    }
    // Reached for a missing, empty, oversized, unreceived or unparsable database. With no entries,
    // every file that has a converter is sent again, and console files whose source is already
    // gone are unknown to this run and stay.
    if (!loaded) {
        LogPrint("WARNING: Can't load xbox database create default: <%s>", ErrorText(m_LastResult).c_str());
        m_Database.clear();
        SaveDatabase();
    }
}

bool XBoxSynchronizer::SaveDatabase()
{
    const std::vector<uint8_t> image = BuildSyncDatabase(m_Database);
    const std::string local = Scratch(kLocalDatabaseOut);
    const std::string target = m_ConsoleFolder + kSyncDatabaseFile;
    const std::string sent = m_ConsoleFolder + kConsoleDatabaseNew;
    HRESULT hr = ConsoleKit::DEVKIT_E_LOCAL_FILE;
    if (WriteWorkingFile(local, image))
        hr = m_Console->SendFile(local.c_str(), sent.c_str());
    HostRemove(local.c_str());
    if (SUCCEEDED(hr))
        hr = m_Console->RenameFile(sent.c_str(), target.c_str());
    if (FAILED(hr)) {
        uint64_t size = 0;
        // Clears what a failed send or rename left under the temporary name. hr is not touched, so
        // the message still gives the original error.
        if (SUCCEEDED(m_Console->GetFileSize(sent.c_str(), size)))
            m_Console->DeleteFile(sent.c_str());
        LogPrint("ERROR: Can't save xbox database: <%s>", ErrorText(hr).c_str());
        return false;
    }
    return true;
}

void XBoxSynchronizer::WalkFolder(const std::string& relative)
{
    const std::string pattern = GameFilePath(m_PcFolder.c_str(), (relative.empty() ? "*.*" : relative + "\\*.*").c_str());
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    // A folder that cannot be listed is passed over. Its files stay unseen, but RemoveVanished
    // looks each one up on the PC before it deletes anything.
    if (find == INVALID_HANDLE_VALUE)
        return;
    // The recursion holds one open search handle per folder level; the guard closes it even when
    // an exception leaves the loop.
    struct FindGuard {
        HANDLE handle;
        ~FindGuard() { FindClose(handle); }
    } guard{find};
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The console folder is made before the recursion because the files inside are sent
            // into it.
            const std::string consolePath = m_ConsoleFolder + path;
            uint64_t size = 0;
            if (FAILED(m_Console->GetFileSize(consolePath.c_str(), size))) {
                const HRESULT hr = m_Console->MakeDirectory(consolePath.c_str());
                if (SUCCEEDED(hr))
                    LogPrint("Created directory %s", path.c_str());
                else
                    LogPrint("Cant' create directory %s <%s>", path.c_str(), ErrorText(hr).c_str());
            }
            WalkFolder(path);
        } else {
            SyncFile(path, data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime, data.nFileSizeLow);
        }
    } while (FindNextFileA(find, &data));
}

// True also for a file that needs nothing, being unchanged or without a converter. WalkFolder
// ignores the result; failures reach Sync through m_Counts.failed.
bool XBoxSynchronizer::SyncFile(const std::string& path, uint32_t timeLow, uint32_t timeHigh, uint32_t size)
{
    const auto found = m_Database.find(path);
    if (found != m_Database.end()) {
        // Marked before any step that can fail, so a file that is present but cannot be sent does
        // not count as vanished.
        found->second.seen = true;
        if (found->second.timeLow == timeLow && found->second.timeHigh == timeHigh && found->second.size == size)
            return true;
    }
    const std::unique_ptr<IConverter> converter = CreateConverterForFile(path.c_str());
    if (!converter)
        return true;
    const std::string consolePath = m_ConsoleFolder + path;
    if (converter->IsPlainCopy()) {
        LogPrint("Copy file: %s...", path.c_str());
        const HRESULT hr = m_Console->SendFile(HostPath(GameFilePath(m_PcFolder.c_str(), path.c_str())).c_str(),
                                               consolePath.c_str());
        if (FAILED(hr)) {
            LogPrint("ERROR: Can't copy file %s. <%s>", path.c_str(), ErrorText(hr).c_str());
            ++m_Counts.failed;
            return false;
        }
    } else {
        LogPrint("Converting file: %s...", path.c_str());
        // Converted in the run's own folder: nothing of the user's beside the source is touched.
        const std::string convertedHost = Scratch(kLocalConverted);
        if (!converter->Convert(m_PcFolder.c_str(), path.c_str(), convertedHost.c_str())) {
            LogPrint("ERROR: Can't convert file %s", path.c_str());
            // Each conversion uses the same scratch name, so whatever a failed one left is removed
            // before the next file's turn.
            HostRemove(convertedHost.c_str());
            ++m_Counts.failed;
            return false;
        }
        LogPrint("Copy file: %s...", path.c_str());
        const HRESULT hr = m_Console->SendFile(convertedHost.c_str(), consolePath.c_str());
        HostRemove(convertedHost.c_str());
        if (FAILED(hr)) {
            LogPrint("ERROR: Can't copy file %s", path.c_str());
            ++m_Counts.failed;
            return false;
        }
    }
    // Reached only after a successful send. The stamps come from the directory listing, taken
    // before the conversion, so a source saved again in the meantime differs at the next run and
    // is sent once more.
    m_Database[path] = SyncEntry{timeLow, timeHigh, size, path, true};
    ++m_Counts.sent;
    return true;
}

void XBoxSynchronizer::RemoveVanished()
{
    // Files the walk met exist; the others are looked up, so that a name whose letter case changed on
    // the PC does not delete the console file it now shares (the console ignores case).
    std::vector<std::string> vanished;
    // The paths are gathered first and erased in a second loop, since erasing the current entry
    // here would invalidate the iterator this loop runs on.
    for (const auto& [path, entry] : m_Database)
        if (!entry.seen && !HostFileExists(HostPath(GameFilePath(m_PcFolder.c_str(), path.c_str())).c_str()))
            vanished.push_back(path);
    for (const std::string& path : vanished) {
        LogPrint("Delete file %s...", path.c_str());
        m_Database.erase(path);
        // Loaded entries are checked to stay inside the console folder; this one came from the walk.
        if (!IsContainedRelativePath(path))
            continue;
        const HRESULT hr = m_Console->DeleteFile((m_ConsoleFolder + path).c_str());
        if (FAILED(hr))
            LogPrint("ERROR: Can't delete file %s <%s>", path.c_str(), ErrorText(hr).c_str());
        else
            ++m_Counts.deleted;
    }
}

} // namespace Zint
