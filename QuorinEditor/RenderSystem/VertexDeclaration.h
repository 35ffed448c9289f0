// The 22 vertex formats of the editor and their Direct3D vertex declarations.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

#include <vector>

namespace Zint {

inline constexpr int kNumVertexFormats = 22;

class VertexDeclaration {
public:
    VertexDeclaration() { m_Elements.reserve(10); }
    ~VertexDeclaration();
    VertexDeclaration(const VertexDeclaration&) = delete;
    VertexDeclaration& operator=(const VertexDeclaration&) = delete;

    void AddElement(WORD stream, WORD offset, BYTE type, BYTE method, BYTE usage, BYTE usageIndex);
    bool Create(IDirect3DDevice9* device);

    IDirect3DVertexDeclaration9* GetD3DDecl() const { return m_pDecl; }
    int GetNumElements() const { return int(m_Elements.size()); }
    const D3DVERTEXELEMENT9* GetElements() const { return m_Elements.data(); }
    int GetFormat() const { return m_nFormat; }
    int GetVertexSize() const { return m_nVertexSize; }
    void SetFormat(int id, int vertexSize)
    {
        m_nFormat = id;
        m_nVertexSize = vertexSize;
    }

private:
    IDirect3DVertexDeclaration9* m_pDecl = nullptr;
    std::vector<D3DVERTEXELEMENT9> m_Elements;
    int m_nFormat = 0;
    int m_nVertexSize = 0;
};

} // namespace Zint

namespace Zint {
// A new record of format `id` (1..22) with its declaration created on the device (null declaration
// when that fails); null for another id.
VertexDeclaration* BuildVertexDeclaration(int id, IDirect3DDevice9* device);
} // namespace Zint
