// Command files as "parsefile" runs them (ExecuteCommandFile): the input is the file "main.cfg", or,
// when its first byte is odd, a folder packed as Fuzz::UnpackFolder reads it (files that run each
// other). The lines run through the command table with a "parsefile" of their own, so chains and files
// that run themselves are met; every line must stay inside its file and a chain must stop.
#include "FuzzFiles.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVar.h"
#include "Kernel/Report.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

int g_commandFileLines = 0;

// The editor's "parsefile": the file named by the first argument.
void CommandFileFuzzParseFile(Zint::ParseArgs& args, Zint::OutputDevice* out, int)
{
    char file[256];
    if (args.GetNumArgs() < 2 || !args.GetWord(1, file, sizeof file))
        return;
    Zint::ExecuteCommandFile(file, out);
}

// Any other line: its arguments read every way a command reads them.
void CommandFileFuzzLine(Zint::ParseArgs& args, Zint::OutputDevice*, int)
{
    ++g_commandFileLines;
    char buffer[64];
    for (int i = 0; i < args.GetNumArgs() + 1; ++i) {
        args.GetInt(i);
        args.GetFloat(i);
        args.GetBool(i);
        args.GetWord(i, buffer, int(sizeof buffer));
        args.GetQuotedString(i, buffer, int(sizeof buffer));
    }
}

Zint::ConCommand s_commandFileParse("parsefile", CommandFileFuzzParseFile);
Zint::ConCommand s_commandFileSet("setv", CommandFileFuzzLine);
Zint::ConCommand s_commandFileGet("getv", CommandFileFuzzLine);
Zint::ConCommand s_commandFileEcho("echo", CommandFileFuzzLine);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 20))
        return 0;
    // Relative names in the files are found in the input's own folder, the working folder meanwhile.
    static const std::string s_home = std::filesystem::current_path().string();
    Zint::Fuzz::ScratchFolder folder("command_file");
    if (chdir(folder.Path().c_str()) != 0)
        return 0;
    if (data[0] & 1)
        Zint::Fuzz::UnpackFolder(data + 1, size - 1, folder);
    else
        folder.Put("main.cfg", data + 1, size - 1);
    g_commandFileLines = 0;
    Zint::ExecuteCommandFile((folder.Path() + "main.cfg").c_str(), Zint::GetOutputDevice());
    // Each line runs at most once per file on the chain, and the chain stops at 16 files.
    if (g_commandFileLines > int(size) * 17 + 17)
        std::abort();
    if (chdir(s_home.c_str()) != 0)
        std::abort();
    return 0;
}
