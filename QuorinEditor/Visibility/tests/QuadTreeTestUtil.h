// Fixtures of the quadtree tests: objects that own a box and an entry, as placed objects do.
#pragma once

#include "Visibility/QuadTree.h"

#include <memory>
#include <random>
#include <vector>

namespace Zint::Test {

struct TestObject {
    Box3 box;
    QuadTreeData data;
};

// Objects with stable addresses; each entry's box points at its own box and its owner at the object.
class ObjectSet {
public:
    TestObject& Add(const Box3& box, int key = 0, uint32_t visMask = 1, uint32_t flagMask = 1)
    {
        auto object = std::make_unique<TestObject>();
        object->box = box;
        object->data.m_Key = key;
        object->data.m_VisMask = visMask;
        object->data.m_FlagMask = flagMask;
        object->data.m_WorldAABB = &object->box;
        object->data.m_Owner = object.get();
        m_Objects.push_back(std::move(object));
        return *m_Objects.back();
    }
    size_t Size() const { return m_Objects.size(); }
    TestObject& operator[](size_t i) { return *m_Objects[i]; }

    // Boxes of 0.5 to maxSize a side spread over [-extent, extent] (some cross the tree's edge).
    void AddRandom(int count, float extent, float maxSize, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-extent, extent), size(0.5f, maxSize), y(-20.0f, 60.0f);
        for (int i = 0; i < count; ++i) {
            const Vector3 mn(pos(rng), y(rng), pos(rng));
            Add(Box3(mn, mn + Vector3(size(rng), size(rng), size(rng))), i % 3, 1u << (i % 3), 1u << (i % 4));
        }
    }

private:
    std::vector<std::unique_ptr<TestObject>> m_Objects;
};

inline Box3 MakeBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Box3({x0, y0, z0}, {x1, y1, z1});
}

} // namespace Zint::Test
