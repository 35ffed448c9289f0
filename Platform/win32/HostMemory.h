// Memory hints for large buffers that are filled in one go (a whole file read into memory).
#pragma once

#include <cstddef>

namespace Zint {

// Tells the host that the freshly allocated, not yet touched buffer [data, data + size) is about to
// be written whole, so it may back it with large pages (fewer page faults while it fills). Only a
// hint: small buffers and hosts without large pages are left as they are, and the contents never change.
void HostPrepareBulkBuffer(void* data, size_t size);

}  // namespace Zint
