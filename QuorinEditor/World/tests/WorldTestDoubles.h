// Doubles for the World's object model tests: a placed kind with a plain transform, a kind with a
// property table, a World that lists objects, layers and areas, a command panel, and file helpers.
#pragma once

#include "World/LayerRecord.h"
#include "World/ObjectClass.h"
#include "World/WorldServices.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "math/Matrix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

// A placed object whose world matrix follows its position, scale and rotation; its box is the unit
// cube around the position, scaled.
class TestObject : public ObjectClass {
public:
    explicit TestObject(uint32_t classId = OBJ_CLASSID_SOUND) : m_classId(classId) { Rebuild(); }

    uint32_t GetClassID() const override { return m_classId; }
    std::unique_ptr<ObjectClass> Clone() const override
    {
        auto copy = std::make_unique<TestObject>(m_classId);
        copy->SetTransform(&m_position, &m_scale, &m_rotation);
        return copy;
    }
    void GetPosition(Vector3* out) const override { *out = m_position; }
    void SetPosition(const Vector3* p) override { SetTransform(p, nullptr, nullptr); }
    void GetScale(Vector3* out) const override { *out = m_scale; }
    void SetScale(const Vector3* s) override { SetTransform(nullptr, s, nullptr); }
    void GetRotation(Quaternion* out) const override { *out = m_rotation; }
    void SetRotation(const Quaternion* q) override { SetTransform(nullptr, nullptr, q); }
    void GetAABB(Box3* out) const override
    {
        const Vector3 h = {0.5f * m_scale.x, 0.5f * m_scale.y, 0.5f * m_scale.z};
        *out = Box3({m_position.x - h.x, m_position.y - h.y, m_position.z - h.z},
                    {m_position.x + h.x, m_position.y + h.y, m_position.z + h.z});
    }
    void SetTransform(const Vector3* p, const Vector3* s, const Quaternion* q) override
    {
        if (p)
            m_position = *p;
        if (s)
            m_scale = *s;
        if (q)
            m_rotation = *q;
        Rebuild();
        ++m_transformWrites;
    }
    const Matrix* GetWorldMatrix() const override { return &m_matrix; }
    uint32_t GetUniqueId() const override { return m_uniqueId; }
    void SetUniqueId(uint32_t id) override { m_uniqueId = id; }

    int m_transformWrites = 0;

private:
    void Rebuild() { m_matrix.SetTransform(m_position, m_scale, m_rotation); }

    uint32_t m_classId;
    Vector3 m_position;
    Vector3 m_scale = {1, 1, 1};
    Quaternion m_rotation;
    Matrix m_matrix;
    uint32_t m_uniqueId = 0xFFFFFFFFu;
};

// A kind with one property row, "Brightness", a float.
class PropertyObject : public TestObject {
public:
    int FindProperty(const char* name) override { return std::string(name) == "Brightness" ? 7 : -1; }
    LuaValue& GetProperty(LuaValue& out, int row) override
    {
        return out = row == 7 ? LuaValue::Float(m_brightness) : LuaValue::Nil();
    }
    bool SetProperty(int row, const LuaValue& value) override
    {
        if (row != 7)
            return false;
        m_brightness = value.ToFloat();
        return true;
    }
    float m_brightness = 1.0f;
};

// The World as the objects see it: layers by name, objects in search order, and areas chosen by a
// function of the object.
class FakeWorld : public IWorldServices {
public:
    FakeWorld() { SetWorldServices(this); }
    ~FakeWorld() override { SetWorldServices(nullptr); }

    LayerRecord* AddLayer(const char* name, uint32_t flags = 0)
    {
        auto layer = std::make_unique<LayerRecord>();
        layer->SetName(name);
        layer->SetFlags(flags);
        m_layers.push_back(std::move(layer));
        return m_layers.back().get();
    }
    LayerRecord* FindLayerByName(const char* name) override
    {
        for (auto& l : m_layers)
            if (l->m_Name == name)
                return l.get();
        return nullptr;
    }
    ObjectClass* FindVisAreaForObject(ObjectClass* object) override
    {
        ++m_areaLookups;
        return m_areaFor ? m_areaFor(object) : nullptr;
    }
    void AddToVisArea(ObjectClass* area, ObjectClass* object) override
    {
        m_log.push_back("add " + std::string(area->GetName()) + " " + object->GetName());
        object->SetVisArea(area);
    }
    void RemoveFromVisArea(ObjectClass* area, ObjectClass* object) override
    {
        m_log.push_back("remove " + std::string(area->GetName()) + " " + object->GetName());
        object->SetVisArea(nullptr);
    }
    void MarkAIGenerationDirty() override { ++m_aiDirty; }
    void ForEachLevelObject(const std::function<void(ObjectClass*)>& visit) override
    {
        for (ObjectClass* o : m_objects)
            visit(o);
    }

    std::vector<std::unique_ptr<LayerRecord>> m_layers;
    std::vector<ObjectClass*> m_objects;
    std::function<ObjectClass*(ObjectClass*)> m_areaFor;
    std::vector<std::string> m_log;
    int m_areaLookups = 0;
    int m_aiDirty = 0;
};

// Collects what is printed while it lives.
class LogCapture : public OutputDevice {
public:
    LogCapture() : m_previous(GetOutputDevice()) { SetOutputDevice(this); }
    ~LogCapture() override { SetOutputDevice(m_previous); }
    void Output(const char* text) override { m_text += text; }
    bool Has(const std::string& part) const { return m_text.find(part) != std::string::npos; }
    std::string m_text;

private:
    OutputDevice* m_previous;
};

// A temporary file holding the given bytes, positioned at its start.
inline FILE* FileWith(const std::vector<uint8_t>& bytes)
{
    FILE* f = std::tmpfile();
    if (f && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (f)
        std::rewind(f);
    return f;
}

// Everything in the file, the position left at its start.
inline std::vector<uint8_t> Contents(FILE* f)
{
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::rewind(f);
    return bytes;
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Resets the process-wide counters and checks that a test leaves no object behind.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
    }
};

} // namespace Zint::Test
