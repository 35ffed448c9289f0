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

// Each run owns a fresh temporary folder that holds its documents, console lines, profile and
// output. The folder goes away with the object, so results must be read before then.
struct ProgramRun {
    fs::path root;
    ProgramRun() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "zint_script_XXXXXX").string();
        root = mkdtemp(tmpl.data());
    }
    ~ProgramRun() {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string Path(const char* name) const { return (root / name).string(); }
    // Runs the program with `args` (no display, its own profile folder); its exit status.
    int Run(const std::string& args) const {
        // The program starts inside the run's folder, so plain file names in args are found there.
        // args is not quoted, so the shell splits it into words. Input comes from /dev/null, so
        // the program cannot wait for a keyboard, and each run overwrites out.txt.
        const std::string command = "cd '" + root.string() + "' && env DISPLAY= WAYLAND_DISPLAY= XDG_CONFIG_HOME='" +
                                    (root / "config").string() + "' '" + ZINTSCRIPT_BINARY + "' " + args + " > '" +
                                    Path("out.txt") + "' 2>&1 </dev/null";
        // system returns a wait status, in which an exit code of 1 usually shows as 256, so
        // callers should only compare the result with 0.
        return std::system(command.c_str());
    }
    std::string Output() const { return ReadFile(Path("out.txt")); }
};

} // namespace

TEST(ScriptProgram, EditsAndSavesADocumentFromItsConsoleLines) {
    ProgramRun run;
    // The document is stored big-endian, so that a save which fell back to little-endian would be
    // noticed.
    ASSERT_TRUE(WriteFile(run.Path("doc.zintvs"), SampleScript()->ToBytes(true, false)));
    // The order of the lines matters: the path for a file dialog is given before the command that
    // asks for it, while fields and answers for other dialogs follow their command. Save comes
    // before the format change, so doc.zintvs keeps its byte order and only the copy gets the new
    // one.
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
    // The key was created with type Int2 and no values were entered, so it shows two zeros.
    EXPECT_NE(out.find("    added = 0, 0;\n"), std::string::npos) << out;
    EXPECT_NE(out.find("title: copy.zintvs, modified: no, order: little-endian"), std::string::npos) << out;
    // The search is case-sensitive and covers the whole output, so one console line that reports
    // an error fails the test.
    EXPECT_EQ(out.find("error"), std::string::npos) << out;

    // Saved in the order the file was opened in, then a copy after the format change.
    const std::string big = ReadFile(run.Path("doc.zintvs"));
    // The tag reads "ZTVS" in little-endian data; the reversed letters show that the file was
    // saved big-endian.
    ASSERT_EQ(big.substr(0, 4), "SVTZ");
    Script saved;
    ScriptArchive ar(big.data(), big.size());
    ASSERT_TRUE(saved.LoadArchive(ar, true));
    EXPECT_EQ(saved.Blocks()[1]->Keys().back()->GetName(), "added");
    // Writing the saved tree again in little-endian must give exactly the copy, so the two files
    // differ in byte order and not in content.
    EXPECT_EQ(ReadFile(run.Path("copy.zintvs")), saved.ToBytes(true, true));
}

TEST(ScriptProgram, EveryCommandOfTheTreeAndTheFileMenuFromTheConsole) {
    ProgramRun run;
    ASSERT_TRUE(WriteFile(run.Path("doc.zintvs"), SampleScript()->ToBytes(true, true)));
    // A model file of version 203 without a script: the root chunk with its version word only.
    std::string model = "ZMF1";
    // The chunk size of 4 covers just the version word 203, which makes a model of 12 bytes in
    // all.
    for (uint32_t w : {4u, 203u}) model.append(reinterpret_cast<const char*>(&w), 4);
    ASSERT_TRUE(WriteFile(run.Path("crate.zmf"), model));
    // Later lines build on earlier ones. EditKey gives volume a second value, and select+ adds
    // version to the selection, so the drag moves both keys into Mats. Replace then runs from the
    // root and turns integer 0 into 7.
    ASSERT_TRUE(WriteFile(run.Path("lines.txt"),
                          "con select Materials\n"
                          "cmd ChangeName\nset 1001 Mats\nanswer ok\n"
                          "con select Sounds/volume\n"
                          "cmd EditKey\nclick 1005\nselect 1002 Int\nanswer ok\nanswer ok\n"
                          "con select+ version\n"
                          "con drag Sounds/volume -> Mats\n"
                          "con select flag\nkey Delete\nanswer yes\n"
                          "con select .\ncmd Replace\nset 1001 0\nset 1002 7\nanswer ok\n"
                          "cmd Find\nset 1001 granite\ncheck 1011 1\nanswer ok\n"
                          "con tree\n"
                          "answer " + run.Path("doc.zint") + "\ncmd Save text script\n"
                          "answer " + run.Path("crate.zmf") + "\ncmd Export\n"
                          "cmd New\nanswer no\nanswer yes\n"
                          "answer " + run.Path("crate.zmf") + "\ncmd Import\n"
                          "con status\ncon tree\n"));
    ASSERT_EQ(run.Run("-console lines.txt doc.zintvs"), 0) << run.Output();
    const std::string out = run.Output();
    // volume shows the steps together: 5 gains a new Int of 0, which Replace makes 7. The 0.000 in
    // mix stays, as it is no integer. The star stands on the key that Find reached.
    EXPECT_NE(out.find("root\n  Mats [ 1 ]\n    Stone\n      colour = 1, 2, 3;\n      name = granite; *\n"
                       "    shine = 0.500;\n    volume = 5, 7;\n    version = 2;\n  Sounds\n    loop = true;\n"
                       "    mix = 7, 0.000, true, 7, 7;\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("'Zint Script:' 'Delete key?' -> yes"), std::string::npos) << out;
    EXPECT_NE(ReadFile(run.Path("doc.zint")).find("Mats 1\n{\n  Stone \n"), std::string::npos) << ReadFile(run.Path("doc.zint"));
    // The import reads back what the export wrote into the model.
    EXPECT_NE(out.find("title: crate_zmf, modified: yes"), std::string::npos) << out;
    // The search starts at the title of the imported document. From the beginning it would find
    // the tree printed before the export and prove nothing about the import.
    EXPECT_NE(out.find("  Mats [ 1 ]", out.find("title: crate_zmf")), std::string::npos) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
}

TEST(ScriptProgram, AFileThatIsNoScriptLeavesANewDocument) {
    ProgramRun run;
    ASSERT_TRUE(WriteFile(run.Path("notes.txt"), "just some text, long enough to be read"));
    ASSERT_TRUE(WriteFile(run.Path("lines.txt"), "con status\ncon tree\n"));
    // A document that cannot be read is reported in a message, but the program still takes its
    // console lines and exits with 0.
    ASSERT_EQ(run.Run("-console lines.txt notes.txt"), 0) << run.Output();
    const std::string out = run.Output();
    EXPECT_NE(out.find("'Error:' 'Unknown script identifier'"), std::string::npos) << out;
    // The status line is followed directly by the root, so the new document has the default title
    // and byte order.
    EXPECT_NE(out.find("title: Untitled, modified: no, order: little-endian\nroot\n"), std::string::npos) << out;
    // Without console lines the program ends after its start-up.
    EXPECT_EQ(run.Run("-headless"), 0) << run.Output();
}
