/*
 * Builds, edits and converts the in-memory script tree. Blocks own their keys and child blocks,
 * and keys own their values, through lists of unique_ptr, so deleting an entry frees everything
 * under it while detaching it hands that ownership to the caller. Entries live on the heap, so a
 * reference returned by an append method survives growth of the list, though not removal of the
 * entry itself.
 */
#include "ZintScript/Script.h"

#include "ZintScript/ValueText.h"

#include <algorithm>
#include <cmath>

namespace Zint::ZintScript {

const char* ScriptValue::TypeName(uint32_t type) {
    switch (type) {
    case kString: return "String";
    case kFloat: return "Float";
    case kToken: return "Token";
    case kInt: return "Int";
    case kBool: return "Bool";
    default: return "Unknown";
    }
}

std::string ScriptValue::ToText() const {
    switch (m_type) {
    case kFloat: return FormatFixed(m_float, 3, 5);
    case kInt: return std::to_string(m_int);
    case kBool: return m_int != 0 ? "true" : "false";
    case kString:
    case kToken: return m_text;
    default: return {};
    }
}

// Float, Int and text sit in separate fields, and only the target's field is rewritten; Int and
// Bool share one. Int 7 becomes Float 7.0, Int -3 becomes Bool 0, and text gives Bool 0 even when
// it reads "true". A change to String or Token empties the text, even between those two.
void ScriptValue::ConvertType(uint32_t type) {
    if (type == m_type) return;
    const uint32_t from = m_type;
    const bool fromText = from == kString || from == kToken;
    switch (type) {
    case kString:
    case kToken: m_text.clear(); break;
    case kFloat:
        if (fromText) m_float = ParseFloat(m_text);
        else if (from == kInt || from == kBool) m_float = static_cast<float>(m_int);
        break;
    case kInt:
        if (fromText) m_int = ParseInt(m_text);
        else if (from == kFloat) m_int = TruncateToInt(m_float);
        break;
    case kBool:
        if (from == kFloat) m_int = m_float > 0.0f ? 1 : 0; // NaN compares false
        else if (from == kInt) m_int = m_int > 0 ? 1 : 0;
        else if (fromText) m_int = 0;
        break;
    default: break;
    }
    m_type = type;
}

ScriptValue& ScriptKey::AddValue(uint32_t type) {
    m_values.push_back(std::make_unique<ScriptValue>(type));
    return *m_values.back();
}

bool ScriptKey::RemoveValue(size_t index) {
    if (index >= m_values.size()) return false;
    m_values.erase(m_values.begin() + static_cast<ptrdiff_t>(index));
    return true;
}

void ScriptKey::CopyValuesFrom(const ScriptKey& other) {
    // Clearing first would empty the source if a key were copied onto itself.
    if (&other == this) return;
    m_values.clear();
    m_values.reserve(other.m_values.size());
    for (const auto& v : other.m_values) m_values.push_back(std::make_unique<ScriptValue>(*v));
}

void Script::Clear() {
    m_keys.clear();
    m_blocks.clear();
}

ScriptKey& Script::AppendKey(std::unique_ptr<ScriptKey> key) {
    m_keys.push_back(std::move(key));
    return *m_keys.back();
}

Script& Script::AppendBlock(std::unique_ptr<Script> block) {
    m_blocks.push_back(std::move(block));
    return *m_blocks.back();
}

namespace {
// Compares addresses without dereferencing `entry`. Ownership moves out before the erase, which
// then destroys only an empty pointer.
template <class T> std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* entry) {
    auto it = std::find_if(list.begin(), list.end(), [entry](const std::unique_ptr<T>& p) { return p.get() == entry; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<T> out = std::move(*it);
    list.erase(it);
    return out;
}
} // namespace

// The returned owner is discarded, which destroys the key.
void Script::DeleteKey(const ScriptKey* key) { TakeOut(m_keys, key); }
void Script::DeleteBlock(const Script* block) { TakeOut(m_blocks, block); }
std::unique_ptr<ScriptKey> Script::DetachKey(const ScriptKey* key) { return TakeOut(m_keys, key); }
std::unique_ptr<Script> Script::DetachBlock(const Script* block) { return TakeOut(m_blocks, block); }

bool Script::Contains(const Script* block) const {
    if (block == this) return true;
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
    std::vector<const Script*> stack{this};
    while (!stack.empty()) {
        const Script* s = stack.back();
        stack.pop_back();
        for (const auto& b : s->m_blocks) {
            if (b.get() == block) return true;
            stack.push_back(b.get());
        }
    }
    return false;
}

// `other` must not lie below this block: assigning the lists destroys the old children.
void Script::TakeContents(Script& other) {
    m_name = std::move(other.m_name);
    m_id = std::move(other.m_id);
    m_littleEndian = other.m_littleEndian;
    m_keys = std::move(other.m_keys);
    m_blocks = std::move(other.m_blocks);
    // A moved-from vector has no guaranteed contents, so both are emptied explicitly.
    other.m_keys.clear();
    other.m_blocks.clear();
}

std::unique_ptr<Script> MakeRootScript() { return std::make_unique<Script>("root"); }

} // namespace Zint::ZintScript
