// A whole host file mapped read-only into memory, so a loader can read it in place: no copy, no
// fresh pages. The view is private and never written; its length is the file's length when it was
// opened, so a file that grows later is not seen past that. The view lives as long as the object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zint {

class HostFileMapping {
public:
    HostFileMapping() = default;
    ~HostFileMapping() { Close(); }
    HostFileMapping(const HostFileMapping&) = delete;
    HostFileMapping& operator=(const HostFileMapping&) = delete;
    HostFileMapping(HostFileMapping&& other) noexcept;
    HostFileMapping& operator=(HostFileMapping&& other) noexcept;

    // Maps the regular file of a tool-side name (resolved as HostOpen does). False, with nothing
    // mapped, when it does not open, is not a regular file, is empty, or the host refuses the view.
    bool Open(const char* name);
    // Unmaps the view, if any.
    void Close();

    bool IsOpen() const { return m_data != nullptr; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace Zint
