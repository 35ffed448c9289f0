/*
 * Turns a scene description into a single GLB file. The JSON document and the binary buffer grow
 * side by side: each block of data is appended to the buffer, and its offset and size go into the
 * document as a buffer view. Nodes, meshes, materials, images and skins refer to each other by
 * their position in the scene's lists, so each list is written in its own order. The buffer's
 * length is entered once nothing more will be appended, and then the header and the two chunks are
 * written out.
 */
#include "Platform/modelhost/testing/GltfWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace Zint::Host::Testing {

namespace {

using nlohmann::json;

// Collects the bytes of the file's one binary buffer. T and componentType must agree, as nothing
// here checks them against each other: float goes with kFloat, uint16_t with kUShort, uint32_t
// with kUInt.
class Buffer {
public:
    // Appends the data as a buffer view and an accessor; returns the accessor index.
    template <class T>
    int Add(json& doc, const std::vector<T>& data, int components, int componentType, const char* type, bool minMax = false,
            int target = 0)
    {
        // glTF wants an accessor's data aligned to its component size; 4 covers the types used
        // here. The offset is taken after the padding.
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        const size_t offset = m_bytes.size();
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        m_bytes.insert(m_bytes.end(), p, p + data.size() * sizeof(T));
        json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", data.size() * sizeof(T)}};
        if (target)
            view["target"] = target;
        doc["bufferViews"].push_back(view);
        // The count is in elements, not numbers: 12 floats with 3 components make 4.
        json acc = {{"bufferView", doc["bufferViews"].size() - 1},
                    {"componentType", componentType},
                    {"count", data.size() / size_t(components)},
                    {"type", type}};
        if (minMax && !data.empty()) {
            // Bounds are kept per component, picked by i % components: 1, 2, 3, 4, 5, 6 as VEC3
            // gives a minimum of 1, 2, 3 and a maximum of 4, 5, 6.
            std::vector<float> lo(size_t(components), 1e30f), hi(size_t(components), -1e30f);
            for (size_t i = 0; i < data.size(); ++i) {
                lo[i % size_t(components)] = std::min(lo[i % size_t(components)], float(data[i]));
                hi[i % size_t(components)] = std::max(hi[i % size_t(components)], float(data[i]));
            }
            acc["min"] = lo;
            acc["max"] = hi;
        }
        doc["accessors"].push_back(acc);
        return int(doc["accessors"].size() - 1);
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr int kFloat = 5126, kUShort = 5123, kUInt = 5125;

}  // namespace

// Extras that are not valid JSON make json::parse throw, which happens before the file is opened;
// false is returned only for trouble with the file.
bool WriteGlb(const GltfScene& s, const std::string& path)
{
    json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "Zint test scenes"}};
    doc["scene"] = 0;
    doc["scenes"] = json::array({{{"nodes", s.roots}}});
    doc["bufferViews"] = json::array();
    doc["accessors"] = json::array();
    Buffer buf;
    for (const GltfNode& n : s.nodes) {
        json j = {{"name", n.name},
                  {"translation", {n.translation[0], n.translation[1], n.translation[2]}},
                  {"rotation", {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]}},
                  {"scale", {n.scale[0], n.scale[1], n.scale[2]}}};
        if (!n.children.empty())
            j["children"] = n.children;
        if (n.mesh >= 0)
            j["mesh"] = n.mesh;
        if (n.skin >= 0)
            j["skin"] = n.skin;
        if (!n.extras.empty())
            j["extras"] = json::parse(n.extras);
        // The first push_back turns the missing member into an array, so a scene without nodes has
        // no "nodes" at all. The other lists filled this way behave alike.
        doc["nodes"].push_back(j);
    }
    for (const auto& mesh : s.meshes) {
        json prims = json::array();
        for (const GltfPrimitive& p : mesh) {
            json attrs;
            // glTF requires minimum and maximum for positions, hence the true. Positions and
            // indices are written in every case; the other attributes are left out when empty.
            attrs["POSITION"] = buf.Add(doc, p.positions, 3, kFloat, "VEC3", true, 34962);
            if (!p.normals.empty())
                attrs["NORMAL"] = buf.Add(doc, p.normals, 3, kFloat, "VEC3", false, 34962);
            if (!p.uvs.empty())
                attrs["TEXCOORD_0"] = buf.Add(doc, p.uvs, 2, kFloat, "VEC2", false, 34962);
            if (!p.joints.empty())
                attrs["JOINTS_0"] = buf.Add(doc, p.joints, 4, kUShort, "VEC4", false, 34962);
            if (!p.weights.empty())
                attrs["WEIGHTS_0"] = buf.Add(doc, p.weights, 4, kFloat, "VEC4", false, 34962);
            json prim = {{"attributes", attrs}, {"indices", buf.Add(doc, p.indices, 1, kUInt, "SCALAR", false, 34963)}};
            if (p.material >= 0)
                prim["material"] = p.material;
            prims.push_back(prim);
        }
        doc["meshes"].push_back({{"primitives", prims}});
    }
    for (const GltfMaterial& m : s.materials) {
        json j = {{"name", m.name},
                  {"pbrMetallicRoughness", {{"baseColorFactor", {m.baseColor[0], m.baseColor[1], m.baseColor[2], m.baseColor[3]}}}}};
        if (!m.extras.empty())
            j["extras"] = json::parse(m.extras);
        if (m.baseColorImage >= 0) {
            // The size is read before the push_back, so it is the index of the texture added next,
            // 0 for the first. Two materials sharing an image still get a texture each.
            j["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", doc["textures"].size()}};
            doc["textures"].push_back({{"source", m.baseColorImage}});
        }
        doc["materials"].push_back(j);
    }
    for (const GltfImage& im : s.images) {
        std::vector<uint8_t>& bin = buf.Bytes();
        // Images have a buffer view but no accessor, so they bypass Add and pad for themselves.
        // The view must be recorded before the insert, while bin.size() is still the image's
        // offset.
        while (bin.size() % 4)
            bin.push_back(0);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", im.bytes.size()}});
        bin.insert(bin.end(), im.bytes.begin(), im.bytes.end());
        json j = {{"bufferView", doc["bufferViews"].size() - 1}, {"mimeType", im.mimeType}};
        if (!im.name.empty())
            j["name"] = im.name;
        doc["images"].push_back(j);
    }
    for (const GltfSkin& sk : s.skins)
        doc["skins"].push_back({{"joints", sk.joints}, {"inverseBindMatrices", buf.Add(doc, sk.inverseBind, 16, kFloat, "MAT4")}});
    if (!s.channels.empty()) {
        json anim = {{"name", "Take"}, {"samplers", json::array()}, {"channels", json::array()}};
        for (const GltfChannel& c : s.channels) {
            // Key times are the sampler's input, for which glTF requires minimum and maximum too.
            const int input = buf.Add(doc, c.times, 1, kFloat, "SCALAR", true);
            const int comps = c.path == "rotation" ? 4 : 3;
            const int output = buf.Add(doc, c.values, comps, kFloat, comps == 4 ? "VEC4" : "VEC3");
            anim["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
            // Each channel has just pushed its own sampler, so the last index is the right one.
            anim["channels"].push_back({{"sampler", anim["samplers"].size() - 1}, {"target", {{"node", c.node}, {"path", c.path}}}});
        }
        doc["animations"].push_back(anim);
    }
    std::vector<uint8_t>& bin = buf.Bytes();
    // GLB chunks must have lengths divisible by 4. Here zeros fill up; the JSON text takes blanks,
    // which a parser skips.
    while (bin.size() % 4)
        bin.push_back(0);
    doc["buffers"] = json::array({{{"byteLength", bin.size()}}});
    std::string text = doc.dump();
    while (text.size() % 4)
        text.push_back(' ');
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    // A 12-byte file header, then an 8-byte header before each chunk. With 100 bytes of JSON and
    // 40 of data the total is 168.
    const uint32_t total = uint32_t(12 + 8 + text.size() + 8 + bin.size());
    out.write("glTF", 4);
    u32(2);
    u32(total);
    u32(uint32_t(text.size()));
    u32(0x4E4F534A);  // "JSON"
    out.write(text.data(), std::streamsize(text.size()));
    u32(uint32_t(bin.size()));
    u32(0x004E4942);  // "BIN\0"
    out.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    // A stream error sticks, so one test here stands for the writes above.
    return bool(out);
}

}  // namespace Zint::Host::Testing
