// A .qpoly file written from a shell of faces (each a list of point indices in the outward order the
// BSP tests use): the poly-shape tests of the panels and of the editor's sessions make theirs with it.
#pragma once

#include "World/Visibility/tests/BspGeometry.h"

#include "math/Box3.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Test {

// A .qpoly file of the faces over the points (each face a list of point indices, outward order).
inline bool WriteQPoly(const std::string& path, const Shell& shell)
{
    std::vector<uint8_t> body;
    auto put = [&body](const void* p, size_t n) { body.insert(body.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto i32 = [&](int32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    auto f32 = [&](float v) { put(&v, 4); };
    struct Edge {
        uint16_t v[2], face[2];
    };
    std::vector<Edge> edges;
    std::map<std::pair<int, int>, uint16_t> edgeOf;
    std::vector<uint16_t> cornerVertex, cornerEdge;
    for (size_t f = 0; f < shell.polygons.size(); ++f) {
        const auto& face = shell.polygons[f];
        for (size_t i = 0; i < face.size(); ++i) {
            const int a = face[i], b = face[(i + 1) % face.size()];
            const auto key = std::minmax(a, b);
            auto it = edgeOf.find(key);
            if (it == edgeOf.end()) {
                it = edgeOf.emplace(key, uint16_t(edges.size())).first;
                edges.push_back({{uint16_t(a), uint16_t(b)}, {uint16_t(f), 0xFFFF}});
            } else {
                edges[it->second].face[1] = uint16_t(f);
            }
            cornerVertex.push_back(uint16_t(a));
            cornerEdge.push_back(it->second);
        }
    }
    i32(257);
    i32(int32_t(shell.points.size()));
    i32(int32_t(shell.polygons.size()));
    i32(int32_t(edges.size()));
    i32(int32_t(cornerVertex.size()));
    Box3 box;
    box.SetEmpty();
    for (const Vector3& p : shell.points) {
        f32(p.x), f32(p.y), f32(p.z);
        box.AddPoint(p);
    }
    for (const Edge& e : edges)
        u16(e.v[0]), u16(e.v[1]), u16(e.face[0]), u16(e.face[1]);
    for (uint16_t v : cornerVertex)
        u16(v);
    for (uint16_t e : cornerEdge)
        u16(e);
    int32_t first = 0;
    for (const auto& face : shell.polygons) {
        const Vector3& p0 = shell.points[face[0]];
        Vector3 n = (shell.points[face[2]] - p0).Cross(shell.points[face[1]] - p0);
        n.Normalize();
        u16(uint16_t(face.size()));
        i32(first);
        f32(n.x), f32(n.y), f32(n.z);
        first += int32_t(face.size());
    }
    f32(box.max.x), f32(box.max.y), f32(box.max.z);
    f32(box.min.x), f32(box.min.y), f32(box.min.z);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const uint32_t head[2] = {0x50534850u, uint32_t(body.size())};   // "PHSP"
    const bool ok = std::fwrite(head, 4, 2, file) == 2 && std::fwrite(body.data(), 1, body.size(), file) == body.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace Zint::Test
