// Start-up runs the editor start script "editor:scripts\editor.lua" from the program's folder, and
// what the script prints reaches the log; a failing start script is logged and start-up goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder holding a copy of the editor, an empty profile folder
// and a start script. RunWith writes the script, runs the program to its end and returns the whole
// log, which the tests then search for texts and their order. The destructor deletes the folder,
// so the log must be read before that.
struct StartScriptRun {
    fs::path root, bin;
    StartScriptRun()
    {
        std::string tmpl = (fs::temp_directory_path() / "zint_startscript_XXXXXX").string();
        root = mkdtemp(tmpl.data());
        bin = root / "bin";
        fs::create_directories(bin / "scripts");
        fs::create_directories(root / "config");
        fs::copy_file(QUORIN_EDITOR_BINARY, bin / "QuorinEditor");
    }
    ~StartScriptRun() { fs::remove_all(root); }
    std::string RunWith(const std::string& script) const
    {
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // the editor starts.
        std::ofstream(bin / "scripts" / "editor.lua") << script;
        std::ofstream(root / "lsan.supp") << "leak:VFS_AddResourceFile\n";
        const std::string command = "cd '" + root.string() + "' && env LSAN_OPTIONS=suppressions='" + (root / "lsan.supp").string() +
                                    "' XDG_CONFIG_HOME='" + (root / "config").string() + "' '" + (bin / "QuorinEditor").string() +
                                    "' </dev/null >/dev/null 2>&1";
        // EXPECT, because ASSERT cannot be used in a function that returns a value; the log is
        // still returned after a failed run.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(bin / "editor.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(StartScript, PrintReachesTheLog)
{
    StartScriptRun run;
    // v.y is 2, so the log must hold "start script 2".
    const std::string log = run.RunWith("local v = vector(1, 2, 3)\nprint('start script ' .. tostring(v.y))\n");
    const size_t ready = log.find("Script manager ready");
    const size_t printed = log.find("start script 2");
    ASSERT_NE(ready, std::string::npos) << log;
    ASSERT_NE(printed, std::string::npos) << log;
    EXPECT_LT(ready, printed);
    EXPECT_NE(log.find("Start-up done", printed), std::string::npos);
}

TEST(StartScript, FailingScriptIsLoggedAndStartUpGoesOn)
{
    StartScriptRun run;
    const std::string log = run.RunWith("print('before')\nerror('stop here')\nprint('after')\n");
    EXPECT_NE(log.find("before"), std::string::npos) << log;
    EXPECT_NE(log.find("ScriptError: stop here"), std::string::npos) << log;
    // The newline limits the match to text ending a line, as the script's last print would.
    EXPECT_EQ(log.find("after\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Start-up done"), std::string::npos) << log;
}

} // namespace
