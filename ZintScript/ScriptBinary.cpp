// The binary VScript form: header, block and key records in the new layout (written) and in both
// layouts (read), every 32-bit field through the byte-order routine.
#include "ZintScript/Script.h"
#include "ZintScript/ScriptArchive.h"

#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"

#include <cstring>

namespace Zint::ZintScript {

namespace {

constexpr uint32_t kMagic = 0x5356545A; // the bytes "ZTVS" read little-endian
constexpr uint32_t kVersion = 0x200;
constexpr uint32_t kMinVersion = 0x100;
// Versions up to this one put names ahead of the counts and have no filler words.
constexpr uint32_t kOldLayoutLast = 0x101;

// No version in this range stays in it when its bytes are reversed (0x200 becomes 0x00020000),
// which lets LoadArchive tell the byte order from the version alone.
bool SupportedVersion(uint32_t v) { return v >= kMinVersion && v <= kVersion; }

void CheckDepth(int depth) {
    // The root is depth 0, so depths 0 to 255 pass.
    if (depth >= kMaxDepth)
        throw ArchiveError(ArchiveError::Kind::TooDeep, "Blocks are nested deeper than " + std::to_string(kMaxDepth) + " levels.");
}

void ShowError(const char* text) {
    gui::App* app = gui::App::Get();
    gui::MessageBox(text, "Error:", MB_OK | MB_ICONERROR, app ? app->GetMainWnd() : nullptr);
}

// A text whose length is stored without its NUL (the old layout).
std::string ReadLengthText(ScriptArchive& ar, bool little) {
    return ar.ReadField(ar.ReadU32(little));
}

// The type code decides what follows it. An unknown code is kept without a payload, and WriteValue
// writes it back the same way. A Bool keeps its full 32 bits.
void ReadValue(ScriptArchive& ar, bool little, ScriptValue& v) {
    v.SetType(ar.ReadU32(little));
    switch (v.GetType()) {
    case kString:
    case kToken: v.SetText(ar.ReadField(ar.ReadU32(little))); break;
    case kFloat: v.SetFloat(ar.ReadF32(little)); break;
    case kInt:
    case kBool: v.SetInt(static_cast<int32_t>(ar.ReadU32(little))); break;
    default: break; // a bare code
    }
}

void WriteValue(ScriptArchive& ar, bool little, const ScriptValue& v) {
    ar.WriteU32(v.GetType(), little);
    switch (v.GetType()) {
    case kString:
    case kToken: ar.WriteField(v.GetText(), little); break;
    case kFloat: ar.WriteF32(v.GetFloat(), little); break;
    case kInt:
    case kBool: ar.WriteU32(static_cast<uint32_t>(v.GetInt()), little); break;
    default: break;
    }
}

} // namespace

void ScriptKey::WriteArchive(ScriptArchive& ar, bool little) const {
    // Three words and one more per value come before the name: 20 bytes for a key with two values.
    // The zeros are filler that ReadArchive skips, but they must be present for the name to be
    // found.
    ar.WriteU32(0, little);
    ar.WriteU32(static_cast<uint32_t>(m_values.size()), little);
    ar.WriteU32(0, little);
    for (size_t i = 0; i < m_values.size(); ++i) ar.WriteU32(0, little);
    ar.WriteField(m_name, little);
    for (const auto& v : m_values) WriteValue(ar, little, *v);
}

void ScriptKey::ReadArchive(ScriptArchive& ar, bool little, uint32_t version) {
    uint32_t count = 0;
    if (version <= kOldLayoutLast) {
        m_name = ReadLengthText(ar, little);
        count = ar.ReadU32(little);
    } else {
        ar.ReadU32(little);
        count = ar.ReadU32(little);
        ar.ReadU32(little);
        // Widened first: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and skip
        // nothing.
        ar.Skip(uint64_t{count} * 4);
        m_name = ar.ReadField(ar.ReadU32(little));
    }
    // Each value is read before the next is made, so a count larger than the data ends at its end.
    for (uint32_t i = 0; i < count; ++i) ReadValue(ar, little, AddValue(kString));
}

void Script::WriteBlockArchive(ScriptArchive& ar, bool little, int depth) const {
    CheckDepth(depth); // what is written must read again
    ar.WriteU32(0, little);
    ar.WriteU32(0, little);
    ar.WriteU32(static_cast<uint32_t>(m_keys.size()), little);
    ar.WriteU32(static_cast<uint32_t>(m_blocks.size()), little);
    ar.WriteU32(0, little);
    ar.WriteU32(0, little);
    // One filler word per child follows the six header words, so a block with one key and two
    // child blocks has 36 bytes before its name field.
    for (size_t i = 0; i < m_blocks.size() + m_keys.size(); ++i) ar.WriteU32(0, little);
    ar.WriteField(m_name, little);
    ar.WriteField(m_id, little);
    for (const auto& k : m_keys) k->WriteArchive(ar, little);
    for (const auto& b : m_blocks) b->WriteBlockArchive(ar, little, depth + 1);
}

// Each child is attached before it is read, so an exception leaves the part read so far in this
// block.
void Script::ReadBlockArchive(ScriptArchive& ar, bool little, uint32_t version, int depth) {
    CheckDepth(depth);
    uint32_t keys = 0, blocks = 0;
    if (version <= kOldLayoutLast) {
        m_name = ReadLengthText(ar, little);
        m_id = ReadLengthText(ar, little);
        // The old layout counts blocks before keys, the new one keys before blocks. In both, the
        // key records come first.
        blocks = ar.ReadU32(little);
        keys = ar.ReadU32(little);
    } else {
        ar.ReadU32(little);
        ar.ReadU32(little);
        keys = ar.ReadU32(little);
        blocks = ar.ReadU32(little);
        ar.ReadU32(little);
        ar.ReadU32(little);
        ar.Skip((uint64_t{blocks} + keys) * 4);
        m_name = ar.ReadField(ar.ReadU32(little));
        m_id = ar.ReadField(ar.ReadU32(little));
    }
    for (uint32_t i = 0; i < keys; ++i) AppendKey(std::make_unique<ScriptKey>()).ReadArchive(ar, little, version);
    for (uint32_t i = 0; i < blocks; ++i) AppendBlock(std::make_unique<Script>()).ReadBlockArchive(ar, little, version, depth + 1);
}

// Does not flush, so a file archive may still hold bytes on return; the caller's Flush reveals a
// failed write.
bool Script::SaveArchive(ScriptArchive& ar, bool withMagic, bool little) const {
    // The magic is ordered like any other field: "ZTVS" in a little-endian file, "SVTZ" in a
    // big-endian one, the two forms LoadArchive accepts.
    if (withMagic) ar.WriteU32(kMagic, little);
    ar.WriteU32(kVersion, little);
    WriteBlockArchive(ar, little);
    return true;
}

bool Script::LoadArchive(ScriptArchive& ar, bool withMagic) {
    // The old content is gone even if loading then fails, so a caller that must keep it has to
    // load into a separate block.
    Clear();
    bool little = true;
    if (withMagic) {
        char magic[4];
        ar.Read(magic, 4);
        if (std::memcmp(magic, "ZTVS", 4) == 0) {
            little = true;
        } else if (std::memcmp(magic, "SVTZ", 4) == 0) {
            little = false;
        } else {
            ShowError("Unknown script identifier");
            return false;
        }
    }
    uint32_t version = ar.ReadU32(little);
    if (!SupportedVersion(version)) {
        // Without a magic the version tells the byte order.
        const uint32_t swapped = OrderU32(version, false);
        // A magic has already settled the byte order, so the reversed version is tried only
        // without one: 0x00020000 then becomes 0x200 and the document is taken as big-endian.
        if (withMagic || !little || !SupportedVersion(swapped)) {
            ShowError("Unsupported version");
            return false;
        }
        little = false;
        version = swapped;
    }
    // Only version 0x101 has three extra words here. They must be consumed, or the first would be
    // taken for the length of the root's name.
    if (version == kOldLayoutLast) {
        ar.ReadU32(little);
        ar.ReadU32(little);
        ar.ReadU32(little);
    }
    m_littleEndian = little;
    ReadBlockArchive(ar, little, version);
    return true;
}

std::string Script::ToBytes(bool withMagic, bool little) const {
    std::string out;
    // A string archive appends directly, so no Flush is needed before returning. A text that is
    // too long or nesting that is too deep still throws.
    ScriptArchive ar(out);
    SaveArchive(ar, withMagic, little);
    return out;
}

} // namespace Zint::ZintScript
