// One reference of a Direct3D or D3DX object, released when the holder goes out of scope.
#pragma once

namespace Zint {

template <class T>
struct D3DRef {
    T* p = nullptr;
    D3DRef() = default;
    D3DRef(const D3DRef&) = delete;
    D3DRef& operator=(const D3DRef&) = delete;
    ~D3DRef() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
};

} // namespace Zint
