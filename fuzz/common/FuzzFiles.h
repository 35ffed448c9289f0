// Temporary files for the record readers under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Zint::Fuzz {

// A temporary file holding the bytes, rewound; null when none can be made.
FILE* FileOf(const uint8_t* data, size_t size);
// The whole file's bytes; the file is rewound after.
std::vector<uint8_t> Bytes(FILE* f);

} // namespace Zint::Fuzz
