// Compiled code as this toolchain writes it: the version token, a constant table comment, a
// project comment (profile, entry, digest, macros, semantics), the instructions and the end token. No time or
// address enters it, so the same input gives the same bytes.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <algorithm>
#include <cstring>

namespace Zint::D3D9 {

namespace {

// Packs a compiled shader with its metadata and finds that metadata again. BuildShaderBlob builds
// the constant table and the project block as bytes, filling in table offsets once their targets
// are known, and AppendComment wraps each as a tagged comment token. FindShaderComment locates a
// block by its tag, and ReadShaderBlobInfo decodes the project block field by field, so its order
// of reads must match the order of writes in BuildShaderBlob.
class Bytes {
public:
    void U16(uint32_t v)
    {
        m_b.push_back(uint8_t(v));
        m_b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Str(std::string_view s) // length-prefixed
    {
        U32(uint32_t(s.size()));
        m_b.insert(m_b.end(), s.begin(), s.end());
    }
    void Cstr(std::string_view s)
    {
        m_b.insert(m_b.end(), s.begin(), s.end());
        m_b.push_back(0);
    }
    // Overwrites four bytes already written and does not grow the buffer, so a placeholder must
    // have been put there first.
    void PutU32(size_t at, uint32_t v) { std::memcpy(m_b.data() + at, &v, 4); }
    size_t Size() const { return m_b.size(); }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Bounds-checked reads over memory it does not own. m_at never passes m_n, so the unsigned
// differences in the tests cannot wrap, and a stored length is compared with what is left before
// it is added.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U32(uint32_t& v)
    {
        if (m_n - m_at < 4)
            return false;
        std::memcpy(&v, m_p + m_at, 4);
        m_at += 4;
        return true;
    }
    bool Str(std::string& s)
    {
        uint32_t len;
        if (!U32(len) || len > m_n - m_at)
            return false;
        s.assign(reinterpret_cast<const char*>(m_p + m_at), len);
        m_at += len;
        return true;
    }

private:
    const uint8_t* m_p;
    size_t m_n, m_at = 0;
};

// Pads the caller's own payload to whole dwords. The length counts the tag as well: 10 bytes are
// padded to 12, giving 1 + 3 = 4 words.
void AppendComment(std::vector<DWORD>& code, DWORD fourcc, std::vector<uint8_t>& payload)
{
    while (payload.size() % 4)
        payload.push_back(0);
    size_t words = 1 + payload.size() / 4;
    code.push_back(DWORD(kOpComment) | DWORD(words << 16));
    code.push_back(fourcc);
    size_t at = code.size();
    code.resize(at + payload.size() / 4);
    std::memcpy(code.data() + at, payload.data(), payload.size());
}

// A type record (and those of its members), returning its offset.
uint32_t TypeRecord(Bytes& b, const ShaderConstant& c)
{
    const uint32_t at = uint32_t(b.Size());
    b.U16(c.cls);
    b.U16(c.type);
    b.U16(c.rows);
    b.U16(c.columns);
    b.U16(c.elements);
    b.U16(uint32_t(c.members.size()));
    b.U32(0); // member records, patched below
    if (c.members.empty())
        return at;
    // The record takes 16 bytes, with the member offset at 12. The 8-byte member slots are
    // reserved as one block before a name or nested record is written, because those append to the
    // same buffer and would break the block up.
    const size_t members = b.Size();
    b.PutU32(at + 12, uint32_t(members));
    for (size_t i = 0; i < c.members.size(); ++i) {
        b.U32(0);
        b.U32(0);
    }
    for (size_t i = 0; i < c.members.size(); ++i) {
        b.PutU32(members + 8 * i, uint32_t(b.Size()));
        b.Cstr(c.members[i].name);
        while (b.Size() % 4)
            b.Data().push_back(0);
        // Nested structures recurse. Offsets are kept rather than pointers, since the buffer may
        // move as it grows.
        uint32_t type = TypeRecord(b, c.members[i]);
        b.PutU32(members + 8 * i + 4, type);
    }
    return at;
}

std::vector<uint8_t> ConstantTableBytes(DWORD version, const HlslProgram& program, const std::string& profile)
{
    std::vector<const ShaderConstant*> used;
    for (const ShaderConstant& c : program.constants)
        if (c.used)
            used.push_back(&c);
    // A stable sort keeps constants with equal set and register in program order, so the bytes
    // stay reproducible.
    std::stable_sort(used.begin(), used.end(), [](const ShaderConstant* a, const ShaderConstant* b) {
        return a->set != b->set ? a->set < b->set : a->registerIndex < b->registerIndex;
    });
    Bytes b;
    // Seven 4-byte header fields make 28. Each record after them takes 20 bytes, with the name at
    // 0, the type at 12 and the default at 16, so the second record's type offset is at 28 + 20 +
    // 12 = 60.
    const size_t infoAt = 28;
    b.U32(28);
    b.U32(0); // creator, patched below
    b.U32(version);
    b.U32(uint32_t(used.size()));
    b.U32(uint32_t(infoAt));
    b.U32(0);
    b.U32(0); // target, patched below
    for (size_t i = 0; i < used.size(); ++i) {
        b.U32(0); // name, patched below
        b.U16(used[i]->set);
        b.U16(used[i]->registerIndex);
        b.U16(used[i]->registerCount);
        b.U16(0);
        b.U32(0); // type, patched below
        b.U32(0); // default value, patched below
    }
    for (size_t i = 0; i < used.size(); ++i) {
        b.PutU32(infoAt + 20 * i + 12, TypeRecord(b, *used[i]));
        if (!used[i]->defaults.empty()) {
            b.PutU32(infoAt + 20 * i + 16, uint32_t(b.Size()));
            for (float v : used[i]->defaults) {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                b.U32(bits);
            }
        }
    }
    // Strings go last, so their odd lengths cannot disturb the 4-byte alignment of the records
    // before them.
    b.PutU32(4, uint32_t(b.Size()));
    b.Cstr("Zint shader toolchain");
    b.PutU32(24, uint32_t(b.Size()));
    b.Cstr(profile);
    for (size_t i = 0; i < used.size(); ++i) {
        b.PutU32(infoAt + 20 * i, uint32_t(b.Size()));
        b.Cstr(used[i]->name);
    }
    // Data returns a reference, so without the move the local buffer would be copied.
    return std::move(b.Data());
}

} // namespace

// 64-bit FNV-1a: xor first, then multiply, wrapping at 64 bits. unsigned char keeps bytes above
// 127 from being sign-extended into the upper bits.
uint64_t ShaderDigest(std::string_view text)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::vector<DWORD> BuildShaderBlob(DWORD versionToken, const HlslProgram& program, const ShaderBlobInfo& info)
{
    std::vector<DWORD> code = {versionToken};
    std::vector<uint8_t> table = ConstantTableBytes(versionToken, program, info.profile);
    AppendComment(code, kConstantTableFourCC, table);
    Bytes b;
    // ReadShaderBlobInfo refuses any other number, so a change of the fields needs a new value in
    // both places.
    b.U32(1); // layout version of this block
    b.Str(info.profile);
    b.Str(info.entry);
    b.U32(uint32_t(info.digest));
    b.U32(uint32_t(info.digest >> 32));
    b.U32(uint32_t(info.macros.size()));
    for (const auto& [name, value] : info.macros) {
        b.Str(name);
        b.Str(value);
    }
    b.U32(uint32_t(info.semantics.size()));
    for (const ShaderSemantic& s : info.semantics) {
        b.U32(s.output ? 1 : 0);
        b.Str(s.name);
        b.Str(s.semantic);
    }
    AppendComment(code, kShaderInfoFourCC, b.Data());
    code.insert(code.end(), program.instructions.begin(), program.instructions.end());
    code.push_back(DWORD(kOpEnd));
    return code;
}

// Returns the length including the end token, or 0 for a null pointer, an unknown version word or
// no end token within maxTokens.
size_t ShaderTokenCount(const DWORD* code, size_t maxTokens)
{
    if (!code || maxTokens < 2)
        return 0;
    DWORD kind = code[0] & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u)
        return 0;
    for (size_t i = 1; i < maxTokens;) {
        DWORD t = code[i];
        if (t == DWORD(kOpEnd))
            return i + 1;
        // A comment is jumped over whole, since its payload may hold any value, the end token's
        // included. A length of 4 gives a step of 5.
        if ((t & 0xFFFF) == kOpComment)
            i += 1 + ((t >> 16) & 0x7FFF);
        else
            ++i;
    }
    return 0;
}

bool FindShaderComment(const DWORD* code, size_t tokens, DWORD fourcc, const uint8_t*& data, size_t& bytes)
{
    for (size_t i = 1; i < tokens;) {
        DWORD t = code[i];
        if (t == DWORD(kOpEnd))
            return false;
        if ((t & 0xFFFF) != kOpComment) {
            ++i;
            continue;
        }
        size_t words = (t >> 16) & 0x7FFF;
        if (i + 1 + words > tokens)
            return false;
        if (words >= 1 && code[i + 1] == fourcc) {
            // Points into the caller's tokens, past the comment token and the tag, so it is valid
            // only as long as they are. bytes includes the padding.
            data = reinterpret_cast<const uint8_t*>(code + i + 2);
            bytes = (words - 1) * 4;
            return true;
        }
        i += 1 + words;
    }
    return false;
}

// On false info may already be partly overwritten, so it should be used only after true.
bool ReadShaderBlobInfo(const DWORD* code, size_t tokens, ShaderBlobInfo& info)
{
    const uint8_t* data;
    size_t bytes;
    if (!FindShaderComment(code, tokens, kShaderInfoFourCC, data, bytes))
        return false;
    Reader r(data, bytes);
    uint32_t layout, lo, hi, n;
    if (!r.U32(layout) || layout != 1 || !r.Str(info.profile) || !r.Str(info.entry) || !r.U32(lo) || !r.U32(hi) ||
        !r.U32(n))
        return false;
    info.digest = uint64_t(hi) << 32 | lo;
    info.macros.clear();
    // A count larger than the data can supply ends at the first failed read.
    for (uint32_t i = 0; i < n; ++i) {
        std::string a, b;
        if (!r.Str(a) || !r.Str(b))
            return false;
        info.macros.emplace_back(std::move(a), std::move(b));
    }
    if (!r.U32(n))
        return false;
    info.semantics.clear();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t out;
        ShaderSemantic s;
        if (!r.U32(out) || !r.Str(s.name) || !r.Str(s.semantic))
            return false;
        s.output = out != 0;
        info.semantics.push_back(std::move(s));
    }
    return true;
}

} // namespace Zint::D3D9
