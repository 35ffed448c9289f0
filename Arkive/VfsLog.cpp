// Library-wide conventions: the global error code, the log, initialisation, shut-down and the report.
#include "Arkive/VfsGlobals.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "Platform/win32/HostFile.h"

namespace Zint::Vfs {
namespace {

// The path is kept because Emit reopens the file for each line. g_logFile is set only once
// VFS_SetLog has created the file.
std::string g_logPath;
bool g_logFile = false;
VFS_LogHandler g_logHandler = nullptr;

// Indexed by error code, so the order must follow the code values. The bound of 15 in VFS_Error
// has to change together with this table.
const char* const kErrorNames[] = {
    "VFS_OK", "VFS_ERROR_NO_MEM", "VFS_ERROR_NULL_PTR", "VFS_ERROR_NOT_INITIALIZED_YET",
    "VFS_ERROR_ALREADY_INITIALIZED", "VFS_ERROR_ALREADY_EXISTS", "VFS_ERROR_NOT_FOUND",
    "VFS_ERROR_INVALID_PARAMETER", "VFS_ERROR_GENERIC", "VFS_ERROR_PERMISSION_DENIED", "VFS_ERROR_IN_USE",
    "VFS_ERROR_NOT_AN_ARCHIVE", "VFS_ERROR_ROOT_PATH_NOT_VALID", "VFS_ERROR_READ", "VFS_ERROR_WRITE",
};

const char kDashes[] =
    "--------------------------------------------------------------------------------";

// asctime text of the local time (ends with '\n').
std::string LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    if (!asctime_r(&tm, buf))
        return "?\n";
    return buf;
}

// The handler gets the line without a newline; the file gets one added. Opening and closing around
// each line means that it has been handed to the system before the call returns.
void Emit(const char* line)
{
    if (g_logHandler)
        g_logHandler(line);
    if (g_logFile) {
        if (FILE* f = HostOpen(g_logPath.c_str(), "at")) {
            std::fputs(line, f);
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
}

} // namespace

State& G()
{
    // Built on first use, so code that runs during static initialisation elsewhere can already
    // call G().
    static State s;
    return s;
}

bool LogOn() { return g_logFile || g_logHandler; }

} // namespace Zint::Vfs

using namespace Zint::Vfs;

// Stores the code whether or not logging is on, and returns 0 so that a failing function can end
// with "return VFS_Error(...)".
int VFS_Error(int code, const char* info)
{
    G().errorCode = uint32_t(code);
    if (LogOn()) {
        // Codes outside the table get a fixed name instead of an index past its end.
        const char* name = (code >= 0 && code < 15) ? kErrorNames[code] : "VFS_ERROR_UNDEFINED";
        VFS_Log("[!] ERROR: Code( %s ), Info( %s )", name, info ? info : "?");
    }
    return 0;
}

uint32_t VFS_GetErrorCode() { return G().errorCode; }

// Major version in the high 16 bits and minor in the low 16: 0x20000 prints as 2.0.
uint32_t VFS_GetVersion() { return 0x20000; }

void VFS_SetLogHandler(VFS_LogHandler handler) { g_logHandler = handler; }

// Switches file logging off first, so a null path or a file that cannot be created leaves it off.
// An existing file is emptied before the header goes in.
void VFS_SetLog(const char* path)
{
    g_logFile = false;
    g_logPath.clear();
    if (!path)
        return;
    FILE* f = Zint::HostOpen(path, "wt");
    if (!f)
        return;
    const uint32_t v = VFS_GetVersion();
    // The time text ends with its own newline, so the closing dashes follow it directly in the
    // format.
    std::fprintf(f, "%s\n VFS System version %u.%u. Log file created on %s%s\n\n", kDashes, v >> 16,
                 v & 0xFFFF, LocalTimeText().c_str(), kDashes);
    std::fclose(f);
    g_logPath = path;
    g_logFile = true;
}

void VFS_Log(const char* format, ...)
{
    if (!LogOn() || !format)
        return;
    // Measure first, then format: the line is logged whole whatever its length.
    char small[2048];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass over the arguments needs its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n leaves out the terminator: 2047 characters still fit in the 2048 bytes, while 2048 go to
    // the heap buffer of 2049.
    if (size_t(n) < sizeof small) {
        va_end(copy);
        Emit(small);
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    Emit(big.data());
}

int VFS_Init()
{
    if (G().initialised)
        return VFS_Error(VFS_ERROR_ALREADY_INITIALIZED, nullptr);
    VFS_Log("[A] Initialize VFS System");
    G().initialised = true;
    return 1;
}

int VFS_IsInit() { return G().initialised ? 1 : 0; }

// The order matters. The dump comes first, while the lists are still filled. Streams close before
// the memory records and archives they point into are deleted. The log file is switched off last,
// so the steps before it are logged.
int VFS_Shutdown()
{
    State& s = G();
    if (!s.initialised)
        return VFS_Error(VFS_ERROR_NOT_INITIALIZED_YET, nullptr);
    VFS_Log("[A] Shutdown VFS\n");
    VFS_DumpInfo();
    VFS_Log("[I] Close open files.");
    VFS_CloseAllFiles();
    if (!s.memoryFiles.empty()) {
        VFS_Log("[I] Close memory files.");
        for (MemoryFileRecord* m : s.memoryFiles) {
            VFS_Log("[I] Close memory file (%s)", m->name.c_str());
            delete m;
        }
        s.memoryFiles.clear();
    }
    if (!s.archives.empty()) {
        VFS_Log("[I] Close resource files.");
        for (IResourceFile* a : s.archives) {
            VFS_Log("[I] Close resource file (%s)", a->GetName() ? a->GetName() : "");
            delete a;
        }
        s.archives.clear();
    }
    if (!s.rootPaths.empty()) {
        VFS_Log("[I] Remove path list.");
        s.rootPaths.clear();
    }
    // The index would otherwise refer to a list that is now empty.
    s.primaryRoot = 0;
    s.initialised = false;
    // Ends the file log; a log handler stays installed.
    VFS_SetLog(nullptr);
    return 1;
}

// Writes the roots, archives, memory files and open files through VFS_Log. Without a log it
// returns before formatting anything.
void VFS_DumpInfo()
{
    if (!LogOn())
        return;
    State& s = G();
    std::string when = LocalTimeText();
    // VFS_Log ends the line itself, so the newline from asctime would leave a blank one.
    if (!when.empty() && when.back() == '\n')
        when.pop_back();
    VFS_Log("%s", kDashes);
    VFS_Log(" VFS System Dump Report on %s", when.c_str());
    VFS_Log("%s\n", kDashes);
    VFS_Log("%s", kDashes);
    VFS_Log("                            R O O T    P A T H");
    VFS_Log("%s\n", kDashes);
    VFS_Log("         Number of root path:    %d", int(s.rootPaths.size()));
    int i = 0;
    for (const std::string& p : s.rootPaths)
        VFS_Log("                           %d:    %s", i++, p.c_str());
    VFS_Log("            Active root path:    %d\n", int(s.primaryRoot));
    VFS_Log("%s", kDashes);
    VFS_Log("                         R E S O U R C E    F I L E S");
    VFS_Log("%s\n", kDashes);
    i = 0;
    for (IResourceFile* a : s.archives)
        VFS_Log("                           %d: %s", i++, a->GetName() ? a->GetName() : "");
    VFS_Log(" ");
    VFS_Log("%s", kDashes);
    VFS_Log("                           M E M O R Y    F I L E S");
    VFS_Log("%s\n", kDashes);
    if (!s.memoryFiles.empty()) {
        VFS_Log("    Index        Size      Address     Filename");
        VFS_Log("  ----------  ----------  ----------  --------------------------------------- ");
        i = 0;
        for (MemoryFileRecord* m : s.memoryFiles)
            VFS_Log("   %08d    %08u   %p  %s", i++, m->size, static_cast<void*>(m->data), m->name.c_str());
        VFS_Log(" ");
    }
    VFS_Log("%s", kDashes);
    VFS_Log("                           O P E N E D    F I L E S");
    VFS_Log("%s\n", kDashes);
    if (!s.openFiles.empty()) {
        VFS_Log("    Index        Size      ClassID     Refcount    Filename");
        VFS_Log("  ----------  ----------  ----------  ----------  --------------------------- ");
        i = 0;
        for (IFileStream* f : s.openFiles) {
            const uint32_t id = f->GetClassID();
            // Any class id other than memory or archive is listed as a disk file.
            const char* kind = id == VFS_CLASS_MEMORY ? "memory" : id == VFS_CLASS_ARCHIVE ? "archive" : "standart";
            VFS_Log("   %08d    %08u   %-10s   %08u   %s", i++, f->GetSize(), kind, f->GetRefCount(),
                    f->GetName() ? f->GetName() : "");
        }
        VFS_Log(" ");
    } else {
        VFS_Log("   No open files. ");
    }
    VFS_Log("%s", kDashes);
    VFS_Log(" End of VFS System Dump Report");
    VFS_Log("%s\n", kDashes);
}
