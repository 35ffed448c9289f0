// The constant-table reader: parses the constant table comment of compiled code, ours or any
// Direct3D 9 bytecode, every offset checked against the block.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cstring>
#include <memory>

namespace Zint::D3D9 {

namespace {

// Turns the constant table comment inside Direct3D 9 shader code into an ID3DXConstantTable
// object. D3DXGetShaderConstantTable measures the code and passes it to ParseConstantTable, which
// copies the comment block, decodes its header and 20-byte records through the bounds-checked
// readers, and builds the object from the results. The object owns the copied bytes and the names,
// and the descriptions and handles it gives out point into them, so they are valid only while it
// lives.
class ConstantTable final : public RefCountedBuffer<ID3DXConstantTable> {
public:
    struct Entry {
        std::string name;
        D3DXCONSTANT_DESC desc{};
        uint32_t defaultAt = 0; // offset of the default value in the table, 0 for none
    };

    ConstantTable(std::vector<uint8_t> bytes, std::vector<Entry> entries, std::string creator, DWORD version)
        : m_bytes(std::move(bytes)), m_entries(std::move(entries)), m_creator(std::move(creator)), m_version(version)
    {
        // Pointers are set here, after the moves, because a short string keeps its text inside the
        // string object and c_str() changes when that object moves. Neither vector may be resized
        // afterwards.
        for (Entry& e : m_entries) {
            e.desc.Name = e.name.c_str();
            e.desc.DefaultValue = e.defaultAt ? m_bytes.data() + e.defaultAt : nullptr;
        }
    }

    void* GetBufferPointer() override { return m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = {m_creator.c_str(), m_version, UINT(m_entries.size())};
        return D3D_OK;
    }
    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* descs, UINT* count) override
    {
        const Entry* e = Find(constant);
        if (!e)
            return D3DERR_INVALIDCALL;
        // On input count is the room in descs; without a count, room for one is assumed. On output
        // it is 1, since a handle names a single constant.
        if (descs && (!count || *count >= 1))
            descs[0] = e->desc;
        if (count)
            *count = 1;
        return D3D_OK;
    }
    UINT GetSamplerIndex(D3DXHANDLE sampler) override
    {
        const Entry* e = Find(sampler);
        return e && e->desc.RegisterSet == D3DXRS_SAMPLER ? e->desc.RegisterIndex : UINT(-1);
    }
    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        return !parent && index < m_entries.size() ? m_entries[index].name.c_str() : nullptr;
    }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (parent || !name)
            return nullptr;
        for (const Entry& e : m_entries)
            if (e.name == name)
                return e.name.c_str();
        return nullptr;
    }

private:
    // A handle is either a name pointer this object gave out or any string holding a name. Pointer
    // identity is tried first, so a handle from GetConstant finds its own entry even if two
    // entries share a name.
    const Entry* Find(D3DXHANDLE h) const
    {
        if (!h)
            return nullptr;
        for (const Entry& e : m_entries)
            if (e.name.c_str() == h)
                return &e;
        for (const Entry& e : m_entries)
            if (e.name == h)
                return &e;
        return nullptr;
    }

    std::vector<uint8_t> m_bytes;
    std::vector<Entry> m_entries;
    std::string m_creator;
    DWORD m_version;
};

bool ReadU32(const std::vector<uint8_t>& b, size_t at, uint32_t& v)
{
    // Testing at against the size first keeps the subtraction from wrapping. With 30 bytes and at
    // = 28, two bytes are left and the read fails.
    if (at > b.size() || b.size() - at < 4)
        return false;
    std::memcpy(&v, b.data() + at, 4);
    return true;
}

bool ReadU16(const std::vector<uint8_t>& b, size_t at, uint32_t& v)
{
    if (at > b.size() || b.size() - at < 2)
        return false;
    // Low byte first: the bytes 34 12 (hex) give 0x1234. The result is widened to 32 bits so all
    // fields share one type.
    v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
    return true;
}

bool ReadString(const std::vector<uint8_t>& b, uint32_t at, std::string& s)
{
    if (at >= b.size())
        return false;
    // The terminator must lie inside the block, so a string running off its end is rejected; an
    // empty string is accepted.
    const void* end = std::memchr(b.data() + at, 0, b.size() - at);
    if (!end)
        return false;
    s.assign(reinterpret_cast<const char*>(b.data() + at), static_cast<const uint8_t*>(end) - (b.data() + at));
    return true;
}

} // namespace

HRESULT ParseConstantTable(const DWORD* code, size_t tokens, ID3DXConstantTable** out)
{
    const uint8_t* data;
    size_t bytes;
    if (!FindShaderComment(code, tokens, kConstantTableFourCC, data, bytes))
        return D3DXERR_INVALIDDATA;
    std::vector<uint8_t> b(data, data + bytes);
    uint32_t size, creator, version, count, info, flags, target;
    // The header is seven 32-bit values, hence the minimum of 28. Every later offset is checked
    // against b.size(), not against the size stored here.
    if (!ReadU32(b, 0, size) || size < 28 || !ReadU32(b, 4, creator) || !ReadU32(b, 8, version) ||
        !ReadU32(b, 12, count) || !ReadU32(b, 16, info) || !ReadU32(b, 20, flags) || !ReadU32(b, 24, target))
        return D3DXERR_INVALIDDATA;
    // Bounds the count before the vector is allocated, so a damaged value cannot ask for a huge
    // one. A 100-byte block can hold at most five records.
    if (count > b.size() / 20)
        return D3DXERR_INVALIDDATA;
    std::vector<ConstantTable::Entry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = size_t(info) + 20 * size_t(i);
        uint32_t name, set, index, regs, typeAt, def;
        if (!ReadU32(b, at, name) || !ReadU16(b, at + 4, set) || !ReadU16(b, at + 6, index) ||
            !ReadU16(b, at + 8, regs) || !ReadU32(b, at + 12, typeAt) || !ReadU32(b, at + 16, def) ||
            !ReadString(b, name, entries[i].name) || set > D3DXRS_SAMPLER)
            return D3DXERR_INVALIDDATA;
        uint32_t cls, type, rows, cols, elems, members;
        if (!ReadU16(b, typeAt, cls) || !ReadU16(b, typeAt + 2, type) || !ReadU16(b, typeAt + 4, rows) ||
            !ReadU16(b, typeAt + 6, cols) || !ReadU16(b, typeAt + 8, elems) || !ReadU16(b, typeAt + 10, members))
            return D3DXERR_INVALIDDATA;
        D3DXCONSTANT_DESC& d = entries[i].desc;
        d.RegisterSet = D3DXREGISTER_SET(set);
        d.RegisterIndex = index;
        d.RegisterCount = regs;
        d.Class = D3DXPARAMETER_CLASS(cls);
        d.Type = D3DXPARAMETER_TYPE(type);
        d.Rows = rows;
        d.Columns = cols;
        d.Elements = elems;
        d.StructMembers = members;
        // Zero elements means a plain value and counts as one: a 4x4 constant takes 4 * 4 * 4 = 64
        // bytes, an array of two takes 128.
        d.Bytes = 4 * rows * cols * (elems ? elems : 1);
        d.DefaultValue = nullptr;
        // A default is kept only if all its bytes lie in the block; otherwise the constant is
        // still listed, without one. The constructor turns the offset into a pointer.
        if (def != 0 && def <= b.size() && b.size() - def >= d.Bytes)
            entries[i].defaultAt = def;
    }
    // The result is ignored on purpose of leniency: an unreadable creator leaves the text empty
    // and the table usable.
    std::string creatorText;
    ReadString(b, creator, creatorText);
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = new ConstantTable(std::move(b), std::move(entries), std::move(creatorText), version);
    return D3D_OK;
}

} // namespace Zint::D3D9

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** constantTable)
{
    // Cleared first so that every failure below leaves the caller with null.
    if (constantTable)
        *constantTable = nullptr;
    constexpr size_t kMaxTokens = size_t(1) << 20;
    size_t n = Zint::D3D9::ShaderTokenCount(function, kMaxTokens);
    if (!constantTable || n == 0)
        return D3DERR_INVALIDCALL;
    return Zint::D3D9::ParseConstantTable(function, n, constantTable);
}
