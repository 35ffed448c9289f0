/*
 * Reads a terrain file into memory, parses it into a QtfData and builds a scene node from that.
 * ParseQtf does the checking of counts and vertex indexes, and BuildQtfNode relies on it and
 * indexes the arrays directly. The scene is touched only after the whole file has parsed, so a
 * rejected file adds nothing to it. Faces with bad indexes are repaired instead of rejected, and
 * DoImport shows those repairs in the message list.
 */
#include "Loamcraft/QuorinImport.h"

#include "Loamcraft/MessageList.h"
#include "Loamcraft/TerrainCollector.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "World/Terrain/TerrainFormat.h"

#include <cstdio>

namespace Zint::Loamcraft {

using namespace Host;

namespace {

constexpr uint32_t kQntfId = 0x514E5446;  // the bytes "FTNQ"
constexpr uint32_t kMaxName = 512;        // texture names, with the NUL
// Surface texts, with the NUL: as long as the editor writes them.
constexpr uint32_t kMaxSurface = TerrainFormat::kMaxMaterialNameLength;
// Two to the power of 31, or 2147483648 bytes, passed to HostReadFile as its size limit.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 31;

// Checks the length against both the limit and the bytes left before allocating, then cuts the
// text at its first NUL. Four bytes "abc" and NUL give "abc"; without a NUL, find returns npos and
// the full length is kept.
bool ReadText(RecordReader& r, uint32_t length, uint32_t limit, std::string& out)
{
    if (length > limit || !r.Has(length))
        return false;
    out.assign(length, '\0');
    r.Bytes(out.data(), length);
    out.resize(std::min(out.size(), out.find('\0')));
    return true;
}

// Returns false so that a check can set the error and leave in one statement.
bool Fail(std::string& error, const char* what)
{
    error = what;
    return false;
}

}  // namespace

bool ParseQtf(const uint8_t* data, size_t size, QtfData& q, std::string& error, std::vector<std::string>* repairs)
{
    q = QtfData();
    RecordReader r(data, size);
    uint32_t id = 0, chunkSize = 0;
    if (!r.U32(id) || id != kQntfId)
        return Fail(error, "not a terrain file");
    // Read to step past it; the counts below are checked against the bytes really left, not
    // against this size.
    r.U32(chunkSize);
    if (!r.U32(q.version) || q.version < TerrainFormat::kVersion100 || q.version > TerrainFormat::kVersion102)
        return Fail(error, "unsupported terrain file version");
    uint32_t count = 0;
    // Every entry takes at least four bytes, so a count past the bytes left is damage.
    if (!r.U32(count) || !r.HasArray(count, 4))
        return Fail(error, "bad texture count");
    q.textures.resize(count);
    for (std::string& t : q.textures) {
        uint32_t length = 0;
        if (!r.U32(length) || !ReadText(r, length, kMaxName, t))
            return Fail(error, "bad texture name");
    }
    // Older versions keep these names empty, which BuildQtfNode takes as no texture.
    q.secondTextures.assign(count, std::string());
    if (q.version == TerrainFormat::kVersion102)
        for (std::string& t : q.secondTextures) {
            uint32_t length = 0;
            // The length is taken as signed: 0 or a negative value such as 0xFFFFFFFF means no
            // name, and no text bytes are read for it.
            if (!r.U32(length) || (int32_t(length) > 0 && !ReadText(r, length, kMaxName, t)))
                return Fail(error, "bad second texture name");
        }
    // A material takes at least 16 bytes: three indexes and a text length of four bytes each.
    if (!r.U32(count) || !r.HasArray(count, 16))
        return Fail(error, "bad material count");
    q.materials.resize(count);
    for (QtfData::Material& m : q.materials) {
        uint32_t length = 0;
        if (!r.I32(m.texture[0]) || !r.I32(m.texture[1]) || !r.I32(m.texture[2]) || !r.U32(length) ||
            !ReadText(r, length, kMaxSurface, m.surface))
            return Fail(error, "bad material");
        if (q.version >= TerrainFormat::kVersion101 &&
            !(r.U8(m.specular[0]) && r.U8(m.specular[1]) && r.U8(m.specular[2]) && r.F32(m.level) && r.F32(m.gloss)))
            return Fail(error, "bad material");
    }
    uint32_t numVerts = 0, numFaces = 0;
    if (!r.U32(q.channels) || !r.U32(q.layerFlags) || (q.version == TerrainFormat::kVersion102 && !r.U32(q.tangents)) ||
        !r.U32(numVerts) || !r.U32(numFaces))
        return Fail(error, "truncated header");
    // Limits the channels before they enter the size sum and the allocation of the coordinates.
    if (q.channels > 4)
        return Fail(error, "bad channel count");
    // Position 12, normal 12 and colour 4 bytes make 28, a tangent adds 16 and each channel 8.
    // With tangents and two channels a vertex takes 28 + 16 + 16 = 60 bytes.
    const size_t perVertex = 28 + (q.tangents == 1 ? 16 : 0) + 8 * size_t(q.channels);
    // A face takes 14 bytes: three four-byte indexes and a two-byte material number. Each array is
    // checked alone and then both together, which is why the reads below ignore their results.
    // Four vertices with one channel and two faces need 4 * 36 + 2 * 14 = 172 bytes.
    if (numVerts < 1 || numFaces < 1 || !r.HasArray(numVerts, perVertex) ||
        !r.HasArray(numFaces, 14) || r.Remaining() < size_t(numVerts) * perVertex + size_t(numFaces) * 14)
        return Fail(error, "bad vertex or face count");
    q.positions.resize(numVerts);
    for (Point3& p : q.positions)
        r.F32(p.x), r.F32(p.y), r.F32(p.z);
    // The normals are read only to step over them; BuildQtfNode has the mesh build its own.
    for (uint32_t i = 0; i < numVerts; ++i) {
        float n;
        r.F32(n), r.F32(n), r.F32(n);
    }
    q.colors.resize(numVerts);
    for (uint32_t& c : q.colors)
        r.U32(c);
    // The tangents, four floats a vertex, are stepped over too, so that the texture coordinates
    // start at the right byte.
    if (q.tangents == 1)
        for (uint32_t i = 0; i < numVerts * 4; ++i) {
            float t;
            r.F32(t);
        }
    q.uvs.assign(q.channels, std::vector<Point2>(numVerts));
    for (auto& channel : q.uvs)
        for (Point2& uv : channel)
            r.F32(uv.x), r.F32(uv.y);
    q.faces.resize(size_t(numFaces) * 3);
    for (uint32_t f = 0; f < numFaces; ++f) {
        uint32_t* v = &q.faces[size_t(f) * 3];
        r.U32(v[0]), r.U32(v[1]), r.U32(v[2]);
        // One bad index replaces all three corners; the face itself stays, so face and material
        // numbers keep matching.
        if (v[0] >= numVerts || v[1] >= numVerts || v[2] >= numVerts) {
            if (repairs) {
                // Formatted before the corners are overwritten, so the line shows the file's own
                // indexes.
                char line[160];
                std::snprintf(line, sizeof line, "Wrong face index found %u %u %u -> %u", v[0], v[1], v[2], numVerts);
                repairs->emplace_back(line);
            }
            // (0, 1, 2) where the mesh has that many vertices.
            v[0] = 0;
            // With two vertices the face becomes 0, 1, 1 and with one 0, 0, 0, so the indexes stay
            // in range.
            v[1] = std::min(1u, numVerts - 1);
            v[2] = std::min(2u, numVerts - 1);
        }
    }
    q.faceMaterials.resize(numFaces);
    for (uint16_t& m : q.faceMaterials)
        r.U16(m);
    return true;
}

// Expects data that ParseQtf accepted: the array sizes and face corners are not checked again
// here.
Host::INode* BuildQtfNode(const QtfData& q, HostScene& scene)
{
    auto* tri = scene.Make<TriObject>();
    Mesh& mesh = tri->GetMesh();
    const int numVerts = int(q.positions.size()), numFaces = int(q.faceMaterials.size());
    mesh.setNumVerts(numVerts);
    for (int i = 0; i < numVerts; ++i) {
        const Point3& p = q.positions[size_t(i)];
        // The second and third coordinates change places: (1, 2, 3) in the file becomes (1, 3, 2)
        // in the scene.
        mesh.setVert(i, p.x, p.z, p.y);
    }
    mesh.setNumFaces(numFaces);
    mesh.setMapSupport(0);
    mesh.setNumMapVerts(0, numVerts);
    // The red, green and blue bytes (the top byte is the editor's blend alpha, which the host has no
    // channel for); the exporter packs them back byte for byte.
    for (int i = 0; i < numVerts; ++i) {
        // The colour 0x80FF8000 gives red 1.0, green 128/255 or about 0.502, and blue 0.
        const uint32_t c = q.colors[size_t(i)];
        mesh.mapVerts(0)[i] = {float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
    }
    const int channels = int(q.channels);
    for (int c = 0; c < channels; ++c) {
        // Map channel 0 holds the colours, so the file's channel 0 goes to map channel 1 and so
        // on.
        const int mp = c + 1;
        mesh.setMapSupport(mp);
        mesh.setNumMapVerts(mp, numVerts);
        for (int i = 0; i < numVerts; ++i) {
            const Point2& uv = q.uvs[size_t(c)][size_t(i)];
            // The vertical coordinate is turned over: 0.25 in the file becomes 0.75.
            mesh.mapVerts(mp)[i] = {uv.x, 1.0f - uv.y, 0.0f};
        }
    }
    for (int f = 0; f < numFaces; ++f) {
        const uint32_t* v = &q.faces[size_t(f) * 3];
        Face& face = mesh.faces[size_t(f)];
        face.setVerts(v[0], v[1], v[2]);
        face.setEdgeVisFlags(true, true, true);
        face.setSmGroup(1);
        face.setMatID(q.faceMaterials[size_t(f)]);
        // Every map channel has one entry per vertex in vertex order, so its faces reuse the
        // corner indexes. Starting at 0 includes the colours.
        for (int mp = 0; mp <= channels; ++mp)
            mesh.mapFaces(mp)[f].setTVerts(v[0], v[1], v[2]);
    }
    mesh.buildNormals();

    INode* node = scene.CreateNode(kTerrainNodeName);
    node->SetObjectRef(tri);
    // Without textures or without materials the node gets no material, though its faces keep their
    // numbers.
    if (!q.textures.empty() && !q.materials.empty()) {
        MtlBaseLib& lib = scene.Materials();
        // Each try takes the next number of the counter.
        auto freeName = [&](const char* format, int& counter) {
            char name[64];
            do
                std::snprintf(name, sizeof name, format, counter++);
            while (lib.FindMtlByName(name) >= 0);
            return std::string(name);
        };
        // Shared by all submaterials, so numbers already tried are not tried again. If the library
        // holds only TerrainMat001, the first material tries 1, then takes 002; the second finds
        // its own 002 taken and goes on to 003.
        int counter = 1;
        MultiMtl* multi = NewDefaultMultiMtl(scene, int(q.materials.size()));
        for (size_t i = 0; i < q.materials.size(); ++i) {
            const QtfData::Material& m = q.materials[i];
            char base[64];
            std::snprintf(base, sizeof base, "TerrainMat%03d", int(i + 1));
            std::string name = base;
            if (lib.FindMtlByName(name) >= 0)
                name = freeName("TerrainMat%03d", counter);
            // The surface is appended after the search for a free name: "grass" gives
            // "TerrainMat001<surface=grass>". An empty surface or "Generic" in any letter case
            // adds nothing.
            if (!m.surface.empty() && !Ascii::EqualsNoCase(m.surface, "Generic"))
                name += "<surface=" + m.surface + ">";
            StdMat* mtl = NewDefaultStdMat(scene);
            mtl->SetName(name);
            mtl->SetSpecular({m.specular[0] / 255.0f, m.specular[1] / 255.0f, m.specular[2] / 255.0f}, 0);
            mtl->SetShinStr(m.level, 0);
            mtl->SetShininess(m.gloss / 100.0f, 0);
            auto map = [&](int slot, int32_t texture, const std::vector<std::string>& names) {
                // ParseQtf does not check texture indexes, so a negative one, one past the list or
                // one with an empty name leaves the slot unset here.
                if (texture < 0 || size_t(texture) >= names.size() || names[size_t(texture)].empty())
                    return;
                auto* bitmap = scene.Make<BitmapTex>();
                bitmap->SetMapName(names[size_t(texture)]);
                mtl->SetSubTexmap(slot, bitmap);
                mtl->EnableMap(slot, true);
            };
            map(ID_DI, m.texture[0], q.textures);
            // The same index picks from both name lists, which ParseQtf gives equal length.
            map(ID_BU, m.texture[0], q.secondTextures);
            map(ID_FI, m.texture[1], q.textures);
            map(11, m.texture[1], q.secondTextures);
            map(ID_SI, m.texture[2], q.textures);
            lib.Add(mtl);
            // The position must stay the file's material index, because setMatID above gave the
            // faces those numbers.
            multi->SetSubMtl(int(i), mtl);
        }
        int number = 1;
        multi->SetName(freeName("TerrainMaterial #%d", number));
        lib.Add(multi);
        node->SetMtl(multi);
    }
    return node;
}

int QuorinImport::DoImport(const char* name, ImpInterface* ii, Interface* ip, bool)
{
    m_error.clear();
    std::vector<uint8_t> bytes;
    if (!name || !ii || !HostReadFile(HostPath(name).c_str(), bytes, kMaxFileSize)) {
        m_error = "cannot read the file";
        return 0;
    }
    QtfData qtf;
    std::vector<std::string> repairs;
    if (!ParseQtf(bytes.data(), bytes.size(), qtf, m_error, &repairs))
        return 0;
    // Passed through "%s" so that the line is taken as text and not as a format.
    for (const std::string& line : repairs)
        ExportWarning("%s", line.c_str());
    BuildQtfNode(qtf, ii->Scene());
    ii->RedrawViews();
    ShowErrorList();
    ClearMessageList();
    return 1;
}

}  // namespace Zint::Loamcraft
