// The clipboard payloads of keys and blocks: native little-endian u32 fields, texts without a NUL.
#include "ZintScript/Script.h"
#include "ZintScript/ScriptArchive.h"

#include "ZintScript/ScriptClipboard.h"

#include "Platform/win32/Unaligned.h"

#include <cstring>

namespace Zint::ZintScript {

namespace {

// Stops at the first NUL or at the string's size, whichever comes first: a 5-byte "ab\0cd" counts
// as 2. The size methods and PutText both measure with it, so the computed size and the bytes
// written agree.
size_t TextLength(const std::string& s) { return strnlen(s.c_str(), s.size()); }

// Does no bounds check and returns the position behind the 4 bytes. The buffer must already have
// been sized with GetClipboardSize.
uint8_t* PutU32(uint8_t* p, uint32_t v) {
    Unaligned::Store(p, v);
    return p + 4;
}

// A length and then the bytes, without a terminator: "Stone" takes 4 + 5 = 9 bytes, an empty text
// just the 4 of its length.
uint8_t* PutText(uint8_t* p, const std::string& s) {
    const size_t n = TextLength(s);
    p = PutU32(p, static_cast<uint32_t>(n));
    std::memcpy(p, s.data(), n);
    return p + n;
}

// Reads that never pass `end`; any fault makes the cursor fail.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    // Sticky: after a fault U32 gives 0 and Text gives an empty string, so a caller may read
    // several fields and test once. Since 0 is also a legal value, the flag has to be tested
    // before a result is relied on.
    bool ok = true;
    uint32_t U32() {
        if (!ok || end - p < 4) return ok = false, 0;
        const uint32_t v = Unaligned::Load<uint32_t>(p);
        p += 4;
        return v;
    }
    std::string Text() {
        const uint32_t n = U32();
        // Texts are read into a buffer of 1024 bytes, and must stay writable in a file.
        if (!ok || n > kMaxTextLength || static_cast<size_t>(end - p) < n) return ok = false, std::string();
        // A NUL inside the n bytes ends the text early, but the cursor still moves by all n, so
        // the next field is read from the right place.
        std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
        p += n;
        return s;
    }
};

bool ReadKey(ScriptKey& key, Cursor& c) {
    key.SetName(c.Text());
    // The count is checked against the bytes left before the loop starts: 20 bytes allow at most 5
    // values, so a huge count is refused before anything is added.
    const uint32_t count = c.U32();
    // Every value takes at least its code.
    if (!c.ok || count > static_cast<size_t>(c.end - c.p) / 4) return false;
    for (uint32_t i = 0; i < count && c.ok; ++i) {
        // The code read here decides which field follows. The cases must stay in step with
        // ScriptKey::WriteClipboard, or the fields behind would be read shifted.
        ScriptValue& v = key.AddValue(c.U32());
        switch (v.GetType()) {
        case kString:
        case kToken: v.SetText(c.Text()); break;
        case kFloat: {
            // The float travels as its bit pattern, 1.0 as 0x3F800000, so no rounding or
            // conversion takes place.
            const uint32_t bits = c.U32();
            float f;
            std::memcpy(&f, &bits, 4);
            v.SetFloat(f);
            break;
        }
        case kInt:
        case kBool: v.SetInt(static_cast<int32_t>(c.U32())); break;
        default: break;
        }
    }
    return c.ok;
}

} // namespace

// The 8 is the name's length plus the value count; a text value adds a code and a length, a number
// a code and 4 bytes. A key "colour" with the string "red" gives (6 + 8) + (3 + 8) = 25. It must
// match WriteClipboard byte for byte.
size_t ScriptKey::GetClipboardSize() const {
    size_t size = TextLength(m_name) + 8;
    for (const auto& v : m_values) {
        switch (v->GetType()) {
        case kString:
        case kToken: size += TextLength(v->GetText()) + 8; break;
        case kFloat:
        case kInt:
        case kBool: size += 8; break;
        default: size += 4; break;
        }
    }
    return size;
}

uint8_t* ScriptKey::WriteClipboard(uint8_t* p) const {
    p = PutText(p, m_name);
    p = PutU32(p, static_cast<uint32_t>(m_values.size()));
    for (const auto& v : m_values) {
        p = PutU32(p, v->GetType());
        switch (v->GetType()) {
        case kString:
        case kToken: p = PutText(p, v->GetText()); break;
        case kFloat: {
            uint32_t bits;
            const float f = v->GetFloat();
            std::memcpy(&bits, &f, 4);
            p = PutU32(p, bits);
            break;
        }
        case kInt:
        case kBool: p = PutU32(p, static_cast<uint32_t>(v->GetInt())); break;
        default: break;
        }
    }
    return p;
}

// Returns the position behind the last byte used, which may lie before `end`; the caller compares
// the two. After null the key may be partly filled and should be dropped.
const uint8_t* ScriptKey::ReadClipboard(const uint8_t* src, const uint8_t* end) {
    Cursor c{src, end};
    return ReadKey(*this, c) ? c.p : nullptr;
}

// The 16 covers two text lengths and two counts, which is also the least a block can take when
// read back.
size_t Script::GetClipboardSize() const {
    size_t size = TextLength(m_name) + TextLength(m_id) + 16;
    for (const auto& k : m_keys) size += k->GetClipboardSize();
    for (const auto& b : m_blocks) size += b->GetClipboardSize();
    return size;
}

uint8_t* Script::WriteClipboard(uint8_t* p) const {
    p = PutText(p, m_name);
    p = PutText(p, m_id);
    // The block count is written before the key count, though the keys' payloads come before the
    // blocks'. ReadClipboard relies on both orders.
    p = PutU32(p, static_cast<uint32_t>(m_blocks.size()));
    p = PutU32(p, static_cast<uint32_t>(m_keys.size()));
    for (const auto& k : m_keys) p = k->WriteClipboard(p);
    for (const auto& b : m_blocks) p = b->WriteClipboard(p);
    return p;
}

const uint8_t* Script::ReadClipboard(const uint8_t* src, const uint8_t* end, int depth) {
    // The depth grows by one for each nested block, so a deeply nested payload is refused before
    // it can exhaust the stack.
    if (depth >= kMaxDepth) return nullptr;
    Cursor c{src, end};
    m_name = c.Text();
    m_id = c.Text();
    const uint32_t blocks = c.U32();
    const uint32_t keys = c.U32();
    // A key payload takes at least 8 bytes, a block 16.
    const size_t left = static_cast<size_t>(c.end - c.p);
    if (!c.ok || keys > left / 8 || blocks > left / 16) return nullptr;
    for (uint32_t i = 0; i < keys; ++i) {
        auto key = std::make_unique<ScriptKey>();
        if (!ReadKey(*key, c)) return nullptr;
        AppendKey(std::move(key));
    }
    // Each nested block makes its own cursor, so from here on the position is carried in p and c
    // stays behind.
    const uint8_t* p = c.p;
    for (uint32_t i = 0; i < blocks; ++i) {
        auto block = std::make_unique<Script>();
        p = block->ReadClipboard(p, end, depth + 1);
        if (!p) return nullptr;
        AppendBlock(std::move(block));
    }
    return p;
}

} // namespace Zint::ZintScript

namespace Zint::ZintScript {

// Sizes the whole buffer first, then fills it in one pass: 8 bytes of header, and 8 for each
// entry's tag and size. One key of 25 bytes makes a record of 41.
std::vector<uint8_t> MakeClipboardRecord(const std::vector<ClipboardSource>& entries) {
    size_t size = 8;
    for (const ClipboardSource& e : entries)
        size += 8 + std::visit([](auto* p) { return p->GetClipboardSize(); }, e);
    std::vector<uint8_t> record(size);
    uint8_t* p = PutU32(record.data(), kClipboardVersion);
    p = PutU32(p, static_cast<uint32_t>(entries.size()));
    for (const ClipboardSource& e : entries) {
        const bool key = std::holds_alternative<const ScriptKey*>(e);
        p = PutU32(p, key ? kKeyTag : kBlockTag);
        p = PutU32(p, static_cast<uint32_t>(std::visit([](auto* q) { return q->GetClipboardSize(); }, e)));
        p = std::visit([p](auto* q) { return q->WriteClipboard(p); }, e);
    }
    return record;
}

bool ReadClipboardRecord(const uint8_t* data, size_t size, std::vector<ClipboardEntry>& out) {
    out.clear();
    Cursor c{data, data + size};
    if (c.U32() != kClipboardVersion || !c.ok) return false;
    const uint32_t count = c.U32();
    if (!c.ok || count > static_cast<size_t>(c.end - c.p) / 8) return false;
    std::vector<ClipboardEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t tag = c.U32();
        const uint32_t length = c.U32();
        if (!c.ok || length > static_cast<size_t>(c.end - c.p)) return false;
        // Nested reads are bounded by the entry's own end, not the record's, so a payload cannot
        // run on into the next entry.
        const uint8_t* payloadEnd = c.p + length;
        ClipboardEntry e;
        const uint8_t* behind = nullptr;
        if (tag == kKeyTag) {
            e.key = std::make_unique<ScriptKey>();
            behind = e.key->ReadClipboard(c.p, payloadEnd);
        } else {
            e.block = std::make_unique<Script>();
            behind = e.block->ReadClipboard(c.p, payloadEnd);
        }
        // Catches both a failed read, which gives null, and a payload that ends early. The entries
        // read so far go with the local vector, and `out` stays empty.
        if (behind != payloadEnd) return false;
        c.p = payloadEnd;
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return true;
}

} // namespace Zint::ZintScript
