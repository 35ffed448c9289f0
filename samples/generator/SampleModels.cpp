// The sample models, written chunk by chunk in the model file layout the mesh system reads, and their
// textures as small 24-bit bitmaps.
#include "SampleModels.h"

#include "Kernel/VScriptSave.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Zint {

namespace {

// Little-endian chunk writer: an id and a size patched when the chunk ends.
class ChunkBytes {
public:
    std::string data;
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) { data.append(static_cast<const char*>(p), n); }
    void Str(const std::string& s) { data.append(s.c_str(), s.size() + 1); }
    size_t Begin(const char (&id)[5])
    {
        Raw(id, 4);
        const size_t at = data.size();
        U32(0);
        return at;
    }
    void End(size_t at)
    {
        const uint32_t size = uint32_t(data.size() - at - 4);
        std::memcpy(data.data() + at, &size, 4);
    }
    // A pad count and zeros, so that what follows starts on a 4-byte boundary of the file.
    void Pad()
    {
        const uint32_t n = uint32_t((4 - (data.size() + 4) % 4) % 4);
        U32(n);
        data.append(n, '\0');
    }
};

struct Vec3 {
    float x, y, z;
};

// One mesh: per-vertex position, normal and texture coordinate, three indices per face.
struct MeshData {
    std::vector<Vec3> positions, normals;
    std::vector<float> uvs;
    std::vector<uint16_t> faces;
    Vec3 boxMin{1e9f, 1e9f, 1e9f}, boxMax{-1e9f, -1e9f, -1e9f};
};

// A box from `lo` to `hi`: four vertices of its own per side, so each side has a flat normal; the
// texture repeats every `tile` units.
void AddBox(MeshData& mesh, Vec3 lo, Vec3 hi, float tile)
{
    struct Side {
        Vec3 normal, u, v;
    };
    // u x v points along the normal; the corners run (-u-v), (-u+v), (+u+v), (+u-v), and the two faces
    // take them so that (v1 - v0) x (v2 - v0) points out, the side the view draws.
    constexpr Side kSides[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const Vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const Vec3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto abs3 = [](Vec3 a) { return Vec3{a.x < 0 ? -a.x : a.x, a.y < 0 ? -a.y : a.y, a.z < 0 ? -a.z : a.z}; };
    for (const Side& s : kSides) {
        const uint16_t first = uint16_t(mesh.positions.size());
        const float n = dot(abs3(s.normal), half), hu = dot(abs3(s.u), half), hv = dot(abs3(s.v), half);
        constexpr float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : kCorners) {
            const float a = c[0] * hu, b = c[1] * hv;
            const Vec3 p{centre.x + s.normal.x * n + s.u.x * a + s.v.x * b,
                         centre.y + s.normal.y * n + s.u.y * a + s.v.y * b,
                         centre.z + s.normal.z * n + s.u.z * a + s.v.z * b};
            mesh.positions.push_back(p);
            mesh.normals.push_back(s.normal);
            mesh.uvs.push_back(dot(p, s.u) / tile);
            mesh.uvs.push_back(dot(p, s.v) / tile);
            mesh.boxMin = {std::min(mesh.boxMin.x, p.x), std::min(mesh.boxMin.y, p.y), std::min(mesh.boxMin.z, p.z)};
            mesh.boxMax = {std::max(mesh.boxMax.x, p.x), std::max(mesh.boxMax.y, p.y), std::max(mesh.boxMax.z, p.z)};
        }
        for (int i : {0, 2, 1, 0, 3, 2})
            mesh.faces.push_back(uint16_t(first + i));
    }
}

// The skins document (stored without its magic): skin "0" with one material of a diffuse texture.
std::string SkinDocument(const char* material, const char* texture)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* m = root.AddBlock("skin", "0")->AddBlock("material", material);
    VScriptSaveKey* key = m->AddKey("Texture");
    key->AddInt(0);
    key->AddString(texture);
    return root.ToBytes().substr(4);
}

// A model file of one mesh node.
std::string ModelFile(const char* node, const MeshData& mesh, const char* material, const char* texture)
{
    constexpr uint32_t kVersion = 203;
    const uint32_t nv = uint32_t(mesh.positions.size()), nf = uint32_t(mesh.faces.size() / 3);
    ChunkBytes w;
    const size_t root = w.Begin("ZMF1");
    w.U32(kVersion);
    w.U32(1);    // materials
    w.I32(1);    // nodes
    w.U32(0);    // LODs past the first
    size_t c = w.Begin("BBOX");
    for (float v : {mesh.boxMin.x, mesh.boxMin.y, mesh.boxMin.z, mesh.boxMax.x, mesh.boxMax.y, mesh.boxMax.z})
        w.F32(v);
    w.End(c);
    const size_t lod = w.Begin("BLOD");
    const size_t n = w.Begin("NODE");
    w.Raw("MESH", 4);
    w.Str(node);
    w.I32(-1);   // no parent
    w.U32(1);    // attachment: an empty text
    w.Str("");
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})   // position, scale, rotation
        w.F32(v);
    w.I32(int32_t(nv));
    w.I32(int32_t(nf));
    w.I32(1);    // texture channels
    w.U32(0);    // flags
    c = w.Begin("FACE");
    for (uint16_t i : mesh.faces)
        w.U16(i);
    w.End(c);
    c = w.Begin("MGRP");
    w.U32(1);
    w.U16(0);
    w.U32(nv);
    w.U32(nf);
    for (float v : {(mesh.boxMin.x + mesh.boxMax.x) * 0.5f, (mesh.boxMin.y + mesh.boxMax.y) * 0.5f,
                    (mesh.boxMin.z + mesh.boxMax.z) * 0.5f})
        w.F32(v);
    w.End(c);
    c = w.Begin("VRTS");
    w.Pad();
    for (const Vec3& p : mesh.positions)
        w.F32(p.x), w.F32(p.y), w.F32(p.z);
    w.End(c);
    c = w.Begin("NRML");
    for (const Vec3& p : mesh.normals)
        w.F32(p.x), w.F32(p.y), w.F32(p.z);
    w.End(c);
    c = w.Begin("TCNL");
    w.U32(0);
    for (float v : mesh.uvs)
        w.F32(v);
    w.End(c);
    w.End(n);
    w.End(lod);
    w.End(root);
    c = w.Begin("ZTVS");
    w.Pad();
    const std::string doc = SkinDocument(material, texture);
    w.Raw(doc.data(), doc.size());
    w.End(c);
    return w.data;
}

// A 24-bit bitmap, rows bottom up; `colour(x, y)` gives 0xRRGGBB with y counted from the top.
template <class F>
std::string Bitmap(uint32_t size, F colour)
{
    std::string out;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    const uint32_t row = (size * 3 + 3) & ~3u, pixels = row * size;
    out += "BM";
    for (uint32_t v : {54 + pixels, 0u, 54u, 40u, size, size, 1 | (24u << 16), 0u, pixels, 2835u, 2835u, 0u, 0u})
        u32(v);
    for (uint32_t y = size; y-- > 0;) {
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t c = colour(x, y);
            out += std::string{char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF)};
        }
        out.append(row - size * 3, '\0');
    }
    return out;
}

uint32_t Noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

uint32_t Shade(uint32_t rgb, int delta)
{
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const int v = std::clamp(int(rgb >> s & 0xFF) + delta, 0, 255);
        out |= uint32_t(v) << s;
    }
    return out;
}

// Grey stone blocks in running bond with dark joints.
std::string StoneTexture()
{
    return Bitmap(64, [](uint32_t x, uint32_t y) {
        const uint32_t course = y / 16, shifted = x + (course % 2) * 16;
        if (y % 16 == 0 || shifted % 32 == 0)
            return 0x4A4844u;
        const int block = int(Noise(shifted / 32, course) % 24) - 12;
        return Shade(0x9C968Cu, block + int(Noise(x, y) % 12) - 6);
    });
}

// Wooden planks inside a dark frame.
std::string CrateTexture()
{
    return Bitmap(64, [](uint32_t x, uint32_t y) {
        if (x < 6 || y < 6 || x >= 58 || y >= 58)
            return Shade(0x5A3A1Eu, int(Noise(x, y) % 10));
        if ((y - 6) % 13 == 0)
            return 0x3A2410u;
        const int grain = int(Noise(x / 8, y) % 16) - 8;
        return Shade(0xA8743Cu, grain + int(Noise(x, y) % 8));
    });
}

MeshData SlabMesh()
{
    MeshData m;
    AddBox(m, {-80, -12, -60}, {80, 0, 60}, 32);
    return m;
}

MeshData ColumnMesh()
{
    MeshData m;
    AddBox(m, {-10, 0, -10}, {10, 5, 10}, 16);
    AddBox(m, {-6, 5, -6}, {6, 55, 6}, 16);
    AddBox(m, {-9, 55, -9}, {9, 60, 9}, 16);
    return m;
}

MeshData CrateMesh()
{
    MeshData m;
    AddBox(m, {-10, 0, -10}, {10, 20, 10}, 20);
    return m;
}

} // namespace

std::string FlatBitmap(uint32_t size, uint32_t rgb)
{
    return Bitmap(size, [rgb](uint32_t, uint32_t) { return rgb; });
}

std::string SampleModelFile(const std::string& name)
{
    if (name == kSampleSlabModel)
        return ModelFile("Slab", SlabMesh(), "stone", "textures:stone.bmp");
    if (name == kSampleColumnModel)
        return ModelFile("Column", ColumnMesh(), "stone", "textures:stone.bmp");
    if (name == kSampleCrateModel)
        return ModelFile("Crate", CrateMesh(), "wood", "textures:crate.bmp");
    return {};
}

std::vector<std::pair<const char*, std::string>> SampleModelFiles()
{
    return {
        {"Models\\slab.zmf", SampleModelFile(kSampleSlabModel)},
        {"Models\\column.zmf", SampleModelFile(kSampleColumnModel)},
        {"Models\\crate.zmf", SampleModelFile(kSampleCrateModel)},
        {"Textures\\stone.bmp", StoneTexture()},
        {"Textures\\crate.bmp", CrateTexture()},
    };
}

} // namespace Zint
