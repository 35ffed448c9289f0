// Scene files written through Assimp's exporter: every node whose object is a triangle mesh becomes a
// node of its own with the mesh in world space (one primitive per material, a vertex per distinct
// corner of position, colour and texture coordinates), the host's z-up axes turned back to the file's
// y-up ones; Standard materials keep their name, colours, shininess and their diffuse, specular,
// self-illumination, bump and opacity maps; a shader material's first effect bitmap is its diffuse map.
#include "Platform/modelhost/SceneFile.h"

#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace Zint::Host {

namespace {

// Turns z-up into y-up: (1, 2, 3) becomes (1, 3, -2). This is a pure rotation without mirroring,
// so the winding of the triangles can stay as it is.
aiVector3D ToFile(const Point3& p) { return {p.x, p.z, -p.y}; }

// Hashes the index list that identifies a corner. The multiplication after each index makes their
// order count; the map still compares whole keys, so a collision costs time but never merges two
// corners.
struct CornerHash {
    size_t operator()(const std::vector<uint32_t>& k) const noexcept
    {
        size_t h = 1469598103934665603ull;
        for (uint32_t v : k)
            h = (h ^ v) * 1099511628211ull;
        return h;
    }
};

// Returns a new material that the caller has to hand on to an aiScene. A null material gives one
// with nothing but the name "Default".
aiMaterial* ToAssimp(const Mtl* mtl)
{
    auto* am = new aiMaterial();
    aiString name(mtl ? mtl->GetName() : std::string("Default"));
    am->AddProperty(&name, AI_MATKEY_NAME);
    if (!mtl)
        return am;
    const Color d = mtl->GetDiffuse(), s = mtl->GetSpecular();
    const aiColor4D diffuse(d.r, d.g, d.b, 1), specular(s.r, s.g, s.b, 1);
    am->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    am->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    // The host's value is scaled up by a hundred for the file: 0.25 is written as 25. The strength
    // goes over unscaled.
    const float shininess = mtl->GetShininess() * 100.0f, strength = mtl->GetShinStr();
    am->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    am->AddProperty(&strength, 1, AI_MATKEY_SHININESS_STRENGTH);
    // Pairs the host's map slots with Assimp's texture types; the bump slot goes out as a normal
    // map.
    const std::pair<int, aiTextureType> slots[] = {{ID_DI, aiTextureType_DIFFUSE}, {ID_SP, aiTextureType_SPECULAR},
                                                   {ID_SI, aiTextureType_EMISSIVE}, {ID_BU, aiTextureType_NORMALS},
                                                   {ID_OP, aiTextureType_OPACITY}};
    // A shader material's first effect bitmap stands for its diffuse map.
    if (const auto* dx = dynamic_cast<const DxMaterial*>(mtl); dx && dx->GetNumberOfEffectBitmaps() > 0 &&
                                                             dx->GetEffectBitmap(0) != "None") {
        aiString file(dx->GetEffectBitmap(0));
        am->AddProperty(&file, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
    }
    for (const auto& [slot, type] : slots) {
        const auto* bm = dynamic_cast<const BitmapTex*>(mtl->GetSubTexmap(slot));
        // A slot is passed over if it holds no bitmap, has no file name or is switched off.
        if (!bm || bm->GetMapName().empty() || !mtl->SubTexmapOn(slot))
            continue;
        aiString file(bm->GetMapName());
        am->AddProperty(&file, AI_MATKEY_TEXTURE(type, 0));
        // Host map channels for texture coordinates count from 1 and the file's sets from 0, so
        // channel 3 becomes set 2. Channel 0 is held at set 0 rather than going negative.
        const int uv = std::max(0, bm->GetMapChannel() - 1);
        am->AddProperty(&uv, 1, AI_MATKEY_UVWSRC(type, 0));
    }
    return am;
}

// Gathers materials and meshes as raw pointers and hands them to the aiScene, whose destructor
// deletes them. Build must therefore run only once per builder: a second scene would be given the
// same pointers and delete them again.
class SceneBuilder {
public:
    explicit SceneBuilder(const HostScene& scene) : m_scene(scene) {}

    std::unique_ptr<aiScene> Build()
    {
        auto out = std::make_unique<aiScene>();
        out->mRootNode = new aiNode("Scene");
        std::vector<aiNode*> children;
        for (INode* node : m_scene.Nodes()) {
            const TimeValue t = m_scene.GetTime();
            const ObjectState os = node->EvalWorldState(t);
            ConvertedObject<TriObject> tri(os.obj, t, triObjectClassID);
            // Objects that do not convert to a triangle mesh, or have no faces, leave no node
            // behind.
            if (!tri || tri->GetMesh().getNumFaces() == 0)
                continue;
            auto* an = new aiNode(node->GetName());
            // The object matrix goes into the vertices themselves, so the new node keeps its
            // identity transform; setting one as well would move the mesh twice.
            AddMesh(*node, tri->GetMesh(), node->GetObjectTM(t), *an);
            an->mParent = out->mRootNode;
            children.push_back(an);
        }
        if (!children.empty()) {
            out->mRootNode->mNumChildren = unsigned(children.size());
            // aiNode frees its child list with delete[], so it must be a new[] array and not the
            // vector's storage.
            out->mRootNode->mChildren = new aiNode*[children.size()];
            std::copy(children.begin(), children.end(), out->mRootNode->mChildren);
        }
        // Each mesh adds or finds a material, so the list is empty only if no mesh was made. The
        // scene then still gets one default material.
        if (m_materials.empty())
            m_materials.push_back(ToAssimp(nullptr));
        out->mNumMaterials = unsigned(m_materials.size());
        out->mMaterials = new aiMaterial*[m_materials.size()];
        std::copy(m_materials.begin(), m_materials.end(), out->mMaterials);
        out->mNumMeshes = unsigned(m_meshes.size());
        out->mMeshes = new aiMesh*[m_meshes.size() ? m_meshes.size() : 1];
        std::copy(m_meshes.begin(), m_meshes.end(), out->mMeshes);
        return out;
    }

private:
    // Gives each distinct material one place in m_materials. Null is a key like the others, so all
    // faces without a material share one "Default".
    unsigned MaterialIndex(const Mtl* mtl)
    {
        auto it = m_index.find(mtl);
        if (it != m_index.end())
            return it->second;
        m_materials.push_back(ToAssimp(mtl));
        return m_index[mtl] = unsigned(m_materials.size() - 1);
    }

    // Splits the node's faces by material and makes one aiMesh for each, with indices of its own.
    // The new meshes go to m_meshes, and the node gets their positions in that list.
    void AddMesh(const INode& node, const Mesh& mesh, const Matrix3& tm, aiNode& an)
    {
        const Mtl* mtl = node.GetMtl();
        const int subs = mtl ? mtl->NumSubMtls() : 0;
        auto faceMtl = [&](int f) -> const Mtl* {
            if (!mtl || mtl->ClassID() != MULTI_CLASS_ID || subs == 0)
                return mtl;
            // Face IDs beyond the number of sub-materials wrap round: with three of them, ID 5
            // takes slot 2. An empty slot gives null, which ends up as the default material.
            return mtl->GetSubMtl(mesh.getFaceMtlIndex(f) % subs);
        };
        int channels = 0;
        // This finds the highest channel in use, not how many there are, within what Assimp can
        // hold. If only 1 and 3 are present the result is 3, and channel 2 is filled with
        // UVVert().
        for (int mp = 1; mp < std::min(mesh.getNumMaps(), int(AI_MAX_NUMBER_OF_TEXTURECOORDS) + 1); ++mp)
            if (mesh.mapSupport(mp))
                channels = mp;
        const bool colours = mesh.mapSupport(0) && mesh.getNumVertCol() > 0;
        std::map<MtlID, std::vector<int>> groups;
        for (int f = 0; f < mesh.getNumFaces(); ++f)
            groups[mesh.getFaceMtlIndex(f)].push_back(f);
        std::vector<unsigned> meshIds;
        // Different IDs can lead to the same material: with three sub-materials, 0 and 3 do, and
        // their faces join one list. The map only finds the list; the lists stand in the order of
        // the IDs, so the order of the meshes does not hang on pointer addresses.
        std::map<const Mtl*, size_t> byMaterial;
        std::vector<std::vector<int>> lists;
        std::vector<const Mtl*> listMtl;
        for (const auto& [id, faces] : groups) {
            const Mtl* m = faceMtl(faces.front());
            auto it = byMaterial.find(m);
            if (it == byMaterial.end()) {
                it = byMaterial.emplace(m, lists.size()).first;
                lists.emplace_back();
                listMtl.push_back(m);
            }
            lists[it->second].insert(lists[it->second].end(), faces.begin(), faces.end());
        }
        for (size_t g = 0; g < lists.size(); ++g) {
            auto* am = new aiMesh();
            am->mName = node.GetName();
            am->mMaterialIndex = MaterialIndex(listMtl[g]);
            // A corner's key is its vertex index, then its colour index if there are colours, then
            // one index per channel up to the highest. Two triangles that share an edge with equal
            // indices there have six corners but four keys, so four vertices.
            std::unordered_map<std::vector<uint32_t>, unsigned, CornerHash> corners;
            std::vector<std::vector<uint32_t>> keys;
            std::vector<unsigned> indices;
            for (int f : lists[g])
                for (int k = 0; k < 3; ++k) {
                    std::vector<uint32_t> key{mesh.faces[size_t(f)].v[k]};
                    for (int mp = colours ? 0 : 1; mp <= channels; ++mp)
                        key.push_back(mesh.mapSupport(mp) ? mesh.mapFaces(mp)[f].t[k] : 0);
                    // The new number is stored only if the key is new; otherwise the corner takes
                    // the number given at its first appearance.
                    auto [it, added] = corners.emplace(key, unsigned(keys.size()));
                    if (added)
                        keys.push_back(key);
                    indices.push_back(it->second);
                }
            am->mNumVertices = unsigned(keys.size());
            am->mVertices = new aiVector3D[keys.size()];
            if (colours)
                am->mColors[0] = new aiColor4D[keys.size()];
            for (int mp = 1; mp <= channels; ++mp) {
                am->mTextureCoords[mp - 1] = new aiVector3D[keys.size()];
                am->mNumUVComponents[mp - 1] = 2;
            }
            for (size_t v = 0; v < keys.size(); ++v) {
                const std::vector<uint32_t>& key = keys[v];
                // The matrix works in the host's axes, so it has to be applied before the axes are
                // turned.
                am->mVertices[v] = ToFile(mesh.verts[key[0]] * tm);
                size_t at = 1;
                // Takes the next index of the key at each call, so the calls below must follow the
                // order in which the key was built: colour first, then channels from 1 upwards. A
                // missing channel or an index past its end gives UVVert().
                auto mapValue = [&](int mp) {
                    const uint32_t i = key[at++];
                    return mesh.mapSupport(mp) && i < uint32_t(mesh.getNumMapVerts(mp)) ? mesh.mapVerts(mp)[i] : UVVert();
                };
                if (colours) {
                    const VertColor c = mapValue(0);
                    am->mColors[0][v] = aiColor4D(c.x, c.y, c.z, 1);
                }
                for (int mp = 1; mp <= channels; ++mp) {
                    const UVVert uv = mapValue(mp);
                    am->mTextureCoords[mp - 1][v] = aiVector3D(uv.x, uv.y, 0);
                }
            }
            am->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            am->mNumFaces = unsigned(indices.size() / 3);
            am->mFaces = new aiFace[am->mNumFaces];
            for (unsigned f = 0; f < am->mNumFaces; ++f) {
                am->mFaces[f].mNumIndices = 3;
                am->mFaces[f].mIndices = new unsigned[3]{indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
            }
            // The position in m_meshes is also the one in the scene's mMeshes, because Build
            // copies the list in order.
            meshIds.push_back(unsigned(m_meshes.size()));
            m_meshes.push_back(am);
        }
        an.mNumMeshes = unsigned(meshIds.size());
        an.mMeshes = new unsigned[meshIds.size() ? meshIds.size() : 1];
        std::copy(meshIds.begin(), meshIds.end(), an.mMeshes);
    }

    const HostScene& m_scene;
    std::vector<aiMaterial*> m_materials;
    std::map<const Mtl*, unsigned> m_index;
    std::vector<aiMesh*> m_meshes;
};

const char* FormatForPath(const std::string& path)
{
    const std::string lower = Ascii::ToLower(path);
    auto ends = [&](const char* e) { return lower.size() >= std::strlen(e) && lower.compare(lower.size() - std::strlen(e), std::string::npos, e) == 0; };
    if (ends(".glb"))
        return "glb2";
    if (ends(".dae"))
        return "collada";
    if (ends(".obj"))
        return "obj";
    if (ends(".fbx"))
        return "fbx";
    return "gltf2";
}

}  // namespace

bool SaveSceneWithAssimp(const std::string& path, const HostScene& scene, std::string& error)
{
    SceneBuilder builder(scene);
    std::unique_ptr<aiScene> out = builder.Build();
    // A scene without triangles is refused here, before a file is created.
    if (out->mNumMeshes == 0) {
        error = "the scene has no mesh to write";
        return false;
    }
    Assimp::Exporter exporter;
    if (exporter.Export(out.get(), FormatForPath(path), HostPath(path)) != aiReturn_SUCCESS) {
        error = exporter.GetErrorString();
        return false;
    }
    return true;
}

}  // namespace Zint::Host
