// The reference-counted base. A new object starts at count 0, which means one owner; each further
// holder adds a reference, each holder releases once, and the release that finds 0 deletes it.
#pragma once

#include "Kernel/Report.h"

namespace Zint {

class RefClass {
public:
    RefClass() = default;
    RefClass(const RefClass&) : RefClass() {}               // a copy has its own count
    RefClass& operator=(const RefClass&) { return *this; }

    void AddRef() { ++m_nRefCount; }
    int GetRefCount() const { return m_nRefCount; }

    // Deletes the object and returns -1 when the count is 0 or less; otherwise returns the lowered count.
    virtual int Release()
    {
        if (m_nRefCount <= 0) {
            delete this;
            return -1;
        }
        return --m_nRefCount;
    }

    virtual ~RefClass() { ZINT_ASSERT(m_nRefCount==0); }

protected:
    int m_nRefCount = 0;
};

} // namespace Zint
