/*
 * Opens the file only long enough to measure and map it, then serves the bytes through a pointer
 * and a size that are set and cleared together. Moving hands that pair over and leaves the source
 * empty, so only one object unmaps a given view. Opening again or assigning by move releases the
 * old view first, which ends the use of pointers taken from it.
 */
#include "Platform/win32/HostFileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "Platform/win32/HostFile.h"

namespace Zint {

HostFileMapping::HostFileMapping(HostFileMapping&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

HostFileMapping& HostFileMapping::operator=(HostFileMapping&& other) noexcept
{
    if (this != &other) {
        Close();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool HostFileMapping::Open(const char* name)
{
    Close();
    if (!name || !*name)
        return false;
    const int fd = open(HostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void* view = MAP_FAILED;
    // An empty file is refused here because mmap does not accept a length of zero.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= SIZE_MAX) {
        view = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            m_data = static_cast<const uint8_t*>(view);
            m_size = size_t(st.st_size);
        }
    }
    close(fd);  // the view keeps the file
    return m_data != nullptr;
}

void HostFileMapping::Close()
{
    if (m_data)
        munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace Zint
