// The terrain body (level chunk and standalone terrain file) and the texture colour block.
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainFormat.h"
#include "World/Terrain/TerrainParallel.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/HostMemory.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "Undo/UndoInterface.h"
#include "World/LevelFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Zint {

namespace {

using namespace TerrainFormat;

void WriteName(RecordWriter& w, std::vector<uint8_t>& out, const std::string& text)
{
    // The stored length counts the closing NUL, so "rock" is written as 5 and five bytes. ReadName
    // expects the same.
    w.U32(uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A name of `length` bytes counting its NUL; the text ends at the first NUL inside.
bool ReadName(RecordReader& r, uint32_t length, std::string& out)
{
    out.clear();
    // The length is checked against the bytes left before the buffer is made, so a damaged length
    // cannot ask for a huge one.
    if (!r.Has(length))
        return false;
    if (length == 0)
        return true;   // no bytes to take
    std::vector<char> bytes(length);
    r.Bytes(bytes.data(), length);
    out.assign(bytes.data(), strnlen(bytes.data(), length));
    return true;
}

std::string AfterLastBackslash(const std::string& name)
{
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// What the texture loads should use for a layer's mip count.
int LoadMips(int32_t mips) { return mips == 0 ? 4 : mips; }

Texture* LoadLayerTexture(const std::string& path, int32_t mips)
{
    // Without a render server the layer gets no texture but keeps its TextureName, which is enough
    // for WriteBody to save it again.
    if (!g_pRenderSg)
        return nullptr;
    // This setting belongs to the server, not to one load, and stays in force afterwards. Read
    // puts the earlier value back when it ends.
    g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, LoadMips(mips));
    return g_pRenderSg->LoadTexture(path.c_str());
}

int FindTextureIndex(const std::vector<TerrainTexture*>& list, const TerrainTexture* layer)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == layer)
            return int(i);
    return -1;
}

bool ReadFail(const char* what)
{
    LogPrint("WARNING: %s", what);
    return false;
}

// Reads the first `length` bytes of the open file into `out` and leaves the file after what it read: a
// big file in parts on any thread, else (or should a part come short) in one read.
size_t ReadTerrainFileHead(FILE* file, uint8_t* out, size_t length)
{
    constexpr size_t kHeadPart = size_t(1) << 20;
    // Parts are at least 1 MB and at most 16 in number: 3,500,000 bytes make 3 parts with a step
    // of 1,166,667, the last one byte shorter. Below two parts the single read is used.
    const size_t parts = std::min<size_t>(16, length / kHeadPart);
    if (parts >= 2 && length <= size_t(std::numeric_limits<long>::max())) {
        const size_t step = (length + parts - 1) / parts;
        // Bytes rather than vector<bool>, because threads write neighbouring entries and packed
        // bits would share storage.
        std::vector<uint8_t> complete(parts, 0);
        ForEachPart(parts, [&](size_t part, bool) {
            const size_t begin = part * step, count = std::min(length, begin + step) - begin;
            complete[part] = HostReadAt(file, begin, out + begin, count) == count;
        });
        // The part reads do not stand for a file position, so it is set to the end of the head
        // here; the caller goes on reading from there.
        if (std::find(complete.begin(), complete.end(), uint8_t(0)) == complete.end() &&
            std::fseek(file, long(length), SEEK_SET) == 0)
            return length;
        // Back to the start, since the single read below fills the buffer again from its first
        // byte.
        std::rewind(file);
    }
    return length == 0 ? 0 : std::fread(out, 1, length, file);
}

} // namespace

// Gathers the layers the given materials point at, in the order of m_Textures. WriteBody uses
// positions in this list as the layer numbers in the file, so the order must not change between
// writing the names and the materials.
void Terrain::CollectUsedTextures(std::vector<TerrainTexture*>& out, const std::vector<TerrainMaterial>& materials,
                                  bool onlyLoaded) const
{
    out.clear();
    for (const auto& owned : m_Textures) {
        TerrainTexture* layer = owned.get();
        // With onlyLoaded false, a layer whose texture did not load still counts if it has a name,
        // so saving does not lose it.
        if (!layer->ColorTexture && (onlyLoaded || layer->TextureName.empty()))
            continue;
        bool used = false;
        for (const TerrainMaterial& m : materials)
            if (m.Layers[0] == layer || m.Layers[1] == layer || m.Layers[2] == layer) {
                used = true;
                break;
            }
        if (used && FindTextureIndex(out, layer) < 0)
            out.push_back(layer);
    }
}

// ---- writing

void Terrain::WriteBody(std::vector<uint8_t>& out)
{
    RecordWriter w(out);
    w.U32(kWriteVersion);

    // Used materials; those with the same three layers collapse into the first of them.
    std::vector<int32_t> used;
    MarkUsedMaterials(used);
    std::vector<TerrainMaterial> chosen;
    // Maps a material index to its place in the file. If materials 0 and 2 are used and share
    // their layers while 1 is unused, this ends as 0, -1, 0, and faces of both 0 and 2 are written
    // with 0.
    std::vector<int32_t> position(m_Materials.size(), -1);
    for (size_t i = 0; i < m_Materials.size(); ++i) {
        if (used[i] < 0)
            continue;
        const TerrainMaterial& m = m_Materials[i];
        // Only the layers are compared. The name, flags, scale and specular values written are
        // those of the first material in the group.
        for (size_t j = 0; j < chosen.size(); ++j)
            if (chosen[j].Layers[0] == m.Layers[0] && chosen[j].Layers[1] == m.Layers[1] &&
                chosen[j].Layers[2] == m.Layers[2]) {
                position[i] = int32_t(j);
                break;
            }
        if (position[i] < 0) {
            position[i] = int32_t(chosen.size());
            chosen.push_back(m);
        }
    }

    std::vector<TerrainTexture*> layers;
    CollectUsedTextures(layers, chosen, false);
    w.U32(uint32_t(layers.size()));
    for (const TerrainTexture* layer : layers) {
        std::string name = AfterLastBackslash(layer->TextureName);
        // The mip count rides on the name, as in "rock$3", and 0 is left out. The limit keeps the
        // result readable: 479 characters, '$', up to 11 for the number and the NUL make 492,
        // under the 512 Read accepts.
        if (layer->MipCount != 0 && name.size() < 480)
            name += "$" + std::to_string(layer->MipCount);
        WriteName(w, out, name);
    }
    for (const TerrainTexture* layer : layers) {
        if (!layer->NormalMap) {
            // A zero length holds the layer's place, as Read matches normal maps to layers by
            // order alone.
            w.U32(0);
            continue;
        }
        const std::string full = layer->NormalMap->GetName();
        const char* game = GetPathID("game");
        std::string name;
        // A map under the game folder keeps its path without that prefix; any other is reduced to
        // its file name. The prefix comparison is case sensitive.
        if (game && *game && full.size() > std::strlen(game) && full.compare(0, std::strlen(game), game) == 0)
            name = full.substr(std::strlen(game));
        else
            name = AfterLastBackslash(full);
        WriteName(w, out, name);
    }

    w.U32(uint32_t(chosen.size()));
    for (const TerrainMaterial& m : chosen) {
        // Both an empty slot and a layer that was not collected become -1, which Read turns back
        // into a null pointer.
        for (TerrainTexture* layer : m.Layers)
            w.I32(layer ? FindTextureIndex(layers, layer) : -1);
        WriteName(w, out, m.GetEncodedName());
        w.U8(m.Specular[0]);
        w.U8(m.Specular[1]);
        w.U8(m.Specular[2]);
        w.F32(m.SpecularIntensity);
        w.F32(m.SpecularPower);
    }

    const size_t nv = m_Vertices.size();
    // Tangents are written only when there is one for each vertex, because Read finds the lists
    // after them by multiplying with the vertex count.
    const bool tangents = !m_Tangents.empty() && m_Tangents.size() == nv;
    const int channels = std::clamp(m_NumTexChannels, 0, kMaxTexChannels);
    w.U32(uint32_t(channels));
    w.U32(m_LayerFlags);
    w.U32(tangents ? 1 : 0);
    w.U32(uint32_t(nv));
    w.U32(uint32_t(m_Faces.size()));
    for (const Vector3& p : m_Vertices)
        w.Vec3(p);
    // Lists that are too short are filled up: default normals here, then white colours and default
    // texture coordinates below. Each list must hold exactly nv entries or the later ones would be
    // read from the wrong place.
    for (size_t i = 0; i < nv; ++i)
        w.Vec3(i < m_Normals.size() ? m_Normals[i] : Vector3());
    for (size_t i = 0; i < nv; ++i)
        w.U32(i < m_Colors.size() ? m_Colors[i] : 0xFFFFFFFFu);
    if (tangents)
        for (const TerrainTangent& t : m_Tangents) {
            w.F32(t.x);
            w.F32(t.y);
            w.F32(t.z);
            w.F32(t.w);
        }
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < nv; ++i) {
            const TerrainTexCoord uv = i < m_TexChannels[c].size() ? m_TexChannels[c][i] : TerrainTexCoord{};
            w.F32(uv.u);
            w.F32(uv.v);
        }
    // Indices for the whole mesh come first and the material numbers follow as a separate list, 12
    // and 2 bytes a face.
    for (const TerrainFace& f : m_Faces) {
        w.U32(f.index0);
        w.U32(f.index1);
        w.U32(f.index2);
    }
    for (const TerrainFace& f : m_Faces) {
        // Face materials index m_Materials and must go through position, as the file holds the
        // shorter chosen list. A number out of range is stored as kNoMaterial.
        if (f.material < m_Materials.size()) {
            const int32_t p = position[f.material];
            ZINT_ASSERT_TEXT(p >= 0 && size_t(p) < chosen.size(),
                             "usedMaterials[mtID] >= 0 && usedMaterials[mtID] < materials.size()");
            w.U16(uint16_t(p));
        } else {
            w.U16(kNoMaterial);
        }
    }
}

bool Terrain::Write(FILE* file)
{
    // The body is built in memory first, so the file gets it in one write and a short write is
    // seen from the byte count.
    std::vector<uint8_t> body;
    WriteBody(body);
    return file && std::fwrite(body.data(), 1, body.size(), file) == body.size();
}

// ---- reading

bool Terrain::Read(const uint8_t* data, size_t size)
{
    // The old terrain goes before the new data is looked at, so a failed read does not bring it
    // back. Failures further down can leave layers and materials already loaded.
    Clear();
    // Undo records address the old mesh's vertices and faces by index.
    ClearUndoHistory();
    RecordReader r(data, size);
    uint32_t version = 0;
    if (!r.U32(version))
        return ReadFail("Terrain body ends early");
    if (version != kVersion100 && version != kVersion101 && version != kVersion102) {
        LogPrint("WARNING: Unsupported terrain file version 0x%X", version);
        return false;
    }

    uint32_t numLayers = 0;
    // Each name takes at least its 4-byte length, so a count the remaining data cannot hold is
    // turned down before the loop.
    if (!r.U32(numLayers) || !r.HasArray(numLayers, 4))
        return ReadFail("Terrain body ends early");
    int previousMips = 0;
    if (g_pRenderSg) {
        g_pRenderSg->GetTextureParameter(TEXPARAM_MIP_LEVELS, &previousMips);
        g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, 4);
    }
    // Restores the server's mip setting on each way out, including the early returns below.
    struct RestoreMips {
        int value;
        ~RestoreMips()
        {
            if (g_pRenderSg)
                g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, value);
        }
    } restore{previousMips};

    for (uint32_t i = 0; i < numLayers; ++i) {
        uint32_t length = 0;
        if (!r.U32(length))
            return ReadFail("Terrain body ends early");
        if (!ZINT_CHECK_TEXT(length < kMaxNameLength, "len<512"))
            return false;
        std::string name;
        if (!ReadName(r, length, name))
            return ReadFail("Terrain body ends early");
        int32_t mips = 0;
        // Splits off what WriteBody added: "rock$3" gives the name "rock" and 3 mips. Without a
        // '$' the count stays 0, which loads with 4.
        if (const size_t dollar = name.find('$'); dollar != std::string::npos) {
            mips = int32_t(std::atoi(name.c_str() + dollar + 1));
            name.resize(dollar);
        }
        const std::string path = std::string(g_terraintexdir.GetString()) + name;
        LogPrint("Loading terrain texture <%s>...", path.c_str());
        auto layer = std::make_unique<TerrainTexture>();
        layer->MipCount = mips;
        layer->ColorTexture = LoadLayerTexture(path, mips);
        // The name is kept without folder and mip suffix, the form in which the colour table is
        // matched.
        layer->TextureName = name;
        m_Textures.push_back(std::move(layer));
    }
    // The normal maps form a second list after the complete list of names, present from this
    // version on.
    if (version >= kVersion102)
        for (uint32_t i = 0; i < numLayers; ++i) {
            uint32_t length = 0;
            if (!r.U32(length))
                return ReadFail("Terrain body ends early");
            if (length == 0)
                continue;
            if (!ZINT_CHECK_TEXT(length < kMaxNameLength, "textureLength<512"))
                return false;
            std::string name;
            if (!ReadName(r, length, name))
                return ReadFail("Terrain body ends early");
            // A backslash marks a path under the game alias; a bare name is looked up in the
            // terrain texture folder.
            const std::string path =
                name.find('\\') != std::string::npos ? "game:" + name : std::string(g_terraintexdir.GetString()) + name;
            m_Textures[i]->NormalMap = LoadLayerTexture(path, m_Textures[i]->MipCount);
        }

    uint32_t numMaterials = 0;
    // Three layer numbers and a name length make at least 16 bytes a material. Checking this first
    // also bounds the reserve below.
    if (!r.U32(numMaterials) || !r.HasArray(numMaterials, 16))
        return ReadFail("Terrain body ends early");
    m_Materials.reserve(numMaterials);
    for (uint32_t i = 0; i < numMaterials; ++i) {
        TerrainMaterial m;
        // Files of version 100 carry no specular values and keep these; later versions overwrite
        // them further down.
        m.Specular[0] = kLegacySpecularColor[0];
        m.Specular[1] = kLegacySpecularColor[1];
        m.Specular[2] = kLegacySpecularColor[2];
        m.SpecularIntensity = kLegacySpecularIntensity;
        m.SpecularPower = kLegacySpecularPower;
        int32_t index[3] = {};
        uint32_t length = 0;
        if (!r.I32(index[0]) || !r.I32(index[1]) || !r.I32(index[2]) || !r.U32(length))
            return ReadFail("Terrain body ends early");
        if (!ZINT_CHECK_TEXT(length <= kMaxMaterialNameLength, "len<=256"))
            return false;
        std::string name;
        if (!ReadName(r, length, name))
            return ReadFail("Terrain body ends early");
        m.SetEncodedName(name.c_str());
        if (version >= kVersion101 &&
            !(r.U8(m.Specular[0]) && r.U8(m.Specular[1]) && r.U8(m.Specular[2]) && r.F32(m.SpecularIntensity) &&
              r.F32(m.SpecularPower)))
            return ReadFail("Terrain body ends early");
        // Numbers that are negative or too large become null. The pointers stay good while
        // m_Textures lives, because it owns the layer objects separately.
        for (int k = 0; k < 3; ++k)
            m.Layers[k] = index[k] >= 0 && uint32_t(index[k]) < numLayers ? m_Textures[size_t(index[k])].get() : nullptr;
        m_Materials.push_back(m);
    }

    uint32_t channels = 0, layerFlags = 0, tangentFlag = 0;
    // The tangent flag is read only from version 102 on; for older files it stays 0 and no
    // tangents are expected.
    if (!r.U32(channels) || !r.U32(layerFlags) || (version >= kVersion102 && !r.U32(tangentFlag)))
        return ReadFail("Terrain body ends early");
    // More channels than the mesh has lists for: the rest of the body cannot be placed.
    if (!ZINT_CHECK_TEXT(channels <= uint32_t(kMaxTexChannels), "m_NumTexChannels<=4"))
        return false;
    const bool tangents = tangentFlag == 1;

    uint32_t nv = 0, nf = 0;
    if (!r.U32(nv) || !r.U32(nf))
        return ReadFail("Terrain body ends early");
    if (nv < 1 || nf < 1) {
        LogPrint("WARNINGL: Invalid faces or verts count in terrain");
        return false;
    }
    // With tangents and two channels this is 12 + 12 + 4 + 16 + 16 = 60 bytes a vertex.
    const size_t perVertex = 12 + 12 + 4 + (tangents ? 16 : 0) + 8 * channels;
    // The first two tests take each list alone, the last one both together. From here on the lists
    // are reached by offset and the reader is not moved again.
    if (!r.HasArray(nv, perVertex) || !r.HasArray(nf, 14) ||
        r.Remaining() < size_t(nv) * perVertex + size_t(nf) * 14)
        return ReadFail("Terrain body is shorter than its vertex and face counts");

    // The lists of plain little-endian floats and words are copied whole (the size was checked above),
    // each list and each work array on any thread.
    static_assert(sizeof(Vector3) == 12 && sizeof(TerrainTangent) == 16 && sizeof(TerrainTexCoord) == 8);
    const uint8_t* listBytes = data + r.Position();
    std::vector<Vector3> positions, normals;
    std::vector<uint32_t> colors;
    std::vector<TerrainTangent> tangentList;
    std::vector<TerrainTexCoord> uv[kMaxTexChannels];
    std::vector<TerrainFace> faces;
    // Faces that pass the checks leave their state entry alone, so kKeep has to be 0 and the array
    // has to start zeroed.
    enum : uint8_t { kKeep, kCorrupted, kDegenerate };
    std::vector<uint8_t> state;
    auto copyList = [](auto& list, size_t count, const uint8_t* from) {
        SizeTerrainList(list, count);
        if (count != 0)
            std::memcpy(list.data(), from, count * sizeof(list[0]));
    };
    // Jobs 0 to 3 are positions, normals, colours and tangents, then one per texture channel, then
    // seven work arrays. With two channels, jobs 4 and 5 are channels and 6 to 12 the arrays. Each
    // job sizes a different list, so they need no lock.
    const size_t vertexLists = 4 + size_t(channels);
    ForEachPart(vertexLists + 7, [&](size_t job, bool) {
        // 28 bytes a vertex cover positions, normals and colours; tangents add 16 when present.
        // Each channel then takes 8 bytes a vertex.
        const uint8_t* uvBytes = listBytes + size_t(nv) * (28 + (tangents ? 16 : 0));
        switch (job) {
        case 0: copyList(positions, nv, listBytes); break;
        case 1: copyList(normals, nv, listBytes + size_t(nv) * 12); break;
        case 2: copyList(colors, nv, listBytes + size_t(nv) * 24); break;
        case 3: copyList(tangentList, tangents ? nv : 0, listBytes + size_t(nv) * 28); break;
        default:
            if (job < vertexLists) {
                copyList(uv[job - 4], nv, uvBytes + size_t(nv) * 8 * (job - 4));
                break;
            }
            switch (job - vertexLists) {
            case 0: SizeTerrainList(faces, nf); break;
            case 1: SizeTerrainList(state, nf); break;
            case 2: SizeTerrainList(m_WrittenVertices, nv); break;
            case 3: SizeTerrainList(m_UsedVertices, nv); break;
            case 4: SizeTerrainList(m_VertexUndoIndex, nv); break;
            case 5: SizeTerrainList(m_VertexWeights, nv); break;
            case 6: SizeTerrainList(m_ActionFaces, nf); break;   // cut to the kept faces below
            }
        }
    });
    // The faces (the body's last lists, their size checked above) are decoded and checked in runs on any
    // thread; corrupted faces (reported from the last to the first) and degenerate ones (silently) go.
    const uint8_t* indexBytes = listBytes + size_t(nv) * perVertex;
    const uint8_t* materialBytes = indexBytes + size_t(nf) * 12;
    constexpr size_t kRun = 65536;
    // Rounded up so the last run may be short: 70,000 faces make 2 runs, the second with 4,464.
    const size_t runs = (size_t(nf) + kRun - 1) / kRun;
    // One slot per run, written once when the run ends, so the threads do not share a counter.
    std::vector<uint32_t> runCorrupted(runs, 0), runDropped(runs, 0);
    ForEachPart(runs, [&](size_t run, bool) {
        const size_t end = std::min(size_t(nf), (run + 1) * kRun);
        uint32_t corrupted = 0, dropped = 0;
        for (size_t i = run * kRun; i < end; ++i) {
            TerrainFace& f = faces[i];
            f.index0 = ReadLE32(indexBytes + 12 * i);
            f.index1 = ReadLE32(indexBytes + 12 * i + 4);
            f.index2 = ReadLE32(indexBytes + 12 * i + 8);
            f.material = ReadLE16(materialBytes + 2 * i);
            // Must come before the positions are looked up below. A corrupted face counts in both
            // totals, since it is reported and also dropped.
            if (f.index0 >= nv || f.index1 >= nv || f.index2 >= nv) {
                state[i] = kCorrupted;
                ++corrupted;
                ++dropped;
                continue;
            }
            const Vector3& v0 = positions[f.index0];
            const Vector3 cross = (positions[f.index1] - v0).Cross(positions[f.index2] - v0);
            // The cross product's length is twice the triangle's area. Sides of 0.05 and 0.1 at a
            // right angle give 0.005, squared 0.000025, and the face goes. Written as a negated
            // test so that NaN positions drop it too.
            if (!(cross.GetSquaredLength() >= 0.0001f)) {
                state[i] = kDegenerate;
                ++dropped;
            }
        }
        runCorrupted[run] = corrupted;
        runDropped[run] = dropped;
    });
    // Reporting waits until the runs are done, which keeps the messages in a fixed order whatever
    // the threads did. Runs without a corrupted face are passed over.
    for (size_t run = runs; run-- > 0;)
        if (runCorrupted[run] != 0)
            for (size_t i = std::min(size_t(nf), (run + 1) * kRun); i-- > run * kRun;)
                if (state[i] == kCorrupted)
                    LogPrint("WARNING: Corrupted face in terrain found and skiped: %d %d %d", int(faces[i].index0),
                             int(faces[i].index1), int(faces[i].index2));
    // The kept faces move down from the first run that drops one.
    size_t kept = 0;
    for (size_t run = 0; run < runs; ++run) {
        const size_t begin = run * kRun, end = std::min(size_t(nf), begin + kRun);
        // While nothing has been dropped, the faces are already in place and the whole run is
        // skipped. After the first gap, kept lags behind begin and each later run is copied. kept
        // never passes i, so no unread face is overwritten.
        if (kept == begin && runDropped[run] == 0) {
            kept = end;
            continue;
        }
        for (size_t i = begin; i < end; ++i)
            if (state[i] == kKeep)
                faces[kept++] = faces[i];
    }
    faces.resize(kept);

    // The mesh members are filled only here, once the lists are complete and checked. Faces kept
    // above have indices below nv, so they fit m_Vertices.
    m_NumTexChannels = int32_t(channels);
    m_LayerFlags = layerFlags;
    m_Vertices = std::move(positions);
    m_Normals = std::move(normals);
    m_Colors = std::move(colors);
    m_Tangents = std::move(tangentList);
    for (int c = 0; c < kMaxTexChannels; ++c)
        m_TexChannels[c] = std::move(uv[c]);
    m_Faces = std::move(faces);

    // Sized earlier for the faces in the file; now cut to those kept.
    m_ActionFaces.resize(m_Faces.size());
    m_NumAllocatedVertices = nv;
    m_NumUsedVertices = 0;
    SelectVertexFormat();

    LogPrint("Imported terrain...");
    LogPrint("Terrain NumFaces: %d", int(m_Faces.size()));
    LogPrint("Terrain NumVertices: %d", int(nv));
    LogPrint("Building terrain quadtree...");
    BuildQuadTree(true);
    LogPrint("Build collision grid..");
    BuildQuadGrid();
    LogPrint("Initialize terrain collision...");
    ZINT_ASSERT_TEXT(m_NumAllocatedVertices == m_Vertices.size(), "m_NumAllocatedVertices == m_Vertices.size()");
    // Leaves no vertex marked as written, in step with m_NumUsedVertices being 0.
    std::fill(m_WrittenVertices.begin(), m_WrittenVertices.end(), 0u);
    LogPrint("Finished terrain importing...");
    return true;
}

// ---- the standalone file

bool Terrain::ExportFile(const char* path)
{
    // Read turns down a body without vertices or faces, so none is exported. This comes before
    // Open, so nothing is begun at the path.
    if (m_Faces.empty() || m_Vertices.empty() || !path)
        return false;
    SafeSaveFile out;
    if (!out.Open(path)) {
        LogPrint("Failed to create file <%s>", path);
        return false;
    }
    std::vector<uint8_t> chunk;
    RecordWriter w(chunk);
    w.U32(LevelChunk::QNTF);
    // The payload size is not known yet. It is put in at offset 4 after WriteBody and leaves out
    // the 8 header bytes.
    w.U32(0);
    WriteBody(chunk);
    const uint32_t payload = uint32_t(chunk.size() - 8);
    std::memcpy(chunk.data() + 4, &payload, 4);
    LogPrint("Exported...");
    out.Write(chunk.data(), chunk.size());
    if (!out.Commit()) {
        LogPrint("Failed to create file <%s>", path);
        return false;
    }
    return true;
}

bool Terrain::ImportFile(const char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    // Read at the size the file reports (into storage not cleared first), then on in blocks should it
    // have grown since.
    size_t length = 0;
    // If the size cannot be found, length stays 0 and the block loop below reads the whole file.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long reported = std::ftell(file);
        if (reported > 0)
            length = size_t(reported);
        std::rewind(file);
    }
    const auto head = std::make_unique_for_overwrite<uint8_t[]>(length);
    HostPrepareBulkBuffer(head.get(), length);
    const size_t have = ReadTerrainFileHead(file, head.get(), length);
    std::vector<uint8_t> grown;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
        // The head is copied over only when more data turns up, so a file of the reported size is
        // used straight from head.
        if (grown.empty())
            grown.assign(head.get(), head.get() + have);
        grown.insert(grown.end(), buffer, buffer + n);
    }
    std::fclose(file);
    const uint8_t* bytes = grown.empty() ? head.get() : grown.data();
    const size_t count = grown.empty() ? have : grown.size();
    RecordReader r(bytes, count);
    uint32_t id = 0, size = 0;
    // The chunk size must be present but is not compared with the file; Read gets the bytes after
    // the header. Two words were read by then, so count - 8 cannot go below zero.
    if (!r.U32(id) || id != LevelChunk::QNTF || !r.U32(size)) {
        LogPrint("WARNING: Unsupported terrain import chunk <%s>", path);
        return false;
    }
    return Read(bytes + 8, count - 8);
}

// ---- the texture colour block

void Terrain::WriteTextureNamesBody(std::vector<uint8_t>& out)
{
    RecordWriter w(out);
    w.U32(kColorBlockVersion);
    // Pruning has to come before the count is written, or the count would not match the entries
    // that follow.
    PruneTextureColors();
    w.U32(uint32_t(m_TextureColors.size()));
    for (const TerrainTextureColor& entry : m_TextureColors) {
        // At most 0xFFFE characters, so that the length with its NUL still fits 16 bits.
        const size_t length = std::min<size_t>(entry.Name.size(), 0xFFFE);
        w.U16(uint16_t(length + 1));
        out.insert(out.end(), entry.Name.begin(), entry.Name.begin() + std::ptrdiff_t(length));
        out.push_back(0);
        w.U32(entry.Color);
    }
}

bool Terrain::WriteTextureNames(FILE* file)
{
    std::vector<uint8_t> body;
    WriteTextureNamesBody(body);
    return file && std::fwrite(body.data(), 1, body.size(), file) == body.size();
}

bool Terrain::ReadExportParameters(const uint8_t* data, size_t size)
{
    RecordReader r(data, size);
    uint32_t version = 0;
    if (!r.U32(version) || version != kColorBlockVersion) {
        LogPrint("WARNING: Unsupported terrain exparameters version..");
        return false;
    }
    int32_t count = 0;
    if (!r.I32(count))
        return ReadFail("Terrain colour block ends early");
    // A negative count reads as an empty list. A count that is too large ends in a failure at the
    // first entry the data cannot fill, with the entries before it already added.
    for (int32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        if (!r.U16(length) || !r.Has(length))
            return ReadFail("Terrain colour block ends early");
        std::vector<char> bytes(length);
        r.Bytes(bytes.data(), length);
        TerrainTextureColor entry;
        // At most 511 characters are kept, though the full stored length has been taken from the
        // data, so the next field is still found.
        if (length != 0)   // a zero-length name has no bytes to take
            entry.Name.assign(bytes.data(), strnlen(bytes.data(), std::min<size_t>(length, 511)));
        uint32_t color = 0xFFFFFFFFu;
        // Should the data end before the last colour, that entry becomes white and the read still
        // succeeds.
        if (!r.U32(color))
            color = 0xFFFFFFFFu;
        entry.Color = color;
        m_TextureColors.push_back(std::move(entry));
    }
    return true;
}

} // namespace Zint
