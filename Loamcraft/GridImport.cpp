/*
 * Reads a terrain grid file and turns it into a mesh node with materials in the host scene.
 * DoImport loads the bytes, ParseZht checks and decodes them into a ZhtData, and BuildZhtNode
 * makes the vertices, faces and materials from that. The scene is not touched until parsing has
 * succeeded, so a damaged file adds no node. Failures come back as false or 0, with the reason
 * left in an error string.
 */
#include "Loamcraft/GridImport.h"

#include "Loamcraft/TerrainCollector.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/MessageBox.h"

#include <cstdio>
#include <cstring>

namespace Zint::Loamcraft {

using namespace Host;

namespace {

constexpr size_t kMaxName = 511;
constexpr uint64_t kMaxFileSize = uint64_t(1) << 31;

bool Fail(std::string& error, const char* what)
{
    error = what;
    return false;
}

// Only a backslash counts as a separator, so "maps\grass.dds" gives "grass.dds". An index that is
// negative or past the table gives "None", so a cell may go without a texture.
std::string FileOrNone(const ZhtData& g, int32_t texture)
{
    if (texture < 0 || size_t(texture) >= g.textures.size())
        return "None";
    const std::string& name = g.textures[size_t(texture)];
    const size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Fields are read strictly in file order, and counts are checked against the remaining data before
// anything is sized by them. g is cleared first but may be partly filled on failure, so use it
// only when the result is true.
bool ParseZht(const uint8_t* data, size_t size, ZhtData& g, std::string& error)
{
    g = ZhtData();
    RecordReader r(data, size);
    char magic[8];
    if (!r.Bytes(magic, 8) || std::memcmp(magic, "ZHTRV100", 8) != 0)
        return Fail(error, "not a terrain grid file");
    uint32_t unused = 0, count = 0;
    if (!r.I32(g.columns) || !r.I32(g.rows))
        return Fail(error, "truncated header");
    if (g.columns < 1 || g.rows < 1 || g.columns > kMaxGridSide || g.rows > kMaxGridSide)
        return Fail(error, "grid sides outside 1 to 1024");
    // A name takes at least its zero terminator, so a count larger than the bytes left cannot be
    // valid and is refused before the resize.
    if (!r.F32(g.cellSize) || !r.U32(unused) || !r.U32(count) || !r.HasArray(count, 1))
        return Fail(error, "bad texture count");
    g.textures.resize(count);
    for (std::string& name : g.textures) {
        for (;;) {
            uint8_t c = 0;
            if (!r.U8(c))
                return Fail(error, "truncated texture name");
            if (c == 0)
                break;
            if (name.size() >= kMaxName)
                return Fail(error, "texture name too long");
            name.push_back(char(c));
        }
    }
    if (!r.U32(count) || !r.HasArray(count, kGridRecordSize))
        return Fail(error, "bad record count");
    // The records are read only to move past them; nothing from them is kept.
    std::vector<uint8_t> skip(kGridRecordSize);
    for (uint32_t i = 0; i < count; ++i)
        r.Bytes(skip.data(), skip.size());
    const size_t cells = size_t(g.columns) * size_t(g.rows);
    // This one check covers the whole cell array, which is why the reads in the loop below do not
    // test their results. Each cell takes 32 + 4 + 8 + 1 = 45 bytes.
    if (!r.HasArray(cells, kGridCellSize))
        return Fail(error, "truncated cells");
    g.cells.resize(cells);
    for (ZhtCell& c : g.cells) {
        uint8_t unusedByte = 0;
        r.F32(c.left), r.F32(c.top), r.F32(c.right), r.F32(c.bottom);
        r.F32(c.leftU), r.F32(c.rightU), r.F32(c.topV), r.F32(c.bottomV);
        r.Bytes(c.grey, 4);
        r.I32(c.texture[0]), r.I32(c.texture[1]);
        r.U8(unusedByte);
    }
    return true;
}

// Builds one shared grid of (columns + 1) x (rows + 1) vertices, two faces per cell and one
// sub-material per texture pair. The scene objects are made through the scene, and the node is
// returned even when the grid has no textures.
INode* BuildZhtNode(const ZhtData& g, HostScene& scene, const std::string& effectFile)
{
    const int n = g.columns, m = g.rows;
    const float s = g.cellSize;
    // The mesh is centred on the origin: with 4 columns and a cell size of 2, W is 80 and x = 0
    // lands at -40. The file's y runs downwards, so it is subtracted from D / 2.
    const float W = float(n) * s * 10.0f, D = float(m) * s * 10.0f;
    auto* tri = scene.Make<TriObject>();
    Mesh& mesh = tri->GetMesh();
    const int cols = n + 1;
    const int numVerts = (n + 1) * (m + 1);
    mesh.setNumVerts(numVerts);
    mesh.setMapSupport(0);
    mesh.setMapSupport(1);
    mesh.setMapSupport(2);
    for (int mp = 0; mp <= 2; ++mp)
        mesh.setNumMapVerts(mp, numVerts);
    auto cell = [&](int r, int c) -> const ZhtCell& { return g.cells[size_t(r) * size_t(n) + size_t(c)]; };
    auto setVertex = [&](int index, float x, float y, float u, float v, uint8_t grey) {
        mesh.setVert(index, x - W / 2, D / 2 - y, 0);
        // The v coordinate is flipped, and both texture channels get the same pair. Channel 0
        // carries the grey as a colour, with 255 becoming 1.0.
        mesh.mapVerts(1)[index] = {u, 1.0f - v, 0};
        mesh.mapVerts(2)[index] = {u, 1.0f - v, 0};
        const float gr = float(grey) / 255.0f;
        mesh.mapVerts(0)[index] = {gr, gr, gr};
    };
    for (int r = 0; r <= m; ++r)
        for (int c = 0; c <= n; ++c) {
            const int index = r * cols + c;
            // A vertex takes its values from the top left corner of the cell it starts. The last
            // column and the last row have no such cell and use the right or bottom corners of the
            // cell before them. The grey values run top left, top right, bottom right, bottom
            // left.
            if (r < m && c < n) {
                const ZhtCell& k = cell(r, c);
                setVertex(index, k.left, k.top, k.leftU, k.topV, k.grey[0]);
            } else if (r < m) {
                const ZhtCell& k = cell(r, n - 1);
                setVertex(index, k.right, k.top, k.rightU, k.topV, k.grey[1]);
            } else if (c < n) {
                const ZhtCell& k = cell(m - 1, c);
                setVertex(index, k.left, k.bottom, k.leftU, k.bottomV, k.grey[3]);
            } else {
                const ZhtCell& k = cell(m - 1, n - 1);
                setVertex(index, k.right, k.bottom, k.rightU, k.bottomV, k.grey[2]);
            }
        }
    // One material per distinct texture pair, in order of first use.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // Pairs (0,1), (2,-1), (0,1) give the cells the IDs 0, 1, 0. The order within a pair counts,
    // so (1,0) would be a third material.
    std::vector<MtlID> cellMaterial(g.cells.size());
    for (size_t i = 0; i < g.cells.size(); ++i) {
        const std::pair<int32_t, int32_t> p{g.cells[i].texture[0], g.cells[i].texture[1]};
        auto it = std::find(pairs.begin(), pairs.end(), p);
        if (it == pairs.end())
            it = pairs.insert(pairs.end(), p);
        cellMaterial[i] = MtlID(it - pairs.begin());
    }
    mesh.setNumFaces(2 * n * m);
    for (int r = 0, f = 0; r < m; ++r)
        for (int c = 0; c < n; ++c, f += 2) {
            const uint32_t a = uint32_t(r * cols + c), b = a + uint32_t(cols);
            uint32_t faces[2][3];
            // The diagonal alternates like a chessboard, while the winding stays the same. With 2
            // columns, cell (0,1) has a = 1 and b = 4 and is odd, so its faces are 1,4,2 and
            // 2,4,5.
            if ((r + c) % 2 == 0) {
                faces[0][0] = a, faces[0][1] = b, faces[0][2] = b + 1;
                faces[1][0] = a, faces[1][1] = b + 1, faces[1][2] = a + 1;
            } else {
                faces[0][0] = a, faces[0][1] = b, faces[0][2] = a + 1;
                faces[1][0] = a + 1, faces[1][1] = b, faces[1][2] = b + 1;
            }
            for (int k = 0; k < 2; ++k) {
                Face& face = mesh.faces[size_t(f + k)];
                face.setVerts(faces[k][0], faces[k][1], faces[k][2]);
                face.setEdgeVisFlags(true, true, true);
                face.setSmGroup(1);
                face.setMatID(cellMaterial[size_t(r) * size_t(n) + size_t(c)]);
                // Each map channel has one entry per mesh vertex at the same index, so the map
                // faces reuse the vertex numbers.
                for (int mp = 0; mp <= 2; ++mp)
                    mesh.mapFaces(mp)[f + k].setTVerts(faces[k][0], faces[k][1], faces[k][2]);
            }
        }
    mesh.buildNormals();
    INode* node = scene.CreateNode(kTerrainNodeName);
    node->SetObjectRef(tri);
    if (g.textures.empty())
        return node;
    MtlBaseLib& lib = scene.Materials();
    MultiMtl* multi = NewDefaultMultiMtl(scene, int(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string base = FileOrNone(g, pairs[i].first) + " + " + FileOrNone(g, pairs[i].second);
        std::string name = base;
        // Pairs that differ only in folder share a base name. Each material joins the library
        // before the next pair is named, so the second one gets " #1".
        for (int k = 1; lib.FindMtlByName(name) >= 0; ++k)
            name = base + " #" + std::to_string(k);
        auto* dx = scene.Make<DxMaterial>();
        dx->SetName(name);
        dx->SetEffectFile(effectFile);
        // The effect's bitmaps, and the effect parameters they bind to, which the terrain exporters read.
        ParamBlockDesc2 desc = dx->GetParamBlock(0)->GetDesc();
        const char* const kParams[2] = {"diffuseTexture", "blenderTexture"};
        const int32_t tex[2] = {pairs[i].first, pairs[i].second};
        for (int k = 0; k < 2; ++k)
            desc.Add(ParamID(k), kParams[k], TYPE_BITMAP);
        auto block = std::make_unique<IParamBlock2>(desc);
        for (int k = 0; k < 2; ++k) {
            const bool has = tex[k] >= 0 && size_t(tex[k]) < g.textures.size();
            // The bitmaps are told apart by position. A pair of (-1, 3) adds an empty entry first,
            // so that texture 3 still comes second.
            if (has || (k == 0 && tex[1] >= 0))
                dx->AddEffectBitmap(has ? g.textures[size_t(tex[k])] : std::string());
            // The parameter always gets a value: the texture's full stored name, or "None".
            block->SetValue(ParamID(k), 0, has ? g.textures[size_t(tex[k])].c_str() : "None");
        }
        dx->SetParamBlock(std::move(block));
        lib.Add(dx);
        multi->SetSubMtl(int(i), dx);
    }
    std::string multiName;
    // Takes the lowest number not yet used in the library, so an earlier import keeps its
    // material.
    for (int k = 1;; ++k) {
        multiName = "TerrainMat #" + std::to_string(k);
        if (lib.FindMtlByName(multiName) < 0)
            break;
    }
    multi->SetName(multiName);
    lib.Add(multi);
    node->SetMtl(multi);
    return node;
}

int GridImport::DoImport(const char* name, ImpInterface* ii, Interface* ip, bool)
{
    m_error.clear();
    // The instance serves only to find out whether the host can make the shader material; it is
    // not used for the import. The class directory is asked by name when that yields nothing.
    std::unique_ptr<Animatable> probe = ip ? ip->CreateInstance(MATERIAL_CLASS_ID, DXMATERIAL_CLASS_ID) : nullptr;
    if (!probe && !ClassDirectory::Get().FindByName(MATERIAL_CLASS_ID, kDxMaterialClassName)) {
        MessageBoxA(ip ? ip->GetMAXHWnd() : nullptr, "DirectX 9 Shader Material not found!", "Error:", MB_OK | MB_ICONERROR);
        m_error = "no shader material class";
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!name || !ii || !HostReadFile(HostPath(name).c_str(), bytes, kMaxFileSize)) {
        m_error = "cannot read the file";
        return 0;
    }
    ZhtData grid;
    // ParseZht has already put its reason in m_error.
    if (!ParseZht(bytes.data(), bytes.size(), grid, m_error))
        return 0;
    BuildZhtNode(grid, ii->Scene(), ip->GetDir(APP_PLUGCFG_DIR) + "/TerrainShader.fx");
    ii->RedrawViews();
    return 1;
}

}  // namespace Zint::Loamcraft
