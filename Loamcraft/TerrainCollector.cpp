/*
 * Finds the terrain node in a scene and turns its triangle mesh into the vertex, face, material
 * and texture lists that a QTF file is written from. Collect has to succeed first: it fills the
 * member lists that CopyTextures, BuildQtf and WriteQtf then read without changing. The lists are
 * tied by index, faces to vertices and materials, materials to textures, so a step that sorts,
 * splits or drops entries must also renumber whatever points at them. Problems are reported
 * through ExportWarning; some stop the export, others are patched over and it goes on.
 */
#include "Loamcraft/TerrainCollector.h"

#include "Loamcraft/MessageList.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Object.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "World/Terrain/TerrainFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint::Loamcraft {

using namespace Host;

namespace {

constexpr uint32_t kQntfId = 0x514E5446;  // the bytes "FTNQ"
// Largest difference on each axis at which two corners of a vertex still count as having the same
// texture coordinate.
constexpr float kUvEpsilon = 0.00001f;
constexpr size_t kNameBuffer = 512;

// Clamps before the cast, because converting a float outside the byte range is undefined in C++.
// The fraction is cut, not rounded: 0.5 gives 127.5 and is stored as 127.
uint8_t To255(float v)
{
    const float f = v * 255.0f;
    return f <= 0 ? 0 : f >= 255 ? 255 : uint8_t(f);
}

// The top byte holds the plain average of the three components, followed by red, green and blue.
// Pure red (1, 0, 0) averages to a third, or 85, and packs as 0x55FF0000.
uint32_t PackColor(const VertColor& c)
{
    const float grey = (c.x + c.y + c.z) / 3.0f;
    return uint32_t(To255(grey)) << 24 | uint32_t(To255(c.x)) << 16 | uint32_t(To255(c.y)) << 8 | To255(c.z);
}

// The stored length counts the closing zero, so "abc" is written as 4 and then four bytes. `w`
// must be a writer over this same `out`, since the length goes through one and the characters
// through the other.
void WriteText(RecordWriter& w, std::vector<uint8_t>& out, const std::string& s)
{
    w.U32(uint32_t(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

}  // namespace

// Accepts both slash kinds. A path without one is returned whole, and a path ending in one gives
// an empty name.
std::string FilePart(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash so a file name can be appended directly; a path without a slash gives
// an empty string.
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates the folder as a side effect. "a.qtf" gives "a.qtf_Textures/", and the closing slash is
// needed because CopyTextures joins folder and file name with nothing between them.
std::string TexturesFolderFor(const std::string& exportFile)
{
    const std::string folder = exportFile + "_Textures";
    HostMakeDir(HostPath(folder).c_str());
    return folder + "/";
}

// ---- the node search

Host::INode* SceneEnumerator::Find(IScene* scene, Interface* ip, TimeValue t, bool selectedOnly)
{
    // The search settings travel to callback() through members, since EnumTree passes it only the
    // node.
    m_time = t;
    m_selectedOnly = selectedOnly;
    // Cleared first, so a search without a match returns null instead of the node from an earlier
    // search.
    m_found = nullptr;
    if (scene)
        scene->EnumTree(this);
    return m_found;
}

// Called by EnumTree for the nodes of the tree. TREE_CONTINUE moves on to the next node and
// TREE_ABORT ends the walk, so the first match wins. The selection test comes before the
// evaluation, which is the costlier step.
int SceneEnumerator::callback(INode* node)
{
    if (m_selectedOnly && !node->Selected())
        return TREE_CONTINUE;
    const ObjectState os = node->EvalWorldState(m_time);
    if (!os.obj || !os.obj->CanConvertToType(triObjectClassID))
        return TREE_CONTINUE;
    if (!Ascii::EqualsNoCase(node->GetName(), kTerrainNodeName))
        return TREE_CONTINUE;
    m_found = node;
    return TREE_ABORT;
}

bool HasLayerChannel(INode* node, TimeValue t, int layer)
{
    const ObjectState os = node ? node->EvalWorldState(t) : ObjectState();
    if (!os.obj || !os.obj->CanConvertToType(triObjectClassID))
        return false;
    ConvertedObject<TriObject> tri(os.obj, t, triObjectClassID);
    if (!tri)
        return false;
    const Mesh& mesh = tri->GetMesh();
    // Layer n lives in map channel n + 1, because map 0 holds the vertex colours. The range is
    // tested first so mapSupport is asked only about a channel the mesh has.
    return layer + 1 < mesh.getNumMaps() && mesh.mapSupport(layer + 1);
}

// ---- surface tags

std::string SurfaceFromName(const std::string& fullName)
{
    // Reads a tag out of the material name: "Rock <Surface=Grass wet>" gives the tag
    // "Surface=Grass wet", then the value "Grass". A name with no tag, another key or no value
    // gives "Generic". Only the first '<' is looked at, and text past the buffer length is
    // ignored.
    const std::string name = fullName.substr(0, kNameBuffer - 1);
    const size_t lt = name.find('<');
    if (lt == std::string::npos)
        return "Generic";
    size_t start = name.find_first_not_of(' ', lt + 1);
    if (start == std::string::npos)
        return "Generic";
    const size_t gt = name.find('>', start);
    // Without a closing '>' the tag runs to the end of the name.
    const std::string tag = name.substr(start, gt == std::string::npos ? std::string::npos : gt - start);
    const size_t eq = tag.find('=');
    // The key must touch the equals sign: "surface =Grass" compares "surface " with its space and
    // falls back to "Generic".
    if (eq == std::string::npos || !Ascii::EqualsNoCase(tag.substr(0, eq), "surface"))
        return "Generic";
    const size_t v = tag.find_first_not_of(' ', eq + 1);
    if (v == std::string::npos)
        return "Generic";
    // The value stops at the next space, so a surface text cannot contain one.
    const std::string value = tag.substr(v, tag.find(' ', v) == std::string::npos ? std::string::npos : tag.find(' ', v) - v);
    return value.empty() ? "Generic" : value;
}

// `i` indexes the current m_materials, so it changes meaning after the sort and after Compact. The
// length check in Collect and the output in BuildQtf both go through here and therefore see the
// same text.
std::string TerrainCollector::Surface(int i) const
{
    const CollectedMaterial& m = m_materials[size_t(i)];
    return SurfaceFromName(m.mtl ? m.mtl->GetName() : std::string());
}

// ---- materials

int TerrainCollector::AddTexture(const std::string& path)
{
    // Textures are told apart by file name alone, ignoring folder and case, because they are all
    // copied into one folder. "a/rock.dds" and "b/Rock.dds" share an entry, and the first path
    // added is the one copied.
    const std::string file = FilePart(path);
    for (size_t i = 0; i < m_textures.size(); ++i)
        if (Ascii::EqualsNoCase(m_textures[i].fileName, file))
            return int(i);
    TerrainTexture t;
    t.fileName = file;
    t.sourcePath = path;
    m_textures.push_back(std::move(t));
    return int(m_textures.size() - 1);
}

// Gathers up to three texture indices for one material, a negative index meaning an empty slot. A
// material with a new combination goes to m_materials, a repeated one to m_duplicates, and one
// with no textures to neither list.
void TerrainCollector::ProcessMaterial(Mtl* mtl)
{
    CollectedMaterial cm;
    cm.mtl = mtl;
    if (auto* dx = static_cast<IDxMaterial*>(mtl->GetInterface(IDXMATERIAL_INTERFACE))) {
        auto* dxm = dynamic_cast<DxMaterial*>(mtl);
        IParamBlock2* pb = dxm ? dxm->GetParamBlock(0) : nullptr;
        static const char* const kNames[3] = {"diffuseTexture", "blenderTexture", "lightTexture"};
        // The outer loop runs over the names, so a texture's slot depends on its parameter name
        // and not on its position in the block.
        for (int k = 0; pb && k < 3; ++k)
            for (int i = 0; i < pb->NumParams(); ++i) {
                const ParamID id = pb->IndextoID(i);
                const ParamDef* def = pb->GetParamDef(id);
                if (!def || def->type != TYPE_BITMAP || !Ascii::EqualsNoCase(def->int_name, kNames[k]))
                    continue;
                const std::string file = pb->GetStr(id);
                if (!file.empty() && !Ascii::EqualsNoCase(file, "None"))
                    cm.texture[k] = AddTexture(file);
                // The first bitmap parameter with the name settles the slot, even when it is empty
                // or "None".
                break;
            }
        (void)dx;
    } else {
        auto bitmap = [&](int slot) -> std::string {
            auto* b = dynamic_cast<BitmapTex*>(mtl->GetSubTexmap(slot));
            return b ? b->GetMapName() : std::string();
        };
        // Each row pairs a slot's main map with its companion map; -1 means the slot has no
        // companion. A companion is read only when the main map is present.
        static const int kSlots[3][2] = {{ID_DI, ID_BU}, {ID_FI, 11}, {ID_SI, -1}};
        for (int k = 0; k < 3; ++k) {
            const std::string file = bitmap(kSlots[k][0]);
            if (file.empty())
                continue;
            cm.texture[k] = AddTexture(file);
            if (kSlots[k][1] >= 0) {
                const std::string second = bitmap(kSlots[k][1]);
                if (!second.empty()) {
                    // The companion belongs to the texture entry, not to the material. Materials
                    // sharing a main file share it too, and the last one that names a companion
                    // sets it.
                    TerrainTexture& t = m_textures[size_t(cm.texture[k])];
                    t.secondFileName = FilePart(second);
                    t.secondSourcePath = second;
                }
            }
        }
    }
    if (cm.texture[0] < 0 && cm.texture[1] < 0 && cm.texture[2] < 0) {
        ExportWarning("WARNING: Empty materials not supported <%s>", mtl->GetName().c_str());
        return;
    }
    // Only the three texture indices are compared. Name, surface tag and highlight settings are
    // not, so faces of a duplicate take those of the material that was found first.
    auto same = [&](const CollectedMaterial& o) { return std::equal(o.texture, o.texture + 3, cm.texture); };
    const auto it = std::find_if(m_materials.begin(), m_materials.end(), same);
    if (it != m_materials.end()) {
        // This position holds only until CollectMaterials sorts the list and looks it up again.
        cm.unique = int32_t(it - m_materials.begin());
        m_duplicates.push_back(cm);
    } else {
        m_materials.push_back(cm);
    }
}

void TerrainCollector::CollectMaterials(Mtl* mtl)
{
    m_textures.clear();
    m_mtlPointers.clear();
    // m_mtlPointers is left empty here, which makes Collect stop with its "No materials found"
    // warning.
    if (!mtl)
        return;
    if (mtl->ClassID() == MULTI_CLASS_ID) {
        for (int i = 0; i < mtl->NumSubMtls(); ++i)
            if (Mtl* sub = mtl->GetSubMtl(i)) {
                ProcessMaterial(sub);
                m_mtlPointers.push_back(sub);
            }
    } else {
        ProcessMaterial(mtl);
        m_mtlPointers.push_back(mtl);
    }
    // Orders materials by first, second, then third texture index, so {0, -1, -1} comes before {0,
    // 2, -1} and materials sharing a first texture end up side by side.
    std::stable_sort(m_materials.begin(), m_materials.end(), [](const CollectedMaterial& a, const CollectedMaterial& b) {
        return std::lexicographical_compare(a.texture, a.texture + 3, b.texture, b.texture + 3);
    });
    // The sort moved the entries, so each duplicate finds its twin again by texture indices.
    // Collect relies on this when it resolves face materials.
    for (CollectedMaterial& d : m_duplicates)
        for (size_t i = 0; i < m_materials.size(); ++i)
            if (std::equal(d.texture, d.texture + 3, m_materials[i].texture)) {
                d.unique = int32_t(i);
                break;
            }
}

// ---- the mesh

void TerrainCollector::FillChannel(int slot, const TVFace* mapFaces, const UVVert* mapVerts, int numMapVerts)
{
    // The mesh gives each face corner its own texture coordinate, but the file stores one per
    // vertex, so a vertex with differing coordinates is split. If vertex 5 is met with (0, 0) and
    // later with (1, 0), the second corner gets an appended copy. `count` is taken before the list
    // grows: both tables are indexed by the vertices present on entry.
    const size_t count = m_vertices.size();
    std::vector<std::vector<uint32_t>> same(count);
    std::vector<bool> assigned(count, false);
    const size_t numFaces = m_faces.size();
    m_ip->ProgressStart("Computing mapping channel");
    for (size_t f = 0; f < numFaces; ++f) {
        for (int j = 0; j < 3; ++j) {
            // Each corner is read once, before it is redirected below, so `v` is still an index
            // from before this channel's splits and fits both tables.
            const uint32_t v = m_faces[f].v[j];
            const uint32_t mi = mapFaces[f].t[j];
            // A map index past the coordinates gets a default one instead of reading outside the
            // array.
            const UVVert uv = mi < uint32_t(numMapVerts) ? mapVerts[mi] : UVVert();
            // The first corner to reach a vertex writes its coordinate in place, so a vertex with
            // a single coordinate is not copied.
            if (!assigned[v]) {
                m_vertices[v].uv[slot] = uv;
                same[v].push_back(v);
                assigned[v] = true;
                continue;
            }
            uint32_t found = UINT32_MAX;
            // Only copies of the same starting vertex are candidates; different vertices are not
            // merged, even with equal data.
            for (uint32_t w : same[v]) {
                const Point3& o = m_vertices[w].uv[slot];
                if (std::fabs(o.x - uv.x) <= kUvEpsilon && std::fabs(o.y - uv.y) <= kUvEpsilon) {
                    found = w;
                    break;
                }
            }
            if (found == UINT32_MAX) {
                // The copy carries position, normal, colour and the channels filled so far, which
                // is why those must be complete before this call. It is a value, not a reference,
                // because push_back may move the array.
                TerrainVertex copy = m_vertices[v];
                copy.uv[slot] = uv;
                found = uint32_t(m_vertices.size());
                m_vertices.push_back(copy);
                same[v].push_back(found);
            }
            m_faces[f].v[j] = found;
        }
        if ((f + 1) % 1000 == 0)
            m_ip->ProgressUpdate(int((f + 1) * 100 / numFaces));
    }
    m_ip->ProgressEnd();
}

// Each entry of `channels` is a layer number, or -1 for none. Every refusal is preceded by a
// warning, and after a false result the member lists may be partly filled and must not be
// exported.
bool TerrainCollector::Collect(INode* node, Interface* ip, uint32_t flags, const int channels[4])
{
    m_ip = ip;
    const TimeValue t = ip->GetTime();
    const ObjectState os = node->EvalWorldState(t);
    if (!os.obj || !os.obj->CanConvertToType(triObjectClassID)) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", node->GetName());
        return false;
    }
    // A mirroring transform turns the winding of the triangles around, and the normals below are
    // computed from that winding.
    if (node->GetObjTMAfterWSM(t).Parity()) {
        ExportWarning("WARNING: Mirrored object %s not supported", node->GetName());
        return false;
    }
    ConvertedObject<TriObject> tri(os.obj, t, triObjectClassID);
    if (!tri) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", node->GetName());
        return false;
    }
    const Matrix3 tm = node->GetNodeTM(t);
    bool transform = false;
    // Stops at the first differing row, so the warning appears once per node.
    for (int r = 0; r < 4 && !transform; ++r)
        if (!(tm.GetRow(r) == Matrix3::Identity().GetRow(r))) {
            ExportWarning("WARNING: Matrix for node %s is not identity, exporting can be wrong", node->GetName());
            transform = true;
        }
    const Mesh& mesh = tri->GetMesh();
    if (mesh.getNumVerts() == 0 || mesh.getNumFaces() == 0) {
        ExportWarning("WARNING: Node %s have zero verts or faces.", node->GetName());
        return false;
    }
    // Done before any channel is used, as FillChannel reads the map faces without checking that
    // they exist.
    for (int k = 0; k < 4; ++k)
        if (channels[k] != -1 && (channels[k] + 1 >= mesh.getNumMaps() || !mesh.mapSupport(channels[k] + 1))) {
            ExportWarning("WARNING: Map channel %d not found in %s", channels[k], node->GetName());
            return false;
        }
    if (mesh.getNumMaps() < 2) {
        ExportWarning("WARNING: No mapping channels found in %s", node->GetName());
        return false;
    }
    const bool hasColors = mesh.mapSupport(0) && mesh.getNumVertCol() > 0;
    if ((flags & kLayerColors) && !hasColors) {
        ExportWarning("WARNING: Vertex colors not defined");
        // The export goes on without colours. The cleared flag is also what reaches the file,
        // through m_flags.
        flags &= ~kLayerColors;
    }
    CollectMaterials(node->GetMtl());
    // The first list is empty when no material had a texture, the second when the node has no
    // material. Past this point index 0 is valid in both, and the face fallbacks below depend on
    // that.
    if (m_materials.empty() || m_mtlPointers.empty()) {
        ExportWarning("WARNING: No materials found. Export can't continue");
        return false;
    }

    // Vertices.
    const size_t numVerts = size_t(mesh.getNumVerts()), numFaces = size_t(mesh.getNumFaces());
    Matrix3 offsetRot;
    node->GetObjOffsetRot().Inverse().MakeMatrix(offsetRot);
    const Point3 offset = offsetRot.VectorTransform(-node->GetObjOffsetPos());
    m_vertices.assign(numVerts, TerrainVertex());
    for (size_t i = 0; i < numVerts; ++i) {
        // The offset was negated above, so subtracting it adds the object's offset. Without
        // rotation, an offset position of (0, 0, 5) raises each vertex by 5.
        Point3 p = mesh.verts[i] - offset;
        if (transform)
            p = p * tm;
        // Swaps the z-up scene axes to the file's y-up ones: (1, 2, 3) becomes (1, 3, 2). The swap
        // also reverses handedness, which the normals have to make up for.
        m_vertices[i].position = {p.x, p.z, p.y};
    }
    if (flags & kLayerColors) {
        const VertColor* cv = mesh.mapVerts(0);
        const size_t numColors = size_t(mesh.getNumVertCol());
        // With equal counts, colour i is taken as the colour of vertex i. Otherwise the colours of
        // all corners meeting at a vertex are averaged: one white and one black corner give
        // 0x7F7F7F7F.
        if (numColors == numVerts) {
            for (size_t i = 0; i < numVerts; ++i)
                m_vertices[i].color = PackColor(cv[i]);
        } else {
            std::vector<VertColor> sum(numVerts);
            std::vector<uint32_t> uses(numVerts, 0);
            const TVFace* cf = mesh.mapFaces(0);
            ip->ProgressStart("Optimizing vertex colors..");
            // At least 1, because a mesh with fewer than 20 faces would give 0 and the remainder
            // below would divide by zero.
            const size_t step = std::max<size_t>(1, numFaces / 20);
            for (size_t f = 0; f < numFaces; ++f) {
                for (int j = 0; j < 3; ++j) {
                    const uint32_t v = mesh.faces[f].v[j], c = cf[f].t[j];
                    if (v < numVerts && c < numColors) {
                        sum[v] += cv[c];
                        ++uses[v];
                    }
                }
                if ((f + 1) % step == 0)
                    ip->ProgressUpdate(int((f + 1) * 100 / numFaces));
            }
            ip->ProgressEnd();
            // A vertex no face uses has no colours to average and gets 0, which also avoids a
            // division by zero.
            for (size_t i = 0; i < numVerts; ++i)
                m_vertices[i].color = uses[i] ? PackColor(sum[i] / float(uses[i])) : 0;
        }
    }

    // Faces.
    m_faces.assign(numFaces, TerrainFace());
    for (size_t f = 0; f < numFaces; ++f) {
        for (int j = 0; j < 3; ++j) {
            // A corner past the vertices (a damaged scene) falls back to vertex 0.
            const uint32_t v = mesh.faces[f].v[j];
            m_faces[f].v[j] = v < numVerts ? v : 0;
        }
        uint32_t id = mesh.faces[f].getMatID();
        if (id == 0xFFFF) {
            ExportWarning("WARNING: Face %d without assigned material found. Assign 0", int(f));
            id = 0;
        } else if (id >= m_mtlPointers.size()) {
            ExportWarning("WARNING: Face %d has invalid materialID assign. Assign 0", int(f));
            id = 0;
        }
        Mtl* mtl = m_mtlPointers[id];
        int index = -1;
        // Looks for the pointer among the unique materials first, then among the duplicates, whose
        // `unique` leads to the entry that stands for them.
        for (size_t i = 0; i < m_materials.size() && index < 0; ++i)
            if (m_materials[i].mtl == mtl)
                index = int(i);
        for (size_t i = 0; i < m_duplicates.size() && index < 0; ++i)
            if (m_duplicates[i].mtl == mtl)
                index = m_duplicates[i].unique;
        // Reached for a material that ProcessMaterial turned down because it had no textures.
        if (index < 0) {
            ExportWarning("WARNING: Can't find material <%s> for face %d.", mtl->GetName().c_str(), int(f));
            index = 0;
        }
        m_faces[f].material = uint16_t(index);
    }

    // Normals.
    for (const TerrainFace& f : m_faces) {
        const Point3 a = m_vertices[f.v[0]].position, b = m_vertices[f.v[1]].position, c = m_vertices[f.v[2]].position;
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger faces weigh more in the vertex normal. This runs before the channels split
        // vertices, so copies along a texture seam keep the same smooth normal.
        const Point3 n = (b - a) ^ (c - b);
        for (uint32_t v : f.v)
            m_vertices[v].normal += n;
    }
    // The minus sign undoes the handedness change of the axis swap. A floor triangle (0,0,0),
    // (1,0,0), (0,1,0) in the scene becomes (0,0,0), (1,0,0), (0,0,1); its cross product is
    // (0,-1,0), and negating it points up again.
    for (TerrainVertex& v : m_vertices)
        v.normal = -v.normal.Normalize();

    // Texture channels.
    m_channelCount = 0;
    // Unused entries are closed up: channels {0, -1, 2, -1} fill slots 0 and 1. Each pass starts
    // from the vertices already split by the one before.
    for (int k = 0; k < 4; ++k) {
        if (channels[k] == -1)
            continue;
        const int mp = channels[k] + 1;
        const size_t before = m_vertices.size();
        FillChannel(m_channelCount, mesh.mapFaces(mp), mesh.mapVerts(mp), mesh.getNumMapVerts(mp));
        if (m_vertices.size() != before)
            ExportWarning("Vertex count extended after texture channel %d: was( %d ), now( %d )", m_channelCount,
                          int(before), int(m_vertices.size()));
        ++m_channelCount;
    }
    if (m_channelCount == 0) {
        ExportWarning("WARNING: Map channels equal zero");
        // With no channel chosen, one is still written, holding the default coordinates the
        // vertices were created with.
        m_channelCount = 1;
    }
    m_flags = flags;
    // Runs before the length check, so an overlong surface text on a material no face uses does
    // not stop the export.
    Compact();
    // The editor keeps at most 255 characters of a surface text: a longer one is refused, not cut.
    for (size_t i = 0; i < m_materials.size(); ++i)
        if (Surface(int(i)).size() >= TerrainFormat::kMaxMaterialNameLength) {
            ExportWarning("WARNING: Surface text of material <%s> in %s is longer than %u characters",
                          m_materials[i].mtl->GetName().substr(0, 64).c_str(), node->GetName(),
                          unsigned(TerrainFormat::kMaxMaterialNameLength - 1));
            return false;
        }
    return true;
}

// Drops materials no face uses and textures no kept material uses, then renumbers. The entries in
// m_duplicates keep their old indices, so faces must have their materials resolved before this.
void TerrainCollector::Compact()
{
    for (CollectedMaterial& m : m_materials)
        m.used = false;
    for (TerrainTexture& t : m_textures)
        t.used = false;
    for (const TerrainFace& f : m_faces) {
        CollectedMaterial& m = m_materials[f.material];
        if (m.used)
            continue;
        m.used = true;
        for (int32_t ti : m.texture)
            if (ti >= 0)
                m_textures[size_t(ti)].used = true;
    }
    if (std::any_of(m_textures.begin(), m_textures.end(), [](const TerrainTexture& t) { return !t.used; })) {
        // Maps old texture positions to new ones: with the middle one of three unused it holds {0,
        // -1, 1}, and a material pointing at 2 now points at 1.
        std::vector<int32_t> remap(m_textures.size(), -1);
        std::vector<TerrainTexture> kept;
        for (size_t i = 0; i < m_textures.size(); ++i)
            if (m_textures[i].used) {
                remap[i] = int32_t(kept.size());
                kept.push_back(m_textures[i]);
            }
        m_textures = std::move(kept);
        for (CollectedMaterial& m : m_materials)
            for (int32_t& ti : m.texture)
                ti = ti >= 0 ? remap[size_t(ti)] : -1;
    }
    if (std::any_of(m_materials.begin(), m_materials.end(), [](const CollectedMaterial& m) { return !m.used; })) {
        std::vector<CollectedMaterial> kept;
        for (CollectedMaterial& m : m_materials) {
            m.newIndex = m.used ? int32_t(kept.size()) : -1;
            if (m.used)
                kept.push_back(m);
        }
        // Must come before the list is replaced, since newIndex is read from the old entries. No
        // face can meet a -1 here, because a material with a face was marked used.
        for (TerrainFace& f : m_faces)
            f.material = uint16_t(m_materials[f.material].newIndex);
        m_materials = std::move(kept);
    }
}

// ---- output

void TerrainCollector::CopyTextures(const std::string& folder) const
{
    // A failed read or write is only warned about, and the remaining textures are still copied.
    auto copy = [&](const std::string& source, const std::string& file) {
        std::vector<uint8_t> bytes;
        if (!HostReadFile(HostPath(source).c_str(), bytes, uint64_t(1) << 32)) {
            ExportWarning("WARNING: Failed to open texture <%s>", source.c_str());
            return;
        }
        const std::string target = folder + file;
        // An empty source still produces an empty target file, so the name in the terrain file has
        // a counterpart on disk.
        if (bytes.empty()) {
            if (!SafeSaveBytes(HostPath(target), nullptr, 0))
                ExportWarning("WARNING: Failed to create file <%s>", target.c_str());
            ExportWarning("WARNING: Zero texture size <%s>", source.c_str());
            return;
        }
        if (!SafeSaveBytes(HostPath(target), bytes.data(), bytes.size()))
            ExportWarning("WARNING: Failed to create file <%s>", target.c_str());
    };
    for (const TerrainTexture& t : m_textures) {
        if (!t.used)
            continue;
        copy(t.sourcePath, t.fileName);
        if (!t.secondFileName.empty())
            copy(t.secondSourcePath, t.secondFileName);
    }
}

// Builds the whole file in memory. The data lies in separate runs, such as all positions and then
// all normals, so the order of the loops is the file format.
void TerrainCollector::BuildQtf(std::vector<uint8_t>& out) const
{
    out.clear();
    RecordWriter w(out);
    w.U32(kQntfId);
    // Holds the place of the size, which is known only at the end.
    w.U32(0);
    w.U32(TerrainFormat::kVersion102);
    w.U32(uint32_t(m_textures.size()));
    for (const TerrainTexture& t : m_textures)
        WriteText(w, out, t.fileName);
    // One entry per texture in the same order as the names above; a bare 0 length marks a missing
    // companion and keeps both lists in step.
    for (const TerrainTexture& t : m_textures) {
        if (t.secondFileName.empty())
            w.U32(0);
        else
            WriteText(w, out, t.secondFileName);
    }
    w.U32(uint32_t(m_materials.size()));
    for (size_t i = 0; i < m_materials.size(); ++i) {
        const CollectedMaterial& m = m_materials[i];
        for (int32_t ti : m.texture)
            w.I32(ti);
        WriteText(w, out, Surface(int(i)));
        const Color specular = m.mtl ? m.mtl->GetSpecular() : Color();
        w.U8(To255(specular.r));
        w.U8(To255(specular.g));
        w.U8(To255(specular.b));
        w.F32(m.mtl ? m.mtl->GetShinStr() : 0.0f);
        w.F32(m.mtl ? m.mtl->GetShininess() * 100.0f : 0.0f);
    }
    w.U32(uint32_t(m_channelCount));
    w.U32(m_flags);
    w.U32(0);
    w.U32(uint32_t(m_vertices.size()));
    w.U32(uint32_t(m_faces.size()));
    // Per vertex 12 bytes of position, 12 of normal and 4 of colour, plus 8 per channel; per face
    // three 4-byte indices and a 2-byte material. It only saves reallocations, but should follow
    // changes to the loops below.
    out.reserve(out.size() + m_vertices.size() * (28 + 8 * size_t(m_channelCount)) + m_faces.size() * 14);
    for (const TerrainVertex& v : m_vertices) {
        w.F32(v.position.x);
        w.F32(v.position.y);
        w.F32(v.position.z);
    }
    for (const TerrainVertex& v : m_vertices) {
        w.F32(v.normal.x);
        w.F32(v.normal.y);
        w.F32(v.normal.z);
    }
    for (const TerrainVertex& v : m_vertices)
        w.U32(v.color);
    for (int c = 0; c < m_channelCount; ++c)
        for (const TerrainVertex& v : m_vertices) {
            w.F32(v.uv[c].x);
            // The vertical coordinate is flipped for the file: 0.25 is stored as 0.75.
            w.F32(1.0f - v.uv[c].y);
        }
    for (const TerrainFace& f : m_faces)
        for (uint32_t v : f.v)
            w.U32(v);
    for (const TerrainFace& f : m_faces)
        w.U16(f.material);
    // Leaves out the first 8 bytes, the identifier and this size field itself. It has to stay
    // after the last write.
    const uint32_t size = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &size, 4);
}

// Nothing touches the disk until the full contents are ready; the result is that of the save.
bool TerrainCollector::WriteQtf(const std::string& path) const
{
    std::vector<uint8_t> bytes;
    BuildQtf(bytes);
    return SafeSaveBytes(HostPath(path), bytes.data(), bytes.size());
}

}  // namespace Zint::Loamcraft
