// The ZintScript program run headless on a console file: it opens the document named on its
// command line, takes the lines (clicks on items, commands, dialog fields, answers, saves) and ends
// when they do.
#include "TestDocuments.h"

#include "ZintScript/ScriptArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

namespace {

struct ProgramRun {
    fs::path root;
    ProgramRun() {
        std::string tmpl = (fs::temp_directory_path() / "zint_script_XXXXXX").string();
        root = mkdtemp(tmpl.data());
    }
    ~ProgramRun() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string Path(const char* name) const { return (root / name).string(); }
    // Runs the program with `args` (no display, its own profile folder); its exit status.
    int Run(const std::string& args) const {
        const std::string command = "cd '" + root.string() + "' && env DISPLAY= WAYLAND_DISPLAY= XDG_CONFIG_HOME='" +
                                    (root / "config").string() + "' '" + ZINTSCRIPT_BINARY + "' " + args + " > '" +
                                    Path("out.txt") + "' 2>&1 </dev/null";
        return std::system(command.c_str());
    }
    std::string Output() const { return ReadFile(Path("out.txt")); }
};

} // namespace

TEST(ScriptProgram, EditsAndSavesADocumentFromItsConsoleLines) {
    ProgramRun run;
    ASSERT_TRUE(WriteFile(run.Path("doc.zintvs"), SampleScript()->ToBytes(true, false)));
    ASSERT_TRUE(WriteFile(run.Path("lines.txt"),
                          "con status\n"
                          "con select Sounds/volume\n"
                          "con select+ Sounds/loop\n"
                          "cmd Copy\n"
                          "con select Materials\n"
                          "cmd Paste\n"
                          "con select Sounds\n"
                          "cmd CreateKey\n"
                          "set 1001 added\n"
                          "select 1002 Int2\n"
                          "answer ok\n"
                          "con tree\n"
                          "cmd Save\n"
                          "cmd Format (Little-Endian PC)..\n"
                          "answer " + run.Path("copy.zintvs") + "\n"
                          "cmd Save As...\n"
                          "con status\n"));
    ASSERT_EQ(run.Run("-console lines.txt doc.zintvs"), 0) << run.Output();
    const std::string out = run.Output();
    EXPECT_NE(out.find("title: doc.zintvs, modified: no, order: big-endian"), std::string::npos) << out;
    EXPECT_NE(out.find("  Materials [ 1 ]\n    Stone\n      colour = 1, 2, 3;\n      name = granite;\n    shine = 0.500;\n"
                       "    volume = 5;\n    loop = true;\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    added = 0, 0;\n"), std::string::npos) << out;
    EXPECT_NE(out.find("title: copy.zintvs, modified: no, order: little-endian"), std::string::npos) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;

    // Saved in the order the file was opened in, then a copy after the format change.
    const std::string big = ReadFile(run.Path("doc.zintvs"));
    ASSERT_EQ(big.substr(0, 4), "SVTZ");
    Script saved;
    ScriptArchive ar(big.data(), big.size());
    ASSERT_TRUE(saved.LoadArchive(ar, true));
    EXPECT_EQ(saved.Blocks()[1]->Keys().back()->GetName(), "added");
    EXPECT_EQ(ReadFile(run.Path("copy.zintvs")), saved.ToBytes(true, true));
}

TEST(ScriptProgram, AFileThatIsNoScriptLeavesANewDocument) {
    ProgramRun run;
    ASSERT_TRUE(WriteFile(run.Path("notes.txt"), "just some text, long enough to be read"));
    ASSERT_TRUE(WriteFile(run.Path("lines.txt"), "con status\ncon tree\n"));
    ASSERT_EQ(run.Run("-console lines.txt notes.txt"), 0) << run.Output();
    const std::string out = run.Output();
    EXPECT_NE(out.find("'Error:' 'Unknown script identifier'"), std::string::npos) << out;
    EXPECT_NE(out.find("title: Untitled, modified: no, order: little-endian\nroot\n"), std::string::npos) << out;
    // Without console lines the program ends after its start-up.
    EXPECT_EQ(run.Run("-headless"), 0) << run.Output();
}
