/*
 * Spawns a host program, keeps its pid and reaps it with waitpid. The pid and the exit code form
 * one shared state: a positive pid with the code still at kStillActive means the child has not
 * been reaped yet. GetExitCode looks without blocking and stores the final code, and WaitForExit
 * sleeps between such looks. Start and the destructor call Kill first when a child is still
 * unreaped, so one object follows one child at a time.
 */
#include "Platform/win32/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Zint {

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    auto executable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry count: for "/bin:" start reaches 5, the length, and the
    // empty entry is searched as ".".
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        std::string dir = rest.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

ChildProcess::~ChildProcess()
{
    if (m_Pid > 0 && m_ExitCode == kStillActive)
        Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, std::string* error)
{
    if (m_Pid > 0 && m_ExitCode == kStillActive)
        Kill();
    m_Pid = -1;
    m_ExitCode = kStillActive;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The list must end in a null pointer; the others borrow from program and arguments, which
    // outlive the spawn call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not read here.
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return false;
    }
    m_Pid = pid;
    return true;
}

int ChildProcess::GetExitCode()
{
    // A reaped pid may be given to another process, so a stored code is answered without calling
    // waitpid again.
    if (m_Pid <= 0 || m_ExitCode != kStillActive)
        return m_ExitCode;
    int status = 0;
    const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
    if (done == 0)
        return kStillActive;
    if (done < 0) {
        // An interrupted call says nothing about the child, so the state stays open and the next
        // call asks again.
        if (errno == EINTR)
            return kStillActive;
        m_ExitCode = 128;
        return m_ExitCode;
    }
    // An exit status is at most 255 and signal 9 gives 137, so no final code can equal
    // kStillActive (259).
    m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return m_ExitCode;
}

int ChildProcess::WaitForExit(int milliseconds)
{
    if (GetExitCode() != kStillActive || milliseconds <= 0)
        return m_ExitCode;
    // A process descriptor becomes readable when the process ends; without one, short naps.
    const int fd = int(::syscall(SYS_pidfd_open, m_Pid, 0));
    if (fd >= 0) {
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, milliseconds);
        ::close(fd);
        return GetExitCode();
    }
    // Naps are 2 ms each, so a wait of 5 ms takes up to three.
    for (int waited = 0; waited < milliseconds && GetExitCode() == kStillActive; waited += 2)
        ::usleep(2000);
    return m_ExitCode;
}

void ChildProcess::Kill()
{
    if (m_Pid <= 0 || m_ExitCode != kStillActive)
        return;
    ::kill(m_Pid, SIGKILL);
    int status = 0;
    // Waiting after the signal reaps the child, which would otherwise stay behind as a zombie.
    while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_ExitCode = 128 + SIGKILL;
}

} // namespace Zint
