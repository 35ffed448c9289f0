// Feeds arbitrary bytes to the console: as one line to the argument splitter and its typed getters,
// and as a command file run through Arkive against a command that reads every argument.
#include "Arkive/Arkive.h"
#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void ReadAll(Zint::ParseArgs& args, Zint::OutputDevice*, int)
{
    char buf[64];
    for (int i = 0; i <= args.GetNumArgs(); ++i) {
        args.GetArg(i);
        args.GetInt(i);
        args.GetFloat(i);
        args.GetBool(i);
        args.GetQuotedString(i, buf, sizeof buf);
        args.GetWord(i, buf, sizeof buf);
    }
}

Zint::ConCommand s_read("fz", ReadAll);
Zint::ConCommand s_file("fzfile", [](Zint::ParseArgs&, Zint::OutputDevice* out, int) {
    Zint::ExecuteCommandFile("fuzz_commands.cfg", out);
});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (VFS_Init(), true);
    (void)ready;
    Zint::Fuzz::KeepQuiet();
    Zint::OutputDevice* const quiet = Zint::GetOutputDevice();

    const std::string text(reinterpret_cast<const char*>(data), size);
    Zint::ParseArgs small(4, 16);
    small.Parse(text.c_str());
    ReadAll(small, nullptr, 0);
    Zint::ExecuteCommand(("fz " + text.substr(0, text.find('\0'))).c_str(), quiet);

    // The bytes as a command file; "fzfile" lines in it run the file again, up to the nesting cap.
    std::string file = text;
    if (!VFS_AddMemoryFile("fuzz_commands.cfg", file.data(), int(file.size())))
        return 0;
    Zint::ExecuteCommandFile("fuzz_commands.cfg", quiet);
    VFS_RemoveMemoryFile("fuzz_commands.cfg", 0);
    return 0;
}
