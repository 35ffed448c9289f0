// The clipboard record of copied tree entries, under the format "Zint VScript Clipboard": u32 257,
// u32 entry count, then per entry a tag ('KEY' 0x004B4559 for a key, 'BLOK' 0x424C4F4B for a
// block), the payload size and the payload (Script/ScriptKey::WriteClipboard), without gaps.
#pragma once

#include "ZintScript/Script.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace Zint::ZintScript {

inline constexpr const char* kClipboardFormatName = "Zint VScript Clipboard";
inline constexpr uint32_t kClipboardVersion = 257;
inline constexpr uint32_t kKeyTag = 0x004B4559;
inline constexpr uint32_t kBlockTag = 0x424C4F4B;

using ClipboardSource = std::variant<const ScriptKey*, const Script*>;

struct ClipboardEntry {
    std::unique_ptr<ScriptKey> key;   // set for a key
    std::unique_ptr<Script> block;    // set for a block
};

std::vector<uint8_t> MakeClipboardRecord(const std::vector<ClipboardSource>& entries);
// The entries of a record, all or none: false for another version, a damaged record or a payload
// that does not fill its size exactly.
bool ReadClipboardRecord(const uint8_t* data, size_t size, std::vector<ClipboardEntry>& out);

} // namespace Zint::ZintScript
