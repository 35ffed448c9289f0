// The synchroniser over a temporary folder standing for the console: what a run sends, resends and
// deletes, the lock file, failed sends and a failed database save, damaged databases, and the console
// folder taken from g_xboxdir.
#include "GameExport/XboxSynchronizer.h"

#include "GameExport/tests/ExportTestBytes.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/ComputerName.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;
using namespace ConsoleKit;

// The folder console with sends that fail (or throw) for console paths holding a given text.
class FaultyConsole final : public IDevKitConsole {
public:
    // Takes ownership of the inner console. The fault may be an empty function, and then each send
    // goes straight through to the folder.
    FaultyConsole(std::unique_ptr<IDevKitConsole> inner, std::function<HRESULT(const std::string&)> sendFault)
        : m_Inner(std::move(inner)), m_SendFault(std::move(sendFault))
    {
    }
    HRESULT CheckConnection(int a, int b) override { return m_Inner->CheckConnection(a, b); }
    HRESULT GetDrives(std::string& d) override { return m_Inner->GetDrives(d); }
    HRESULT GetName(std::string& n) override { return m_Inner->GetName(n); }
    HRESULT SendFile(const char* local, const char* path) override
    {
        // The fault is asked with the console path before the inner console is touched, so a
        // refused send leaves no file behind. The check for an empty function is needed because
        // calling one throws. A fault that throws instead of returning a code passes its exception
        // on to the synchroniser.
        if (const HRESULT hr = m_SendFault ? m_SendFault(path) : S_OK; FAILED(hr))
            return hr;
        return m_Inner->SendFile(local, path);
    }
    HRESULT ReceiveFile(const char* local, const char* path) override { return m_Inner->ReceiveFile(local, path); }
    HRESULT GetFileSize(const char* path, uint64_t& size) override { return m_Inner->GetFileSize(path, size); }
    HRESULT MakeDirectory(const char* path) override { return m_Inner->MakeDirectory(path); }
    HRESULT DeleteFile(const char* path) override { return m_Inner->DeleteFile(path); }
    HRESULT RenameFile(const char* from, const char* to) override { return m_Inner->RenameFile(from, to); }

private:
    std::unique_ptr<IDevKitConsole> m_Inner;
    std::function<HRESULT(const std::string&)> m_SendFault;
};

// Opens consoles through the folder manager and wraps each one, so the synchroniser works on real
// files and only its sends can be made to fail. The fault is copied into each console, not moved,
// so the manager can open more than one.
class FaultyManager final : public IDevKitManager {
public:
    explicit FaultyManager(std::function<HRESULT(const std::string&)> sendFault) : m_SendFault(std::move(sendFault)) {}
    HRESULT OpenConsole(const char* name, std::unique_ptr<IDevKitConsole>& console) override
    {
        std::unique_ptr<IDevKitConsole> inner;
        const HRESULT hr = m_Folder->OpenConsole(name, inner);
        // When the open fails there is nothing to wrap, so the caller's pointer stays as it was
        // and the folder manager's own code goes back.
        if (SUCCEEDED(hr))
            console = std::make_unique<FaultyConsole>(std::move(inner), m_SendFault);
        return hr;
    }
    // Error texts such as the "<Access denied>" the tests look for are the folder manager's, also
    // for codes that came from a fault.
    bool TranslateError(HRESULT code, std::string& text) override { return m_Folder->TranslateError(code, text); }

private:
    std::unique_ptr<IDevKitManager> m_Folder = CreateFolderDevKitManager();
    std::function<HRESULT(const std::string&)> m_SendFault;
};

// Answers every message box with one button and keeps the texts.
class Answers : public IMessageBoxHandler {
public:
    // Installs itself as the handler and keeps the one it replaces for the destructor to put back,
    // so the answer holds for one scope. The handler is registered by address, so the object must
    // stay where it was made until it is destroyed.
    explicit Answers(int answer) : m_Answer(answer), m_Previous(SetMessageBoxHandler(this)) {}
    ~Answers() override { SetMessageBoxHandler(m_Previous); }
    int Show(void*, const char* text, const char* caption, unsigned style) override
    {
        boxes.push_back({text, caption, style});
        return m_Answer;
    }
    void Beep(unsigned) override {}
    std::vector<MessageBoxCall> boxes;

private:
    int m_Answer;
    IMessageBoxHandler* m_Previous;
};

// The game folder is the PC side and the kit folder the console. Each Run builds a new
// synchroniser over the same two folders, so the tests call Run several times and check that the
// later runs act on what the earlier ones left on the console.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the folder of the console itself is made here; the directories below it are left
        // for a run to create, which the first test looks for in the log.
        fs::create_directories(kit);
        // Of these five files three are to be sent: the text file, the shader and the script. The
        // .meta and .psd files must be left out. The counts of 3 in the tests, for sends and for
        // database entries, rest on this set.
        Put("Readme.txt", "read me");
        Put("Shaders/Water.psh", "ps_2_0");
        Put("Models/Crate.zmf.meta", "not sent");
        Put("Textures/Wall.psd", "not sent either");
        const Bytes script = SmallScript();
        Put("Scripts/Sounds.zintvs", std::string(script.begin(), script.end()));
    }
    // A real script is needed because .zintvs files are converted on their way to the console;
    // arbitrary text under that extension makes the conversion fail, which a later test uses.
    static Bytes SmallScript()
    {
        Script script;
        script.InitRoot();
        script.AddBlock("channel", "music")->AddIntKey("volume", 7);
        const std::string bytes = script.ToBytes(true);
        return Bytes(bytes.begin(), bytes.end());
    }
    void Put(const std::string& relative, const std::string& text)
    {
        const fs::path path = fs::path(game) / relative;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path.string(), text);
    }
    // A file's new last-write time (size unchanged).
    void Touch(const std::string& relative)
    {
        const fs::path path = fs::path(game) / relative;
        // The step is counted from the file's own time and not from the clock, so the new time
        // differs from the recorded one even when the file was written a moment ago.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    }
    // Maps a game path to the file that stands for it: "devkit:\game\Readme.txt" on the console is
    // kit/devkit/game/Readme.txt here.
    fs::path OnConsole(const std::string& relative) const { return fs::path(kit) / "devkit" / "game" / relative; }
    // Does one whole synchronisation and copies the counts and entries out before the synchroniser
    // is destroyed. Both members, and the log, therefore describe the latest run only; a test that
    // needs an older value must save it first.
    bool Run(std::function<HRESULT(const std::string&)> sendFault = nullptr)
    {
        // Assigning alone would build the new collector while the old one was still alive and
        // destroy the old one afterwards. The reset keeps their lifetimes apart.
        log.reset();
        log = std::make_unique<ScopedCollect>();
        XBoxSynchronizer sync(std::make_unique<FaultyManager>(std::move(sendFault)));
        const bool ok = sync.Sync(kit.c_str(), "devkit:\\game\\", game.c_str());
        counts = sync.GetCounts();
        database = sync.GetDatabase();
        return ok;
    }
    bool Saw(const std::string& text) const { return log->Saw(text); }

    // Must stay the first member: game and kit are initialised from it in declaration order, and
    // it has to outlive whatever uses the folder.
    TempFolder root{"zint_sync"};
    const std::string game = root / "game";
    const std::string kit = root / "kit";
    std::unique_ptr<ScopedCollect> log;
    XBoxSynchronizer::Counts counts;
    SyncEntries database;
};

// A chain of runs over the same folders, where each step starts from the console and database the
// previous one left: first send, nothing to do, one changed file, one deleted file, one renamed
// file.
TEST_F(SyncTest, SendsWhatChangedAndDeletesWhatVanished)
{
    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.sent, 3);
    EXPECT_TRUE(Saw("Connected: kit"));
    EXPECT_TRUE(Saw("Created directory Scripts"));
    EXPECT_TRUE(Saw("Converting file: Scripts\\Sounds.zintvs..."));
    EXPECT_EQ(ReadFileBytes(OnConsole("Readme.txt").string()), "read me");
    EXPECT_EQ(ReadFileBytes(OnConsole("Shaders/Water.psh").string()), "ps_2_0");
    // Bytes 4 to 7 of the console copy are compared. The expected string is given its length of 4
    // because it begins with a zero byte, at which a plain literal would end.
    const std::string converted = ReadFileBytes(OnConsole("Scripts/Sounds.zintvs").string());
    EXPECT_EQ(converted.substr(4, 4), std::string("\0\0\x02\0", 4)) << "the console copy keeps the PC name";
    EXPECT_FALSE(fs::exists(fs::path(game) / "Scripts/Sounds.zintvs.tmp"));
    EXPECT_FALSE(fs::exists(OnConsole("Models/Crate.zmf.meta")));
    EXPECT_FALSE(fs::exists(OnConsole("Textures/Wall.psd")));
    // The lock file exists only during a run and must be gone after a successful one.
    EXPECT_FALSE(fs::exists(OnConsole(kSyncLockFile)));
    ASSERT_EQ(database.size(), 3u);
    // Entries are kept in order, so the text file comes before the two whose paths start with "S".
    // Paths are stored with backslashes whatever the PC side uses.
    EXPECT_EQ(database.begin()->first, "Readme.txt");
    EXPECT_TRUE(database.count("Shaders\\Water.psh"));
    // Parses the file on the console instead of trusting the entries in memory, since this file is
    // what the next run starts from.
    SyncEntries stored;
    Bytes bytes = ReadBytes(OnConsole(kSyncDatabaseFile).string());
    ASSERT_TRUE(ParseSyncDatabase(bytes, stored, "db"));
    EXPECT_EQ(stored.size(), 3u);

    // Nothing changed on the PC, so the stored entries match and no file may be copied.
    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.sent, 0);
    EXPECT_FALSE(Saw("Copy file:"));
    EXPECT_TRUE(Saw("Synchronized: 0 files sent, 0 deleted"));

    Touch("Shaders/Water.psh");
    // The contents are the same as before; the new write time alone makes the file due, and the
    // other two stay unsent.
    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.sent, 1);
    EXPECT_TRUE(Saw("Copy file: Shaders\\Water.psh..."));

    fs::remove(fs::path(game) / "Readme.txt");
    // The database still lists the file but the game folder no longer has it. That difference is
    // what makes the run delete it on the console and drop its entry, from 3 entries to 2.
    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.deleted, 1);
    EXPECT_TRUE(Saw("Delete file Readme.txt..."));
    EXPECT_FALSE(fs::exists(OnConsole("Readme.txt")));
    EXPECT_EQ(database.count("Readme.txt"), 0u);
    EXPECT_EQ(database.size(), 2u);

    // A new letter case on the PC is sent again and keeps the console file it shares with the old name.
    fs::rename(fs::path(game) / "Shaders/Water.psh", fs::path(game) / "Shaders/WATER.psh");
    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.sent, 1);
    EXPECT_EQ(counts.deleted, 0);
    // Read under the old spelling on purpose: deleting the vanished name after sending the new one
    // would remove the file just sent.
    EXPECT_EQ(ReadFileBytes(OnConsole("Shaders/Water.psh").string()), "ps_2_0");
}

// Three runs against the lock file: refused by the user, taken over, and broken off by an
// exception. Each checks who holds the lock afterwards.
TEST_F(SyncTest, AnotherComputersLockIsTakenOverOnlyWhenAnswered)
{
    // No run has happened yet, so the console's game folder must be made by hand before a lock can
    // be planted in it.
    fs::create_directories(OnConsole(""));
    // A lock is a 32-bit length that counts the closing zero, then the computer name, then that
    // zero. "kit-pc7" has 7 characters, so the length is 8.
    const Bytes foreign = U32(8) + T("kit-pc7") + Bytes{0};
    WriteBytes(OnConsole(kSyncLockFile).string(), foreign);
    {
        Answers no(IDNO);
        EXPECT_FALSE(Run());
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].caption, "WARNING");
        EXPECT_EQ(no.boxes[0].text, "Can't lock xbox database. Already locked by another user <kit-pc7>\nUnlock it?");
        EXPECT_EQ(no.boxes[0].style, MB_YESNO);
    }
    EXPECT_TRUE(Saw("ERROR: Can't lock xbox database. Already locked by another user <kit-pc7>"));
    // A refused run must change nothing on the console: the other computer's lock keeps its bytes
    // and no database appears.
    EXPECT_EQ(ReadBytes(OnConsole(kSyncLockFile).string()), foreign);
    EXPECT_FALSE(fs::exists(OnConsole(kSyncDatabaseFile)));

    // Yes: the lock becomes this computer's for the run and is gone afterwards.
    Bytes during;
    {
        Answers yes(IDYES);
        // The fault serves as a probe here. The lock is gone once Run returns, so it is read while
        // Readme.txt is being sent, and S_OK lets each send go on. The file is due because the
        // refused run sent nothing.
        EXPECT_TRUE(Run([&](const std::string& path) {
            if (path.find("Readme") != std::string::npos)
                during = ReadBytes(OnConsole(kSyncLockFile).string());
            return S_OK;
        }));
    }
    char name[256] = {};
    DWORD size = sizeof name;
    // The size goes in as the room in the buffer and comes back as the name's length without the
    // closing zero, which is why 1 is added for the expected lock.
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(during, U32(size + 1) + T(name) + Bytes{0});
    EXPECT_FALSE(fs::exists(OnConsole(kSyncLockFile)));

    // A run that stops half way gives the lock up too.
    Touch("Readme.txt");
    // The touched file is due again, so the fault is reached and throws out of the send. Sync has
    // to catch it, report its text and return false; an exception that got through would end the
    // test here.
    EXPECT_FALSE(Run([](const std::string& path) -> HRESULT {
        if (path.find("Readme") != std::string::npos)
            throw std::runtime_error("cable pulled");
        return S_OK;
    }));
    EXPECT_TRUE(Saw("ERROR: Synchronization stopped: cable pulled"));
    EXPECT_FALSE(fs::exists(OnConsole(kSyncLockFile)));
}

// What a failure leaves in the database decides what the next run does, so each failing run is
// followed by a clean one whose count shows which files were still due.
TEST_F(SyncTest, FailedSendsAreRetriedAndAFailedDatabaseSendKeepsTheOldOne)
{
    // Builds a fault that refuses each console path containing the given text. The pointer is
    // captured as it is, so the text must outlive the run; the string literals used here do.
    auto refuse = [](const char* part) {
        return [part](const std::string& path) { return path.find(part) != std::string::npos ? DEVKIT_E_ACCESS_DENIED : S_OK; };
    };
    EXPECT_FALSE(Run(refuse("Readme.txt")));
    EXPECT_TRUE(Saw("ERROR: Can't copy file Readme.txt. <Access denied>"));
    EXPECT_TRUE(Saw("ERROR: 1 files were not synchronized; the next run tries them again"));
    EXPECT_EQ(counts.failed, 1);
    // A failed new file gets no entry, so the next run sees it as never sent.
    EXPECT_EQ(database.count("Readme.txt"), 0u);
    EXPECT_EQ(database.size(), 2u) << "the others are saved";
    EXPECT_FALSE(fs::exists(OnConsole(kSyncLockFile)));

    ASSERT_TRUE(Run());
    EXPECT_EQ(counts.sent, 1) << "only the file that failed";
    // Copied by value, because the next Run overwrites the database member.
    const SyncEntry sent = database.at("Readme.txt");

    // A changed file whose send fails keeps its old entry.
    Touch("Readme.txt");
    Touch("Scripts/Sounds.zintvs");
    // Both files are due but only the script is refused. The text file must get its new time
    // although the run as a whole fails.
    EXPECT_FALSE(Run(refuse("Sounds.zintvs")));
    EXPECT_TRUE(Saw("ERROR: Can't copy file Scripts\\Sounds.zintvs"));
    EXPECT_FALSE(fs::exists(fs::path(game) / "Scripts/Sounds.zintvs.tmp"));
    EXPECT_NE(database.at("Readme.txt").timeLow, sent.timeLow);
    ASSERT_TRUE(Run());
    // The text file was recorded last time, so only the script, whose entry still has the old
    // time, is sent now.
    EXPECT_EQ(counts.sent, 1);
    EXPECT_TRUE(Saw("Converting file: Scripts\\Sounds.zintvs..."));

    // The database is sent under a temporary name: when that fails the old one stays whole.
    const Bytes before = ReadBytes(OnConsole(kSyncDatabaseFile).string());
    Touch("Readme.txt");
    // The game files get through and only the database send is refused, so the run fails after its
    // copies were made.
    EXPECT_FALSE(Run(refuse("__temp_xpdb")));
    EXPECT_TRUE(Saw("ERROR: Can't save xbox database: <Access denied>"));
    EXPECT_EQ(ReadBytes(OnConsole(kSyncDatabaseFile).string()), before);
    EXPECT_FALSE(fs::exists(OnConsole("__temp_xpdb.tmp")));
    EXPECT_FALSE(fs::exists(OnConsole(kSyncLockFile)));
    ASSERT_TRUE(Run());
    // The old database still holds the old time of Readme.txt, so the file counts as changed
    // although the console already has its new contents.
    EXPECT_EQ(counts.sent, 1) << "the next run sends the file again";
}

// The console forms are made in the run's own folder: files of the user's beside a converted source,
// whatever their names, are neither overwritten nor removed, also when the conversion fails; nothing
// of the run is left in the game folder.
TEST_F(SyncTest, ConversionsLeaveTheUsersFilesBesideTheSourceAlone)
{
    // One source that converts and one that doesn't, each with a user's file named as the source
    // plus ".tmp", the name a converter writing beside its source might use.
    const Bytes script = SmallScript();
    Put("Scripts/ok.zintvs", std::string(script.begin(), script.end()));
    Put("Scripts/ok.zintvs.tmp", "the user's notes");
    Put("Scripts/bad.zintvs", "not a script");
    Put("Scripts/bad.zintvs.tmp", "kept too");
    // Names of files and folders below the game folder. They are sorted because directory
    // iteration has no fixed order, and the two listings are compared element by element.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(game))
            names.push_back(fs::relative(e.path(), game).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    // The second run starts from the database of the first. The bad script fails again, because a
    // file that was not sent gets no entry.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(Run()) << "bad.zintvs does not convert";
        EXPECT_TRUE(Saw("ERROR: Can't convert file Scripts\\bad.zintvs"));
        EXPECT_EQ(ReadFileBytes((fs::path(game) / "Scripts/ok.zintvs.tmp").string()), "the user's notes");
        EXPECT_EQ(ReadFileBytes((fs::path(game) / "Scripts/bad.zintvs.tmp").string()), "kept too");
        EXPECT_EQ(listing(), before);
    }
    EXPECT_EQ(ReadFileBytes(OnConsole("Scripts/ok.zintvs").string()).substr(4, 4), std::string("\0\0\x02\0", 4));
    EXPECT_FALSE(fs::exists(OnConsole("Scripts/ok.zintvs.tmp"))) << "no converter takes .tmp";
    EXPECT_FALSE(fs::exists(OnConsole("Scripts/bad.zintvs")));
}

// A database entry of the file form.
Bytes Entry(const std::string& path, uint32_t claimed = 0)
{
    // Three 32-bit words, the path length with its closing zero, the path and the zero: "Gone.txt"
    // gives a length of 9. A claimed value other than 0 replaces the true length to make a damaged
    // entry.
    return U32(1) + U32(2) + U32(3) + U32(claimed ? claimed : uint32_t(path.size() + 1)) + T(path) + Bytes{0};
}

// Each case is first parsed on its own and then put on a console for a full run, to show that
// damage costs entries but never deletes a file outside the console's game folder.
TEST_F(SyncTest, DamagedDatabasesLoadWhatTheyCanAndNeverReachOutside)
{
    const Bytes header = U32(kSyncDatabaseMagic) + U32(kSyncDatabaseVersion);
    // Entries is how many must survive. Those read before a cut or an oversized length are kept,
    // and a path that leaves the folder is skipped while the entry after it still loads. The
    // claimed length 0x7FFFFFF0 is the 2147483632 of the message.
    const struct {
        const char* what;
        Bytes file;
        size_t entries;
        const char* warning;
    } cases[] = {
        {"wrong magic", U32(0x12345678) + U32(1) + Entry("Gone.txt"), 0,
         "WARNING: Can't load xbox database create default: <No error>"},
        {"header only", Bytes(header.begin(), header.begin() + 6), 0, "WARNING: Can't load xbox database create default"},
        {"truncated entry", header + Entry("Gone.txt") + Bytes{1, 2, 3}, 1, "ends inside an entry header"},
        {"oversized length", header + Entry("Gone.txt") + Entry("Other.txt", 0x7FFFFFF0), 1, "claims 2147483632 path bytes"},
        {"parent folder", header + Entry("..\\..\\outside.txt") + Entry("Gone.txt"), 1, "is not a path inside"},
        {"absolute", header + Entry("/outside.txt") + Entry("C:\\outside.txt"), 0, "is not a path inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncEntries entries;
        // The result is not checked, since the number of entries saved is what matters here.
        ParseSyncDatabase(c.file, entries, "db");
        EXPECT_EQ(entries.size(), c.entries);

        // Each case needs a console of its own: the case before left a repaired database and
        // copied files behind.
        fs::remove_all(kit);
        fs::create_directories(OnConsole(""));
        WriteBytes(OnConsole(kSyncDatabaseFile).string(), c.file);
        WriteBytes(OnConsole("Gone.txt").string(), T("old"));
        // From kit/devkit/game the path "..\..\outside.txt" leads to this file in kit. The next
        // line puts another one a folder higher, beside kit.
        WriteFileBytes((fs::path(kit) / "outside.txt").string(), "keep");
        WriteFileBytes((fs::path(root.path) / "outside.txt").string(), "keep");
        // A damaged database is only a warning, so the run must still succeed.
        ASSERT_TRUE(Run());
        EXPECT_TRUE(Saw(c.warning));
        EXPECT_TRUE(fs::exists(fs::path(kit) / "outside.txt"));
        EXPECT_TRUE(fs::exists(root.path / "outside.txt"));
        // Gone.txt is on the console but not on the PC. It is deleted only when its entry was
        // loaded; without one the run knows nothing of the file and leaves it.
        EXPECT_EQ(fs::exists(OnConsole("Gone.txt")), c.entries == 0) << "a loaded entry of a vanished file is deleted";
        SyncEntries stored;
        ASSERT_TRUE(ParseSyncDatabase(ReadBytes(OnConsole(kSyncDatabaseFile).string()), stored, "db"));
        // The run writes a whole database again: the three game files, without the entry of
        // Gone.txt.
        EXPECT_EQ(stored.size(), 3u);
    }
}

TEST_F(SyncTest, TheConsoleFolderComesFromXboxDir)
{
    // Both variables are global, so their values are copied here and put back at the end. The
    // checks between are EXPECT, so one that fails doesn't skip the restoring.
    const std::string oldXbox = g_xboxdir.GetString(), oldGame = g_gamedir.GetString();
    // A good value is the console, a colon and the console directory, with or without a closing
    // backslash. A value that lacks the directory is refused.
    const struct {
        std::string value;
        bool ok;
    } cases[] = {
        {kit + ":devkit:\\game\\", true},
        {kit + ":devkit:\\game", true},
        {kit, false},
        {kit + ":", false},
    };
    g_gamedir.SetString((game + "/").c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A collector for each value, so that the error of one cannot satisfy the check of
        // another.
        ScopedCollect collect;
        g_xboxdir.SetString(c.value.c_str());
        EXPECT_EQ(CreateXBoxSynchronizer()->CheckProjectDirs(), c.ok);
        EXPECT_EQ(collect.Saw("ERROR: Bad xbox project dir: " + c.value), !c.ok);
    }
    // The call does more than check the setting: the good values led to a synchronisation, which
    // put the file here.
    EXPECT_TRUE(fs::exists(OnConsole("Readme.txt")));
    g_xboxdir.SetString(oldXbox.c_str());
    g_gamedir.SetString(oldGame.c_str());
}

} // namespace
} // namespace Zint::Test
