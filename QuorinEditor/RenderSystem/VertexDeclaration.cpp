/*
 * Holds a table of vertex layouts and turns an entry into a Direct3D vertex declaration.
 * BuildVertexDeclaration looks a format up by id, copies its elements into a new
 * VertexDeclaration, closes the list with the end marker, and only then asks the device for the
 * declaration. The record keeps its elements and vertex size even if the device refuses.
 */
#include "RenderSystem/VertexDeclaration.h"

#include "Kernel/Report.h"

namespace Zint {

namespace {

enum : BYTE {
    F2 = D3DDECLTYPE_FLOAT2,
    F3 = D3DDECLTYPE_FLOAT3,
    F4 = D3DDECLTYPE_FLOAT4,
    C = D3DDECLTYPE_D3DCOLOR,
};
enum : BYTE {
    POS = D3DDECLUSAGE_POSITION,
    POST = D3DDECLUSAGE_POSITIONT,
    NRM = D3DDECLUSAGE_NORMAL,
    COL = D3DDECLUSAGE_COLOR,
    TEX = D3DDECLUSAGE_TEXCOORD,
    TAN = D3DDECLUSAGE_TANGENT,
    BI = D3DDECLUSAGE_BLENDINDICES,
    BW = D3DDECLUSAGE_BLENDWEIGHT,
};

// Offsets are in bytes from the start of the vertex; a BYTE is enough because the largest format
// is 64 bytes long.
struct Elem {
    BYTE offset, type, usage, index;
};
struct Format {
    int size;
    std::vector<Elem> elems;
};

// A format's id is its position plus one, so entries must keep their order. Each size is the sum
// of its elements: the first is 12 + 12 + 8 = 32 bytes, and a D3DCOLOR takes 4, which makes the
// second 12 + 4 + 8 = 24.
const std::vector<Format>& Formats()
{
    static const std::vector<Format> formats = {
        {32, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}}},
        {24, {{0, F3, POS, 0}, {12, C, COL, 0}, {16, F2, TEX, 0}}},
        {40, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, F2, TEX, 1}}},
        {48, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, F2, TEX, 1}, {40, F2, TEX, 2}}},
        {32, {{0, F3, POS, 0}, {12, C, COL, 0}, {16, F2, TEX, 0}, {24, F2, TEX, 1}}},
        {32, {{0, F4, POST, 0}, {16, C, COL, 0}, {20, C, COL, 1}, {24, F2, TEX, 0}}},
        {36, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, C, COL, 0}, {28, F2, TEX, 0}}},
        {44, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, C, COL, 0}, {28, F2, TEX, 0}, {36, F2, TEX, 1}}},
        {52, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, C, COL, 0}, {28, F2, TEX, 0}, {36, F2, TEX, 1}, {44, F2, TEX, 2}}},
        {16, {{0, F3, POS, 0}, {12, C, COL, 0}}},
        {52, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, C, BI, 0}, {36, F4, BW, 0}}},
        {48, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, C, BI, 0}, {36, F3, BW, 0}}},
        {44, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, C, BI, 0}, {36, F2, BW, 0}}},
        {36, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, C, BI, 0}}},
        {44, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F2, TEX, 0}, {32, F2, TEX, 1}, {40, C, BI, 0}}},
        {20, {{0, F3, POS, 0}, {12, F2, TEX, 0}}},
        {48, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}}},
        {56, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}, {48, F2, TEX, 1}}},
        {60, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}, {48, C, BI, 0}, {52, F2, BW, 0}}},
        {64, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}, {48, C, BI, 0}, {52, F3, BW, 0}}},
        {52, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}, {48, C, COL, 0}}},
        {60, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F4, TAN, 0}, {40, F2, TEX, 0}, {48, F2, TEX, 1}, {56, C, COL, 0}}},
    };
    return formats;
}

} // namespace

VertexDeclaration::~VertexDeclaration()
{
    if (m_pDecl)
        m_pDecl->Release();
}

void VertexDeclaration::AddElement(WORD stream, WORD offset, BYTE type, BYTE method, BYTE usage, BYTE usageIndex)
{
    // The constructor reserves 10 slots and the longest table format needs 7 with its end marker,
    // so only longer lists built by hand grow here.
    if (m_Elements.size() == m_Elements.capacity())
        m_Elements.reserve(m_Elements.capacity() + 10);
    m_Elements.push_back(D3DVERTEXELEMENT9{stream, offset, type, method, usage, usageIndex});
}

// The element list must already end with D3DDECL_END, since the device reads up to that marker and
// is given no count. Calling again replaces the earlier declaration.
bool VertexDeclaration::Create(IDirect3DDevice9* device)
{
    if (m_Elements.empty() || !device)
        return false;
    if (m_pDecl) {
        m_pDecl->Release();
        m_pDecl = nullptr;
    }
    const HRESULT hr = device->CreateVertexDeclaration(m_Elements.data(), &m_pDecl);
    if (SUCCEEDED(hr) && m_pDecl)
        return true;
    m_pDecl = nullptr;
    LogPrint("Failed to create vertex declaration, code(0x%X)", unsigned(hr));
    LogPrint("Vertex decl: ");
    for (const D3DVERTEXELEMENT9& e : m_Elements)
        LogPrint("stm(%d),ofs(%d),type(%d),method(%d),usage(%d),idx(%d)", e.Stream, e.Offset, e.Type, e.Method, e.Usage,
                 e.UsageIndex);
    return false;
}

// Builds the record of a format; used by the render server.
VertexDeclaration* BuildVertexDeclaration(int id, IDirect3DDevice9* device)
{
    if (id < 1 || id > kNumVertexFormats)
        return nullptr;
    const Format& f = Formats()[size_t(id - 1)];
    auto* decl = new VertexDeclaration();
    for (const Elem& e : f.elems)
        decl->AddElement(0, e.offset, e.type, D3DDECLMETHOD_DEFAULT, e.usage, e.index);
    // The marker is stored as an ordinary element, so GetNumElements counts it: format 1 has three
    // attributes and reports 4.
    decl->AddElement(D3DDECL_END.Stream, D3DDECL_END.Offset, D3DDECL_END.Type, D3DDECL_END.Method, D3DDECL_END.Usage,
                     D3DDECL_END.UsageIndex);
    decl->SetFormat(id, f.size);
    // The record comes from new and nothing here keeps it, so the caller must delete it, also when
    // Create fails.
    decl->Create(device);
    return decl;
}

} // namespace Zint
