// Pieces the custom parameter kinds share: level objects by class and name, references in grids and
// scripts, text fields of store and export records, and script views over a block's fields.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include "Kernel/IExporter.h"
#include "script/LuaObject.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Zint {
namespace custom {

// The first object of the World's list of the class whose name equals the text exactly; null for an
// empty text, an unknown name or no World.
ObjectClass* FindNamed(uint32_t classId, const char* name);
// Clears the reference, then sets it to the named object (when there is one).
void SetByName(ObjectRef& ref, uint32_t classId, const char* name);
// The referenced object's name, "" when none.
const char* NameOf(const ObjectRef& ref);
// The level object a script value holds, or null (nil, another kind of value or a stale object).
ObjectClass* ObjectOfValue(const LuaValue& value);
// Replaces the stack with the object's wrapper, or nil.
void PushObject(lua_State* L, ObjectClass* object);

inline void SetBit(uint32_t& word, uint32_t mask, bool on) { word = on ? (word | mask) : (word & ~mask); }

// File strings: u16 length counting the NUL, then the bytes.
bool WriteText(FILE* file, const std::string& text);
bool ReadText(FILE* file, std::string& out, int bufferSize = 512);

// The exporter's two text forms.
void ExportString(IExporter* exporter, const std::string& text);
// u32 length (text, NUL and zero padding to a multiple of 4), then those bytes.
void ExportPaddedString(IExporter* exporter, const std::string& text);

// The export key of a referenced brush (0 when none or not a brush).
uint32_t BrushKeyOf(const ObjectRef& ref);
// A key unique per object within one export (0 when none).
uint32_t ObjectKeyOf(const ObjectRef& ref);

// Raises the script error of a view whose block is gone.
[[noreturn]] void ThrowBlockGone();

// "x", "y", "z" of a Vector3 field of a block; each write is one undo record over the whole vector.
class BlockVectorView : public ILuaMetaTable {
public:
    BlockVectorView(const IBrushCustomParams* block, Vector3* field) : m_Block(block), m_Life(block->GetLifeToken()), m_Field(field) {}
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;

private:
    const IBrushCustomParams* m_Block;
    std::weak_ptr<void> m_Life;
    Vector3* m_Field;
};

} // namespace custom
} // namespace Zint
