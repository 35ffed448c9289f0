// A World with brushes and named stand-in objects of any class, a script manager with the kinds
// registered, and helpers for store round trips and export bytes.
#pragma once

#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/CustomKinds.h"
#include "Kernel/MemoryExporter.h"
#include "World/World.h"
#include "World/tests/WorldTestDoubles.h"

#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

class CustomParts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
};

// A level object of any class with a box, standing in for portals, lights, tag points and the rest.
class StandIn : public ObjectClass {
public:
    explicit StandIn(uint32_t classId) : m_ClassId(classId) {}
    uint32_t GetClassID() const override { return m_ClassId; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    void GetAABB(Box3* out) const override { *out = box; }
    uint32_t GetUniqueId() const override { return uniqueId; }
    Box3 box;
    uint32_t uniqueId = 0xFFFFFFFFu;

private:
    uint32_t m_ClassId;
};

// Bytes of a little-endian record under construction.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& f32(float f) { uint32_t v; std::memcpy(&v, &f, 4); return u32(v); }
    Bytes& text(const char* t) { const size_t n = std::strlen(t) + 1; u16(uint16_t(n)); b.insert(b.end(), t, t + n); return *this; }
};

// Reads values back out of bytes.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool More() const { return at < b.size(); }
    uint8_t u8() { return at < b.size() ? b[at++] : 0; }
    uint16_t u16() { const uint16_t lo = u8(); return uint16_t(lo | u8() << 8); }
    uint32_t u32() { const uint32_t lo = u16(); return lo | uint32_t(u16()) << 16; }
    float f32() { const uint32_t v = u32(); float f; std::memcpy(&f, &v, 4); return f; }
    std::string text() { const uint16_t n = u16(); std::string s; for (int i = 0; i < n; ++i) s += char(u8()); if (!s.empty()) s.pop_back(); return s; }
};

// The kind's store bytes.
inline std::vector<uint8_t> Stored(IBrushCustomParams& block)
{
    FILE* f = std::tmpfile();
    EXPECT_TRUE(block.Serialize(f, true));
    const long size = std::ftell(f);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    std::rewind(f);
    if (!bytes.empty())
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Reads bytes into the block; the result and whether every byte was taken.
inline bool Load(IBrushCustomParams& block, const std::vector<uint8_t>& bytes, bool* allRead = nullptr)
{
    FILE* f = FileWith(bytes);
    const bool ok = block.Serialize(f, false);
    if (allRead)
        *allRead = std::ftell(f) == long(bytes.size());
    std::fclose(f);
    return ok;
}

// The payload of the one chunk the block exports (its id checked).
inline std::vector<uint8_t> Exported(IBrushCustomParams& block, uint32_t chunk)
{
    MemoryExporter out;
    EXPECT_TRUE(block.ExportToGame(&out));
    const std::vector<uint8_t>& all = out.GetBytes();
    Reader r{all};
    EXPECT_EQ(r.u32(), chunk);
    const uint32_t size = r.u32();
    EXPECT_EQ(size + 8, all.size());
    return std::vector<uint8_t>(all.begin() + 8, all.end());
}

class CustomTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ObjectClass::ClearUniqueNames();
        ObjectClass::EnableNameRegistration(false);
        RegisterBrushCustomKinds();
        ClearUndoHistory();
        world = std::make_unique<World>(&parts);
    }
    void TearDown() override
    {
        ClearUndoHistory();
        ScriptTest::TearDown();
        for (auto& object : owned)
            world->DetachObject(object.get());
        owned.clear();
        world.reset();
        ObjectClass::ClearUniqueNames();
    }
    // An object of the class with the name, attached to the World.
    StandIn* Add(uint32_t classId, const char* name)
    {
        auto object = std::make_unique<StandIn>(classId);
        object->SetName(name);
        StandIn* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        owned.push_back(std::move(object));
        return raw;
    }
    WorldBrush* AddBrush(const char* name)
    {
        auto brush = std::make_unique<WorldBrush>();
        brush->SetName(name);
        WorldBrush* raw = brush.get();
        EXPECT_TRUE(world->AttachObject(raw));
        owned.push_back(std::move(brush));
        return raw;
    }
    // Publishes a script global for the object.
    void Global(const char* name, ILuaObject* object)
    {
        ILuaObject::Push(object, L);
        lua_setglobal(L, name);
    }

    CustomParts parts;
    std::unique_ptr<World> world;
    std::vector<std::unique_ptr<ObjectClass>> owned;
};

// A fill of the block's grid at the index.
inline CustomParamGrid Fill(IBrushCustomParams& block, uint32_t index = 0)
{
    CustomParamGrid grid;
    block.SetPropertyIndex(index);
    block.FillGrid(grid);
    return grid;
}

// Edits one row as the grid would (id is local).
inline void Edit(IBrushCustomParams& block, uint32_t id, int32_t i, float f = 0.0f, const char* text = "")
{
    CustomParamItem item;
    item.id = block.GetPropertyIndex() + id;
    item.i = i;
    item.f = f;
    item.text = text;
    block.OnPropertyChanged(item);
}

} // namespace Zint::Test
