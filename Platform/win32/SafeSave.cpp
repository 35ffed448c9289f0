// Temporary file and rename: see SafeSave.h.
#include "Platform/win32/SafeSave.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/HostSeam.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zint {

namespace {

// Each thread has its own reason, and LastSaveError returns a reference to it, so a later save on
// the same thread changes the text a caller still holds.
thread_local std::string g_saveErrorText;

// A test seam's refusal stands for what the host layer's seam makes of it: a refused open or a full
// disk.
bool SafeSaveStep(HostStep step)
{
    if (HostSeamStep(step))
        return true;
    SetSaveErrorFromErrno(step == HostStep::OpenForWrite ? EACCES : ENOSPC);
    return false;
}

} // namespace

const std::string& LastSaveError() { return g_saveErrorText; }

void SetSaveErrorFromErrno(int error)
{
    // Zero falls back to the current errno, so a failing path must call this before close, unlink
    // or another call that can change errno.
    const int code = error ? error : errno;
    g_saveErrorText = code ? std::strerror(code) : "unknown error";
}

void ClearSaveError() { g_saveErrorText.clear(); }

std::string SaveErrorSuffix() { return g_saveErrorText.empty() ? std::string() : ": " + g_saveErrorText; }

std::string SaveFailureText(const std::string& what, const std::string& path)
{
    std::string text = what;
    if (!path.empty())
        text += ": " + path;
    if (!g_saveErrorText.empty())
        text += ": " + g_saveErrorText;
    return text;
}

// Flushes the file's data to the device on a thread of its own each time it is asked, while the
// writer goes on; the first failure is kept for Commit.
struct SafeSaveFile::Flusher {
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false, stopping = false;
    int error = 0;
    // Declared last because members are built in order and the thread enters Run at once: the
    // lock, the condition and the flags must exist by then.
    std::thread thread;

    explicit Flusher(int fd) : thread([this, fd] { Run(fd); }) {}
    void Run(int fd)
    {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            // The predicate catches a request made while the thread was not waiting. `wanted` is
            // cleared before the flush, so an Ask during the flush causes another one, and several
            // such Asks share it.
            wake.wait(l, [this] { return wanted || stopping; });
            // Stopping wins over a pending request: the sync in Finish covers those bytes, and
            // Abandon has no need of them.
            if (stopping)
                return;
            wanted = false;
            l.unlock();
            const int e = fdatasync(fd) == 0 ? 0 : errno;
            l.lock();
            // EINVAL and EROFS mean that the descriptor cannot be synced, as with a pipe, and are
            // not counted as write failures. Only the first real error is kept.
            if (e && e != EINVAL && e != EROFS && !error)
                error = e;
        }
    }
    void Ask()
    {
        {
            const std::lock_guard<std::mutex> g(lock);
            wanted = true;
        }
        wake.notify_one();
    }
    int Stop()
    {
        {
            const std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        wake.notify_one();
        // The join comes before `error` is read, so no lock is needed for it. A Flusher must be
        // stopped before it is destroyed, since destroying a joinable std::thread ends the
        // program.
        thread.join();
        return error;
    }
};

SafeSaveFile::SafeSaveFile() = default;

SafeSaveFile::~SafeSaveFile() { Abandon(); }

bool SafeSaveFile::Open(const std::string& path)
{
    Abandon();
    m_failed = false;
    m_size = m_started = 0;
    ClearSaveError();
    if (path.empty()) {
        SetSaveErrorFromErrno(ENOENT);
        return false;
    }
    if (!SafeSaveStep(HostStep::OpenForWrite))
        return false;
    m_path = path;

    // Save through a link to the file it names, so the link stays a link.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real))
            m_path = real;
    }
    const bool exists = stat(m_path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe is written directly: there is nothing to rename over.
        if (S_ISDIR(st.st_mode)) {
            SetSaveErrorFromErrno(EISDIR);
            return false;
        }
        m_file = fopen(m_path.c_str(), "wb");
        // An empty m_tempPath tells Commit and CommitTogether that there is nothing to rename, and
        // Abandon that there is nothing to remove.
        m_tempPath.clear();
        if (!m_file)
            SetSaveErrorFromErrno();
        return m_file != nullptr;
    }

    std::string pattern = m_path + ".saveXXXXXX";
    // mkstemp writes the chosen name into `pattern` and creates the file with mode 0600, which is
    // why the mode is set by hand below.
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        SetSaveErrorFromErrno();
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. A new file gets
        // what a plain create would give: with mask 022, 0666 becomes 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        SetSaveErrorFromErrno();
        close(fd);
        unlink(pattern.c_str());
        return false;
    }
    m_tempPath = pattern;
    return true;
}

bool SafeSaveFile::Write(const void* data, size_t size)
{
    if (!m_file) {
        m_failed = true;
        return false;
    }
    if (size == 0)
        return true;
    errno = 0;
    if (HostWrite(m_file, data, size) != size) {
        if (g_saveErrorText.empty())
            SetSaveErrorFromErrno(errno ? errno : EIO);
        m_failed = true;
        return false;
    }
    m_size += size;
    return true;
}

bool SafeSaveFile::WriteAt(uint64_t offset, const void* data, size_t size)
{
    // Written as a subtraction because offset + size could wrap. With 100 bytes written, offset 96
    // takes 4 bytes but not 5. m_size stays as it is, since these bytes are already counted.
    if (!m_file || offset > m_size || size > m_size - offset) {
        m_failed = true;
        return false;
    }
    if (size == 0)
        return true;
    errno = 0;
    if (HostWriteAt(m_file, offset, data, size) != size) {
        if (g_saveErrorText.empty())
            SetSaveErrorFromErrno(errno ? errno : EIO);
        m_failed = true;
        return false;
    }
    return true;
}

void SafeSaveFile::StartDeviceWrite()
{
    if (!m_file || m_failed || m_size == m_started)
        return;
    if (!HostStartSync(m_file, m_started, m_size - m_started))
        return;  // the flush in Commit reports it
    m_started = m_size;
    if (!m_flusher) {
        try {
            m_flusher = std::make_unique<Flusher>(fileno(m_file));
        } catch (const std::system_error&) {
            return;  // Commit flushes it all
        }
    }
    m_flusher->Ask();
}

bool SafeSaveFile::Finish()
{
    if (!m_file)
        return false;
    bool ok = !m_failed;
    if (!ok && g_saveErrorText.empty())
        SetSaveErrorFromErrno(EIO);   // a caller's own write check failed
    // The flusher is joined before fclose, because its thread still uses the descriptor.
    if (m_flusher) {
        const int error = m_flusher->Stop();
        m_flusher.reset();
        if (error && ok) {
            SetSaveErrorFromErrno(error);
            ok = false;
        }
    }
    errno = 0;
    // ferror also catches failed writes that a caller made straight through File(). A new reason
    // is recorded only while `ok` holds, so the first failure is the one shown.
    if (!HostSync(m_file) || ferror(m_file)) {
        if (ok)
            SetSaveErrorFromErrno(errno ? errno : EIO);
        ok = false;
    }
    errno = 0;
    if (fclose(m_file) != 0) {
        if (ok)
            SetSaveErrorFromErrno(errno ? errno : EIO);
        ok = false;
    }
    m_file = nullptr;
    return ok;
}

bool SafeSaveFile::Commit()
{
    if (!m_file)
        return false;
    bool ok = Finish();
    if (m_tempPath.empty())
        return ok;
    // The rename is tried only once Finish has synced and closed the file without error, and a
    // refused step skips it. On a failure the temporary file is removed below and the destination
    // is left alone.
    if (ok && (!SafeSaveStep(HostStep::Write) || rename(m_tempPath.c_str(), m_path.c_str()) != 0)) {
        if (g_saveErrorText.empty())
            SetSaveErrorFromErrno();
        ok = false;
    }
    if (!ok)
        unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return ok;
}

namespace {

// The old file of a destination, kept under a free name beside it until the group is saved: a second
// link when the file system has them (the destination never goes missing), else the file moved.
struct KeptOld {
    std::string path, backup;
    bool existed = false, moved = false;

    bool Keep(const std::string& destination)
    {
        path = destination;
        struct stat st {};
        existed = lstat(path.c_str(), &st) == 0;
        if (!existed)
            return true;
        std::string pattern = path + ".oldXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return false;
        close(fd);
        // mkstemp served only to find a free name; its file goes again because link fails when the
        // new name exists.
        unlink(pattern.c_str());
        if (link(path.c_str(), pattern.c_str()) != 0) {
            if (rename(path.c_str(), pattern.c_str()) != 0)
                return false;
            moved = true;
        }
        backup = pattern;
        return true;
    }
    // The destination was replaced: the old file is dropped.
    void Drop() const
    {
        if (!backup.empty())
            unlink(backup.c_str());
    }
    // Puts the old file back (or removes what took the place of a file that did not exist).
    void Restore(bool replaced) const
    {
        // If the old file was only linked and nothing replaced it, the destination is intact and
        // just the extra name goes. A rename between two links of one file does nothing and would
        // leave the backup behind.
        if (existed) {
            if (replaced || moved)
                rename(backup.c_str(), path.c_str());
            else
                unlink(backup.c_str());
        } else if (replaced) {
            unlink(path.c_str());
        }
    }
};

} // namespace

bool SafeSaveFile::CommitTogether(std::span<SafeSaveFile* const> files)
{
    bool ok = true;
    for (SafeSaveFile* f : files)
        if (!f || !f->Finish())   // every file is finished, so that every temporary file goes below
            ok = false;
    std::vector<KeptOld> replaced;
    for (SafeSaveFile* f : files) {
        if (!ok)
            break;
        if (f->m_tempPath.empty())
            continue;   // a device, written directly
        KeptOld old;
        if (!old.Keep(f->m_path)) {
            SetSaveErrorFromErrno();
            ok = false;
            break;
        }
        if (!SafeSaveStep(HostStep::Write) || rename(f->m_tempPath.c_str(), f->m_path.c_str()) != 0) {
            if (g_saveErrorText.empty())
                SetSaveErrorFromErrno();
            // This destination was not replaced yet, hence `false`. Say A, B and C are saved and
            // B's rename fails: B is restored here, A by the loop below, C was not reached, and
            // Abandon removes the temporary files of B and C.
            old.Restore(false);
            ok = false;
            break;
        }
        f->m_tempPath.clear();
        replaced.push_back(std::move(old));
    }
    // Undone last first, so that a path named twice in the group goes back step by step to its
    // oldest file.
    if (!ok)
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
            it->Restore(true);
    else
        for (const KeptOld& old : replaced)
            old.Drop();
    for (SafeSaveFile* f : files)
        if (f)
            f->Abandon();
    return ok;
}

void SafeSaveFile::Abandon()
{
    if (m_flusher) {
        m_flusher->Stop();
        m_flusher.reset();
    }
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool SafeSaveBytes(const std::string& path, const void* data, size_t size)
{
    SafeSaveFile file;
    if (!file.Open(path))
        return false;
    // The result can be ignored: a failed write sets m_failed, which makes Commit fail.
    file.Write(data, size);
    return file.Commit();
}

bool SafeSaveBytesTogether(std::span<const SafeSaveItem> files)
{
    // Held by pointer because SafeSaveFile can be neither copied nor moved and `group` keeps the
    // addresses. An early return destroys the saves opened so far, and each destructor abandons
    // its own.
    std::vector<std::unique_ptr<SafeSaveFile>> saves;
    std::vector<SafeSaveFile*> group;
    for (const SafeSaveItem& item : files) {
        saves.push_back(std::make_unique<SafeSaveFile>());
        if (!saves.back()->Open(item.path))
            return false;
        saves.back()->Write(item.data, item.size);
        group.push_back(saves.back().get());
    }
    return SafeSaveFile::CommitTogether(group);
}

} // namespace Zint
