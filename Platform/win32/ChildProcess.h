// A program started as a separate process and waited for: the stand-in for CreateProcess and
// GetExitCodeProcess. The program gets an argument vector, never a command line a shell would read,
// and starts in the working folder it is given.
#pragma once

#include <string>
#include <vector>

namespace Zint {

// The program's host path: a name with a separator as it is, otherwise the first executable file of
// that name along PATH; empty when there is none.
std::string FindProgram(const std::string& name);

class ChildProcess {
public:
    static constexpr int kStillActive = 259;   // what GetExitCode says of a running process

    ChildProcess() = default;
    ~ChildProcess();   // a process still running is killed
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a host path) with the arguments (without the program's name), in the host
    // folder `workingFolder` (empty: the editor's own), its standard input from /dev/null. False
    // when it cannot be started, with the reason in `error`.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& workingFolder,
               std::string* error = nullptr);
    bool IsStarted() const { return m_Pid > 0; }
    // kStillActive while it runs; then its exit code, or 128 + the signal that ended it.
    int GetExitCode();
    // Waits up to `milliseconds` for it to end (the stand-in for WaitForSingleObject): its exit code,
    // or kStillActive when it still runs.
    int WaitForExit(int milliseconds);
    // Ends it at once (SIGKILL) and waits for it; its exit code is then 128 + 9.
    void Kill();

private:
    int m_Pid = -1;
    int m_ExitCode = kStillActive;
};

} // namespace Zint
