// Values loaded from and stored to bytes at any alignment. Stored data of the tools is little-endian,
// which is also the order of every host they build for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Zint::Unaligned {

static_assert(std::endian::native == std::endian::little, "stored little-endian data is read in host order");

template <class T>
T Load(const void* p)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(void* p, T v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(p, &v, sizeof v);
}

} // namespace Zint::Unaligned
