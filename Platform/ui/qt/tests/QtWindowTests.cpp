// The editor program in a real window: a virtual X server started here, the editor on the bundled
// sample game folder, and the window's pixels grabbed from the server checked against the frame the
// view presented.
#include "Platform/ui/qt/QtFrontEnd.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to `limit` for the child to end; its exit status, or -1 while it still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (r < 0) return 255;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

// Ends a child of this test: politely, then for sure.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitFor(pid, 5s) < 0) {
        kill(pid, SIGKILL);
        WaitFor(pid, 5s);
    }
}

// Starts `argv` with the environment `env`, standard input from /dev/null and output to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// A virtual X server on a free display number, for as long as the object lives.
class VirtualDisplay {
public:
    ~VirtualDisplay() { Stop(m_pid); }

    bool Start(const fs::path& dir, std::string& why) {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            why = "Xvfb is not installed";
            return false;
        }
        for (int n = 91; n < 160; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            m_pid = Spawn({xvfb, ":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                          {"PATH=/usr/bin:/bin"}, (dir / "xvfb.log").string());
            // Ready once its socket is there; a server that lost the number to another ends at once.
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < end && !fs::exists(socket) && WaitFor(m_pid, 0ms) < 0)
                std::this_thread::sleep_for(50ms);
            if (fs::exists(socket) && WaitFor(m_pid, 0ms) < 0) {
                m_display = ":" + std::to_string(n);
                return true;
            }
            Stop(m_pid);
            m_pid = -1;
        }
        why = "Xvfb did not start on any free display (see its log)";
        return false;
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& o : overrides)
            if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
        if (!replaced && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder with a copy of the program and its bundled folder, so that its log lands here, and a
// profile naming the sample game folder, as the run script writes it.
struct EditorFolder {
    fs::path root, bin, config, frames;
    EditorFolder() {
        std::string tmpl = (fs::temp_directory_path() / "zint_window_XXXXXX").string();
        root = mkdtemp(tmpl.data());
        bin = root / "bin";
        config = root / "config";
        frames = root / "frames";
        for (const fs::path& p : {bin, config / "MorvaneGames/Quorin2Tools", frames}) fs::create_directories(p);
        const fs::path program = ZINT_EDITOR_BINARY;
        fs::copy_file(program, bin / "QuorinEditor");
        if (fs::exists(program.parent_path() / "EditorModels"))
            fs::copy(program.parent_path() / "EditorModels", bin / "EditorModels", fs::copy_options::recursive);
        std::ofstream(config / "MorvaneGames/Quorin2Tools/QuorinEditor.ini")
            << "[ConVars]\ng_gamedir=" << ZINT_SOURCE_DIR << "/samples/game/\ng_sounddevice=none\n";
        // Besides the archive list the editor keeps to its end, the desktop bus and font libraries
        // under the toolkit keep a few blocks to the end of the process.
        std::ofstream(root / "lsan.supp") << "leak:VFS_AddResourceFile\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
    }
    ~EditorFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Runs the editor with `args` on `display` (at most two minutes); its exit status, -1 when it had to be stopped.
    int Run(const std::vector<std::string>& args, const std::string& display) const {
        std::vector<std::string> argv{(bin / "QuorinEditor").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t editor = Spawn(argv,
                                   EnvironmentWith({"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config.string(),
                                                    "ZINT_PRESENT_PNG=" + frames.string(),
                                                    "LSAN_OPTIONS=suppressions=" + (root / "lsan.supp").string()}),
                                   (root / "editor.out").string());
        const int status = WaitFor(editor, 120s);
        if (status >= 0) return status;
        Stop(editor);
        return -1;
    }
    std::string Log() const { return ReadAll(bin / "editor.log"); }
    std::string Output() const { return ReadAll(root / "editor.out"); }
};

TEST(QtWindow, DisplayIsUsableOnlyWhenItsServerAnswers) {
    const char* savedX = std::getenv("DISPLAY");
    const char* savedW = std::getenv("WAYLAND_DISPLAY");
    const std::string x = savedX ? savedX : "", w = savedW ? savedW : "";
    const struct {
        const char* display; // null: unset
        const char* reason;
    } cases[] = {
        {nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":4711", "the display :4711 cannot be opened"},
    };
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& c : cases) {
        if (c.display) setenv("DISPLAY", c.display, 1);
        else unsetenv("DISPLAY");
        std::string why;
        EXPECT_FALSE(Zint::gui::qt::DisplayAvailable(&why)) << (c.display ? c.display : "(unset)");
        EXPECT_EQ(why, c.reason);
    }
    if (savedX) setenv("DISPLAY", x.c_str(), 1);
    else unsetenv("DISPLAY");
    if (savedW) setenv("WAYLAND_DISPLAY", w.c_str(), 1);
}

TEST(QtWindow, EditorRunsHeadlessWhenItsDisplayCannotBeOpened) {
#ifndef ZINT_EDITOR_BINARY
    GTEST_SKIP() << "the editor program is not part of this build";
#else
    EditorFolder folder;
    EXPECT_EQ(folder.Run({"-grab", (folder.root / "window.png").string()}, ":4711"), 0) << folder.Output();
    const std::string log = folder.Log();
    EXPECT_NE(log.find("WARNING: No window: the display :4711 cannot be opened"), std::string::npos) << log;
    EXPECT_EQ(log.find("Window opened"), std::string::npos);
    EXPECT_NE(log.find("Editor closed"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.root / "window.png"));
#endif
}

TEST(QtWindow, EditorOnTheSampleGameFolderShowsThePresentedFrameInItsWindow) {
#ifndef ZINT_EDITOR_BINARY
    GTEST_SKIP() << "the editor program is not part of this build";
#else
    EditorFolder folder;
    VirtualDisplay x;
    std::string why;
    if (!x.Start(folder.root, why)) GTEST_SKIP() << why;
    {
        const char* saved = std::getenv("DISPLAY");
        const std::string before = saved ? saved : "";
        setenv("DISPLAY", x.Display().c_str(), 1);
        EXPECT_TRUE(Zint::gui::qt::DisplayAvailable(&why)) << why;
        if (saved) setenv("DISPLAY", before.c_str(), 1);
        else unsetenv("DISPLAY");
    }

    const fs::path grab = folder.root / "window.png", frames = folder.frames;
    const int status = folder.Run({"-grab", grab.string()}, x.Display());
    const std::string log = folder.Log();
    ASSERT_EQ(status, 0) << "editor output:\n" << folder.Output() << "\nlog:\n" << log;
    EXPECT_NE(log.find("Window opened"), std::string::npos);
    EXPECT_NE(log.find("Editor closed"), std::string::npos);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Window grab: .*, view at (\d+),(\d+) size (\d+)x(\d+))"))) << log;
    const int vx = std::stoi(m[1]), vy = std::stoi(m[2]), vw = std::stoi(m[3]), vh = std::stoi(m[4]);

    // The last frame the view presented, as the device wrote it.
    fs::path last;
    for (const auto& e : fs::directory_iterator(frames))
        if (e.path().extension() == ".png" && e.path().filename().string() > last.filename().string()) last = e.path();
    ASSERT_FALSE(last.empty()) << "no frame was presented";
    const QImage frame = QImage(QString::fromStdString(last.string())).convertToFormat(QImage::Format_RGB32);
    const QImage window = QImage(QString::fromStdString(grab.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(frame.isNull());
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(frame.width(), vw);
    EXPECT_EQ(frame.height(), vh);
    ASSERT_GE(window.width(), vx + vw);
    ASSERT_GE(window.height(), vy + vh);
    // The window has more than the view (a menu bar at least), and the view shows the frame pixel for pixel.
    EXPECT_GT(window.height(), vh);
    const QImage shown = window.copy(vx, vy, vw, vh);
    int differing = 0;
    for (int y = 0; y < vh; ++y)
        for (int x0 = 0; x0 < vw; ++x0)
            if ((shown.pixel(x0, y) & 0xFFFFFF) != (frame.pixel(x0, y) & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0) << "of " << vw * vh << " pixels";
    // The frame is not a blank: the active view's name is drawn at its top left over the clear colour.
    const QRgb clear = frame.pixel(vw / 2, vh / 2) & 0xFFFFFF;
    int drawn = 0;
    for (int y = 3; y < 16 && y < vh; ++y)
        for (int x0 = 5; x0 < 80 && x0 < vw; ++x0)
            if ((frame.pixel(x0, y) & 0xFFFFFF) != clear) ++drawn;
    EXPECT_GT(drawn, 0);
#endif
}

} // namespace
