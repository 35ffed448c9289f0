// Console commands: named callbacks run by a line of text, and the argument splitter they share.
//
// Commands are global objects that link themselves into one list (in construction order). A line is
// split by `ParseArgs`; the command named by the first argument (without regard to case) is called
// with the arguments, an output device and its user value.
#pragma once

#include <memory>

namespace Zint {

class OutputDevice;

// Splits a line into arguments. Blanks (spaces) separate them; an argument starting with a double
// or single quote runs to the matching quote (kept in the argument) or to the end of the line. The
// line is copied into the buffer (cut to its size - 1), and arguments beyond the slot count are
// dropped. The arguments stay valid until the next Parse.
class ParseArgs {
public:
    explicit ParseArgs(int slots = 32, int bufferSize = 1024);
    ParseArgs(const ParseArgs&) = delete;
    ParseArgs& operator=(const ParseArgs&) = delete;

    int Parse(const char* str);
    int GetNumArgs() const { return m_nNumArgs; }

    // Each accessor checks the index; an index out of range reads "", 0, false or null.
    const char* GetArg(int i) const;
    int GetInt(int arg) const;             // "0x1F" (second character x or X) as hexadecimal
    float GetFloat(int arg) const;
    bool GetBool(int arg) const;           // "1..." or "true" (any case), after leading blanks
    // The text between the argument's quotes; null when it is not quoted, not closed or too long.
    const char* GetQuotedString(int arg, char* buffer, int size) const;
    // The first run of characters '!' and up (ASCII) after leading blanks; null when empty or too long.
    const char* GetWord(int arg, char* buffer, int size) const;

private:
    bool CheckArg(int arg) const;

    int m_nNumArgs = 0;
    std::unique_ptr<char*[]> m_args;
    std::unique_ptr<char[]> m_buffer;
    int m_slots;
    int m_bufferSize;
};

using ConCommandFunc = void (*)(ParseArgs& args, OutputDevice* device, int user);

class ConCommand {
public:
    ConCommand(const char* name, ConCommandFunc func, const char* help = nullptr, int user = 0);
    ~ConCommand();
    ConCommand(const ConCommand&) = delete;
    ConCommand& operator=(const ConCommand&) = delete;

    static ConCommand* Find(const char* name);
    static ConCommand* GetFirst();
    ConCommand* GetNext() const { return m_next; }

    const char* GetName() const { return m_name; }
    const char* GetHelp() const { return m_help; }
    int GetUser() const { return m_user; }
    void Run(ParseArgs& args, OutputDevice* device) const;

private:
    const char* m_name;
    const char* m_help;
    ConCommandFunc m_func;
    int m_user;
    ConCommand* m_next = nullptr;
    ConCommand* m_prev = nullptr;
};

// The console's argument list (32 slots, a 1024-byte line), reused for every line.
ParseArgs& GetConsoleArgs();

// Runs one line; null device means the current output device. Unknown commands do nothing.
void ExecuteCommand(const char* line, OutputDevice* device);
// Runs every line of a command file read through Arkive: CR LF lines of up to 255 characters (the
// rest of a longer line is skipped), ';' and "//" comments, blank lines ignored. A file that does
// not open is skipped silently; a file that is already running is not run again (with a warning),
// and chains of command files stop at a depth of 16.
void ExecuteCommandFile(const char* strFile, OutputDevice* device);

} // namespace Zint
