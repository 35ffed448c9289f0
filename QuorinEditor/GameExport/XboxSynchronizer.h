// The development-kit synchroniser: mirrors the PC game folder onto a console folder. A run connects,
// takes the console's lock file (asking before it replaces another computer's), loads the database of
// what was sent before, walks the game folder converting and sending every file that changed, deletes
// the console files whose PC source is gone, saves the database (under a temporary name that replaces
// the old one only once it was sent whole) and gives up the lock.
//
// Files that fail to convert or send keep their old database entry (or get none), so the next run
// retries them; the run still saves the database and then ends with false. Every path is a plain
// UTF-8 string; the game folder is passed to every step, the current directory is never changed.
// Local working files live in a private folder under the temporary directory, removed after the run.
#pragma once

#include "GameExport/ResourceConverters.h"
#include "GameExport/SyncDatabase.h"
#include "Platform/consolekit/DevKit.h"

#include <memory>
#include <string>

namespace Zint {

inline constexpr const char* kSyncDatabaseFile = "_synch_database_.xbdb";
inline constexpr const char* kSyncLockFile = "_db_lock_.lock";

class IXBoxSynchronizer {
public:
    virtual ~IXBoxSynchronizer() = default;
    // One complete run; the console folder ends with a backslash (one is added when missing).
    virtual bool Sync(const char* consoleName, const char* consoleFolder, const char* pcFolder) = 0;
};

class XBoxSynchronizer final : public IXBoxSynchronizer {
public:
    // Without a manager the folder consoles' manager is made at the first connection.
    explicit XBoxSynchronizer(std::unique_ptr<ConsoleKit::IDevKitManager> manager = nullptr);
    ~XBoxSynchronizer() override;
    XBoxSynchronizer(const XBoxSynchronizer&) = delete;
    XBoxSynchronizer& operator=(const XBoxSynchronizer&) = delete;

    // Splits g_xboxdir ("console name:console folder", the folder may hold a drive colon) and runs Sync
    // over g_gamedir.
    bool CheckProjectDirs();
    bool Sync(const char* consoleName, const char* consoleFolder, const char* pcFolder) override;

    // The converter of a file of this synchroniser's game folder.
    std::unique_ptr<IConverter> CreateConverterForFile(const char* path) const;

    // What the last run did.
    struct Counts {
        int sent = 0;
        int deleted = 0;
        int failed = 0;
    };
    const Counts& GetCounts() const { return m_Counts; }
    const SyncEntries& GetDatabase() const { return m_Database; }

private:
    bool Connect();
    bool Lock();
    void Unlock();
    void LoadDatabase();
    bool SaveDatabase();
    void WalkFolder(const std::string& relative);
    bool SyncFile(const std::string& path, uint32_t timeLow, uint32_t timeHigh, uint32_t size);
    void RemoveVanished();
    bool EnsureConsoleFolder();
    bool MakeScratchFolder();
    std::string Scratch(const char* name) const;
    std::string ErrorText(HRESULT code);

    std::unique_ptr<ConsoleKit::IDevKitManager> m_Manager;
    std::unique_ptr<ConsoleKit::IDevKitConsole> m_Console;
    SyncEntries m_Database;
    std::string m_ConsoleName, m_PcFolder, m_ConsoleFolder;
    std::string m_ScratchFolder;
    HRESULT m_LastResult = 0;
    bool m_Locked = false;   // this run's lock is on the console
    Counts m_Counts;
};

std::unique_ptr<XBoxSynchronizer> CreateXBoxSynchronizer();

} // namespace Zint
