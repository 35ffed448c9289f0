// The terrain record: construction, clearing, layer and colour lookups, the material name encoding and
// the small shared helpers.
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainFormat.h"

#include "Kernel/Report.h"
#include "Platform/win32/AsciiCase.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zint {

bool g_TerrainNeedsRebuild = false;

// One settings object serves the whole program and is built on the first call. Changes made
// through the reference are seen by later callers.
TerrainLightmapSettings& GetTerrainLightmapSettings()
{
    static TerrainLightmapSettings settings;
    return settings;
}

// A layer holds one reference on each of its two textures and gives them up here. Clearing
// m_Textures in FreeTextures leads to this.
TerrainTexture::~TerrainTexture()
{
    if (ColorTexture)
        ColorTexture->Release();
    if (NormalMap)
        NormalMap->Release();
}

// ---- material names

void TerrainMaterial::SetName(const char* name)
{
    // Null and empty text both become "Generic", and longer text is cut to fit. The text must not
    // point into Name itself, since snprintf may not copy between overlapping buffers.
    const char* text = name && *name ? name : "Generic";
    std::snprintf(Name, sizeof(Name), "%s", text);
}

// Joins the name, '|' with the set bit numbers, and '$' with the scale: "Rock" with Flags 0x12 and
// DetailScale 0.5 gives "Rock|1,4$0.500". SetEncodedName takes the same form apart.
std::string TerrainMaterial::GetEncodedName() const
{
    std::string out = Name[0] ? Name : "Generic";
    if (Flags != 0) {
        out += '|';
        bool first = true;
        for (int bit = 0; bit < 32; ++bit)
            if (Flags & (1u << bit)) {
                if (!first)
                    out += ',';
                out += std::to_string(bit);
                first = false;
            }
    }
    // A scale of 0.001 or less is left out, so it reads back as 0.
    if (DetailScale > 0.001f) {
        char scale[64];
        std::snprintf(scale, sizeof(scale), "$%5.3f", double(DetailScale));
        out += scale;
    }
    return out;
}

void TerrainMaterial::SetEncodedName(const char* text)
{
    Flags = 0;
    HasDetailScale = 0;
    DetailScale = 0.0f;
    if (!text || !*text) {
        SetName("Generic");
        return;
    }
    std::string whole(text);
    if (!ZINT_CHECK_TEXT(whole.size() < TerrainFormat::kMaxNameLength, "l < 512"))
        whole.resize(TerrainFormat::kMaxNameLength - 1);
    std::string name = whole;
    // The last '|' starts the flags, so an earlier one stays part of the name.
    const size_t bar = whole.rfind('|');
    if (bar != std::string::npos) {
        const char* p = whole.c_str() + bar + 1;
        while (*p) {
            if (*p >= '0' && *p <= '9') {
                uint32_t n = 0;
                while (*p >= '0' && *p <= '9') {
                    // Taking the remainder at each digit keeps the shift below 32: "37" goes to 3,
                    // then 37 % 32 = 5, and sets bit 5.
                    n = (n * 10 + uint32_t(*p - '0')) % 32u;
                    ++p;
                }
                Flags |= 1u << n;
                if (*p != ',')
                    break;
                ++p;
            } else {
                break;
            }
        }
        name = whole.substr(0, bar);
    }
    // Without a '|' the scale is still on the end of the name and has to be cut here. Its value is
    // then read from whole, which still has it.
    const size_t nameDollar = name.rfind('$');
    if (nameDollar != std::string::npos)
        name.resize(nameDollar);
    const size_t dollar = whole.rfind('$');
    if (dollar != std::string::npos) {
        DetailScale = float(std::atof(whole.c_str() + dollar + 1));
        // The negated test also turns NaN into 0.
        if (!(DetailScale > 0.0f))
            DetailScale = 0.0f;
        HasDetailScale = DetailScale > 0.0f ? 1 : 0;
    }
    // Longer names are cut to what the record holds.
    std::snprintf(Name, sizeof(Name), "%s", name.c_str());
}

// ---- helpers

uint32_t AverageColors(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    // Each byte is averaged on its own, so no carry reaches the next one. Halves round down: 0xFF
    // and 0x00 give 0x7F.
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu)) / 2u) << shift;
    return out;
}

// Reorders positions, which index faceIndices, which in turn index faces; the other two lists stay
// as they are. Nothing is range checked, and entries of equal material may end in any order.
void SortByFaceMaterial(const uint32_t* faceIndices, uint32_t* positions, size_t count,
                        const std::vector<TerrainFace>& faces)
{
    std::sort(positions, positions + count, [&](uint32_t a, uint32_t b) {
        return faces[faceIndices[a]].material < faces[faceIndices[b]].material;
    });
}

float WrapTexCoord(float value)
{
    // Exactly 1.0 is kept, while 2.0 becomes 0. fmod keeps the sign, so -0.25 stays -0.25 and
    // needs the added 1 to give 0.75.
    if (value > 1.0f || value < 0.0f) {
        value = std::fmod(value, 1.0f);
        if (value < 0.0f)
            value += 1.0f;
    }
    return value;
}

// ---- the record

Terrain::Terrain() : m_LayerFlags(TerrainFormat::kDefaultLayerFlags)
{
    m_FaceBuffer.resize(kFaceBufferSize);
    for (int c = 0; c < kMaxTexChannels; ++c) {
        m_TexScale[c][0] = m_TexScale[c][1] = -1.0f;
        m_TexScaleExtra[c] = -1.0f;
    }
}

Terrain::~Terrain() { Clear(); }

void Terrain::Clear()
{
    // The three undo pointers must be null by now. The destructor and Read come through here too,
    // so the same holds for them.
    ZINT_ASSERT_TEXT(m_VertexPaintUndo == nullptr, "m_VertexPaintUndo==NULL");
    ZINT_ASSERT_TEXT(m_VertexHeightUndo == nullptr, "m_VertexHeightUndo==NULL");
    ZINT_ASSERT_TEXT(m_AssignTextureUndo == nullptr, "m_AssignTextureUndo==NULL");
    FreeBuildData();
    m_VertexSnapshot.clear();
    FreeTextures();
    m_Materials.clear();
    m_Faces.clear();
    m_Vertices.clear();
    m_Colors.clear();
    m_Normals.clear();
    m_Tangents.clear();
    for (auto& channel : m_TexChannels)
        channel.clear();
    m_NumTexChannels = 0;
    m_NumRenderNodes = 0;
    m_NumRenderLeafs = 0;
    m_NumUsedVertices = 0;
    m_LightmapTerrain = false;
    m_LayerFlags = TerrainFormat::kDefaultLayerFlags;
}

void Terrain::FreeTextures() { m_Textures.clear(); }

void Terrain::ClearUsedVertices()
{
    // Resets just the listed marks rather than the whole array, which costs less when few vertices
    // were touched.
    for (int32_t i = 0; i < m_NumUsedVertices && size_t(i) < m_UsedVertices.size(); ++i) {
        const uint32_t v = m_UsedVertices[size_t(i)];
        if (ZINT_CHECK_TEXT(v < m_NumAllocatedVertices && v < m_WrittenVertices.size(),
                            "m_UsedVertices[i] < m_NumAllocatedVertices"))
            m_WrittenVertices[v] = 0;
    }
    m_NumUsedVertices = 0;
}

TerrainTexture* Terrain::GetTexture(int index) const
{
    if (!ZINT_CHECK_TEXT(index >= 0 && size_t(index) < m_Textures.size(), "i >= 0 && i < m_Textures.size()"))
        return nullptr;
    return m_Textures[size_t(index)].get();
}

// On false, out is left untouched. A bad face number is reported, a bad vertex index inside the
// face is not.
bool Terrain::GetFaceVertices(int face, Vector3 out[3]) const
{
    if (!ZINT_CHECK_TEXT(face >= 0 && size_t(face) < m_Faces.size(), "face >= 0 && face < m_Faces.size()"))
        return false;
    const TerrainFace& f = m_Faces[size_t(face)];
    const size_t n = m_Vertices.size();
    if (f.index0 >= n || f.index1 >= n || f.index2 >= n)
        return false;
    out[0] = m_Vertices[f.index0];
    out[1] = m_Vertices[f.index1];
    out[2] = m_Vertices[f.index2];
    return true;
}

// Compares with the loaded texture's own name, not TextureName, so a layer without a colour
// texture is not found.
int Terrain::FindTextureByName(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_Textures.size(); ++i) {
        const Texture* texture = m_Textures[i]->ColorTexture;
        if (texture && Ascii::EqualsNoCase(texture->GetName(), name))
            return int(i);
    }
    return -1;
}

// The result points into m_TextureColors, so do not hold it while entries are added or erased.
TerrainTextureColor* Terrain::FindTexture(const char* name)
{
    if (!name)
        return nullptr;
    for (TerrainTextureColor& entry : m_TextureColors)
        if (Ascii::EqualsNoCase(entry.Name, name))
            return &entry;
    return nullptr;
}

void Terrain::RelinkMaterials()
{
    for (auto& layer : m_Textures) {
        // ColorIndex is a position in m_TextureColors, or -1 when no entry has the name. It holds
        // only as long as the entries before it stay in place.
        layer->ColorIndex = -1;
        for (size_t i = 0; i < m_TextureColors.size(); ++i)
            if (Ascii::EqualsNoCase(m_TextureColors[i].Name, layer->TextureName)) {
                layer->ColorIndex = int32_t(i);
                break;
            }
    }
}

void Terrain::PruneTextureColors()
{
    // Goes from the back so that an erase moves only entries already looked at.
    for (size_t i = m_TextureColors.size(); i-- > 0;) {
        const bool named = std::any_of(m_Textures.begin(), m_Textures.end(), [&](const auto& layer) {
            return Ascii::EqualsNoCase(layer->TextureName, m_TextureColors[i].Name);
        });
        if (!named)
            m_TextureColors.erase(m_TextureColors.begin() + std::ptrdiff_t(i));
    }
}

// Gives each material its own index if a face uses it, else -1. Faces with a material out of range
// mark nothing.
void Terrain::MarkUsedMaterials(std::vector<int32_t>& used) const
{
    used.assign(m_Materials.size(), -1);
    for (const TerrainFace& face : m_Faces)
        if (face.material < m_Materials.size())
            used[face.material] = int32_t(face.material);
}

} // namespace Zint
