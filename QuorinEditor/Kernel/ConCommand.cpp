// Console commands, argument splitting and command files.
#include "Kernel/ConCommand.h"

#include "Arkive/Arkive.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScriptFormat.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Zint {

// ---------------------------------------------------------------------------------------------------
// ParseArgs

ParseArgs::ParseArgs(int slots, int bufferSize)
    : m_args(std::make_unique<char*[]>(size_t(slots > 0 ? slots : 1))),
      m_buffer(std::make_unique<char[]>(size_t(bufferSize > 1 ? bufferSize : 2))),
      m_slots(slots > 0 ? slots : 1), m_bufferSize(bufferSize > 1 ? bufferSize : 2)
{
}

// Splits the line in place: the arguments are pointers into m_buffer, each ended by a terminator
// written over the character after it. For example, `say "a b" c` gives three arguments: say, "a
// b" with its quotes, and c. A quote inside an argument is not special, so `a"b c` splits at the
// blank.
int ParseArgs::Parse(const char* str)
{
    m_nNumArgs = 0;
    if (!ZINT_CHECK(str))
        return 0;
    // The copy is what makes splitting possible, since terminators are written into it and the
    // caller's line stays untouched.
    StringCopyN(m_buffer.get(), str, m_bufferSize);
    char* p = m_buffer.get();
    // Taken before any terminator is written; a later strlen would stop at the end of the first
    // argument.
    char* const end = p + std::strlen(p);
    while (p < end && *p == ' ')
        ++p;
    // The slot test keeps m_args within its allocation; text left over once the slots are full is
    // ignored.
    while (p < end && m_nNumArgs < m_slots) {
        char* start = p;
        if (*p == '"' || *p == '\'') {
            char* close = std::strchr(p + 1, *p);
            p = close ? close + 1 : end;
        } else {
            while (p < end && *p != ' ')
                ++p;
        }
        m_args[size_t(m_nNumArgs++)] = start;
        if (p < end)
            *p++ = '\0';
        while (p < end && *p == ' ')
            ++p;
    }
    return m_nNumArgs;
}

bool ParseArgs::CheckArg(int arg) const
{
    return ZINT_CHECK_TEXT(arg >= 0 && arg < m_nNumArgs, "arg >= 0 && arg < m_nNumArgs");
}

const char* ParseArgs::GetArg(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_nNumArgs, "i < m_nNumArgs"))
        return "";
    return m_args[size_t(i)];
}

// Decimal text is clamped to the int range, while hexadecimal keeps its 32-bit pattern, so
// "0xFFFFFFFF" reads as -1. Only the second character selects hexadecimal: "-0x10" is parsed as
// decimal and stops at the x, giving 0.
int ParseArgs::GetInt(int arg) const
{
    if (!CheckArg(arg))
        return 0;
    const char* s = m_args[size_t(arg)];
    // With a first character present, s[1] is at worst the terminator and can be read.
    if (!s[0])
        return 0;
    if (s[1] == 'x' || s[1] == 'X')
        return int(uint32_t(std::strtoul(s, nullptr, 16)));
    long long v = std::strtoll(s, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

float ParseArgs::GetFloat(int arg) const
{
    if (!CheckArg(arg))
        return 0.0f;
    return std::strtof(m_args[size_t(arg)], nullptr);
}

// Just the first character is compared with '1', so "10" is true, while "2" and "on" are false.
bool ParseArgs::GetBool(int arg) const
{
    if (!CheckArg(arg))
        return false;
    const char* s = m_args[size_t(arg)];
    while (*s == ' ')
        ++s;
    return *s == '1' || StringEqualsNoCase(s, "true");
}

const char* ParseArgs::GetQuotedString(int arg, char* buffer, int size) const
{
    if (!CheckArg(arg) || !buffer || size <= 0)
        return nullptr;
    const char* s = m_args[size_t(arg)];
    while (*s == ' ')
        ++s;
    if (*s != '"' && *s != '\'')
        return nullptr;
    const char* close = std::strchr(s + 1, *s);
    if (!close)
        return nullptr;
    const size_t length = size_t(close - s - 1);
    // Text that does not fit is refused, not cut, and the buffer stays unwritten. `"abc"` has
    // length 3 and needs a size of at least 4.
    if (length > size_t(size - 1))
        return nullptr;
    std::memcpy(buffer, s + 1, length);
    buffer[length] = '\0';
    return buffer;
}

const char* ParseArgs::GetWord(int arg, char* buffer, int size) const
{
    if (!CheckArg(arg) || !buffer || size <= 0)
        return nullptr;
    const char* s = m_args[size_t(arg)];
    while (*s == ' ')
        ++s;
    size_t length = 0;
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed. Parse
    // splits at spaces alone, so a tab can sit inside an argument; it ends the word here.
    while (uint8_t(s[length]) >= '!' && uint8_t(s[length]) < 0x80)
        ++length;
    if (length == 0 || length > size_t(size - 1))
        return nullptr;
    std::memcpy(buffer, s, length);
    buffer[length] = '\0';
    return buffer;
}

// One shared instance: a command that runs another line through ExecuteCommand has its own
// arguments overwritten, and must copy what it still needs beforehand.
ParseArgs& GetConsoleArgs()
{
    static ParseArgs args(32, 1024);
    return args;
}

// ---------------------------------------------------------------------------------------------------
// Commands

namespace {

// Constant-initialised, because global commands link themselves in during static initialisation,
// in no fixed order between source files.
constinit ConCommand* s_head = nullptr;
constinit ConCommand* s_tail = nullptr;

} // namespace

// The name and help pointers are kept, not copied, so both texts must outlive the command.
ConCommand::ConCommand(const char* name, ConCommandFunc func, const char* help, int user)
    : m_name(name ? name : ""), m_help(help), m_func(func), m_user(user)
{
    ZINT_ASSERT(name);
    ZINT_ASSERT(m_func);
    m_prev = s_tail;
    (s_tail ? s_tail->m_next : s_head) = this;
    s_tail = this;
}

ConCommand::~ConCommand()
{
    (m_prev ? m_prev->m_next : s_head) = m_next;
    (m_next ? m_next->m_prev : s_tail) = m_prev;
}

ConCommand* ConCommand::GetFirst() { return s_head; }

// Names are not checked for duplicates when commands link in; the one constructed first is found.
ConCommand* ConCommand::Find(const char* name)
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (ConCommand* c = s_head; c; c = c->m_next)
        if (StringEqualsNoCase(c->m_name, name))
            return c;
    return nullptr;
}

void ConCommand::Run(ParseArgs& args, OutputDevice* device) const
{
    if (m_func)
        m_func(args, device, m_user);
}

void ExecuteCommand(const char* line, OutputDevice* device)
{
    if (!line || !*line)
        return;
    ParseArgs& args = GetConsoleArgs();
    // A line of blanks alone yields no arguments, and GetArg(0) would then report a bad index.
    if (args.Parse(line) == 0)
        return;
    if (ConCommand* command = ConCommand::Find(args.GetArg(0)))
        command->Run(args, device ? device : GetOutputDevice());
}

namespace {

// The name a running command file is known by: its host path with "." and ".." parts, doubled
// separators and links resolved, so that every spelling of one file is the same file.
std::string CommandFileKey(const std::string& path)
{
    const std::string host = HostPath(path);
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist, and the error code overload
    // reports failure without throwing. On failure the plain host path serves as the key.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(host, error);
    return error ? host : canonical.string();
}

} // namespace

void ExecuteCommandFile(const char* strFile, OutputDevice* device)
{
    if (!ZINT_CHECK(strFile))
        return;
    // Copied into a string because strFile may point into the shared console arguments, which the
    // first line run below overwrites. strFile must not be used after the loop starts.
    const std::string path = ResolvePath(strFile);
    // A file that is already running (it runs itself, directly or through others, under any spelling
    // of its name) is not run again, chains of different files stop at a depth of 16, and one outermost
    // file runs at most 256 files in all (files that each run the next several times would not end).
    constexpr size_t kMaxNesting = 16;
    constexpr int kMaxFilesPerRun = 256;
    static std::vector<std::string> s_running;
    static int s_filesThisRun = 0;
    // Nothing running means this is the outermost file, so the count starts afresh; nested calls
    // keep adding to it.
    if (s_running.empty())
        s_filesThisRun = 0;
    const std::string real = CommandFileKey(path);
    for (const std::string& running : s_running) {
        if (StringEqualsNoCase(running.c_str(), real.c_str())) {
            LogPrint("WARNING: Command file runs itself <%s>", strFile);
            return;
        }
    }
    // The list holds the files already running, so 16 entries refuse a seventeenth level.
    if (s_running.size() >= kMaxNesting) {
        LogPrint("WARNING: Command files nested too deeply <%s>", strFile);
        return;
    }
    if (++s_filesThisRun > kMaxFilesPerRun) {
        // True for the 257th file alone, so the warning appears once however many more are
        // refused.
        if (s_filesThisRun == kMaxFilesPerRun + 1)
            LogPrint("WARNING: Command files ran %d files, <%s> and the files after it are not run", kMaxFilesPerRun,
                     strFile);
        return;
    }
    // The destructor removes the entry on every way out, including a failed open. Nested calls
    // finish before their caller, so the last entry is the right one to remove.
    struct Running {
        explicit Running(const std::string& p) { s_running.push_back(p); }
        ~Running() { s_running.pop_back(); }
    } running(real);
    IFileStream* stream = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING);
    if (!stream) {
        LogPrint("WARNING: Can't open command file <%s>", strFile);
        return;
    }
    // The lines are copied out first: a command may open or close files, this one included.
    std::string text(stream->GetSize(), '\0');
    // A failed read leaves the text empty, and no line of the file runs.
    if (!text.empty() && stream->Read(text.data(), uint32_t(text.size())) != 1)
        text.clear();
    VFS_CloseFile(stream);

    constexpr size_t kMaxLine = 255;
    size_t pos = 0;
    while (pos < text.size()) {
        // CR alone is searched for and the byte after it is skipped unread, so lines must end in
        // CR LF. With "a\r\nb" the first pass moves pos to 3; the second finds no CR, takes "b" up
        // to the end, and sets pos to 6, which ends the loop.
        size_t cr = text.find('\r', pos);
        size_t end = cr == std::string::npos ? text.size() : cr;
        // The cut affects the copy only; pos advances from the real line end, so the remainder is
        // never run as a line of its own.
        std::string line = text.substr(pos, std::min(end - pos, kMaxLine));
        pos = end + 2; // the CR and LF
        const char* s = line.c_str();
        while (*s == ' ')
            ++s;
        // Comments are recognised at the start of a line only; a ';' after a command is passed on
        // as an argument.
        if (!*s || *s == ';' || (s[0] == '/' && s[1] == '/'))
            continue;
        // The command may call ExecuteCommandFile again, which is how nesting arises.
        ExecuteCommand(line.c_str(), device);
    }
}

} // namespace Zint
