// Two objects never store the same bytes: the object record's stored key is each object's own handle.
// Round trips compare records with that field cleared.
#pragma once

#include "World/ObjectClass.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Zint::Fuzz {

// The bytes with the stored key of the object record at recordStart cleared (it follows the record's
// version byte, flags word and name).
inline std::vector<uint8_t> WithoutStoredKey(std::vector<uint8_t> bytes, const ObjectClass& object, size_t recordStart)
{
    const size_t at = recordStart + 1 + 4 + 2 + std::strlen(object.GetName()) + 1;
    if (at + 4 > bytes.size())
        std::abort();
    std::memset(bytes.data() + at, 0, 4);
    return bytes;
}

} // namespace Zint::Fuzz
